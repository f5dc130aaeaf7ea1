// Every request on the page's origin is answered here from the embedded files, except the
// one-time drop addresses, which the file drops answer with the dropped file itself, the
// sync folders' addresses, which the sync folders answer, and a backup's pieces, which the
// backup uploads write.
#include "lib/host/drop_tokens.h"
#include "lib/host/gtk/backup_uploads.h"
#include "lib/host/gtk/file_drops.h"
#include "lib/host/gtk/gtk_window_host.h"
#include "lib/host/gtk/scheme_answer.h"
#include "lib/host/gtk/sync_folders.h"
#include "lib/host/page_address.h"

namespace tavrin::gtk {

void GtkWindowHost::onPageRequest(WebKitURISchemeRequest* request, gpointer self) {
  instance(self).pageRequest(request);
}

void GtkWindowHost::pageRequest(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = pagePathOf(uri ? uri : "", options_.app.origin);
  if (!path) {
    answerNotFound(request);
    return;
  }
  if (DropTokens::isDropPath(*path)) {
    fileDrops_->answer(request, *path);
    return;
  }
  if (SyncFolders::isSyncPath(*path)) {
    syncFolders_->answer(request, *path);
    return;
  }
  if (BackupUploads::isBackupPath(*path)) {
    backupUploads_->answer(request, *path);
    return;
  }
  AssetResponse asset = options_.servePage(*path);
  const auto size = static_cast<gint64>(asset.body.size());
  // the vector's bytes move into GLib's care without a copy
  auto* owned = new std::vector<std::uint8_t>(std::move(asset.body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); }, owned));
  auto body = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  answerRequest(request, body.get(), size, asset.status, asset.mediaType, asset.headers);
}

}  // namespace tavrin::gtk
