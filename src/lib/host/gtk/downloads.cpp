// Downloads the page starts land in the user's Download folder under the suggested name and
// never replace a file: the first free "name (n).ext" is taken and held until the download
// ends, so two downloads at once cannot pick the same name. The engine writes them under the
// program's private umask; a finished export is the user's document and gets the mode the
// user's own umask gives.
#include "lib/host/download_names.h"
#include "lib/host/gtk/gtk_window_host.h"
#include "lib/host/log.h"
#include "lib/host/private_files.h"

#include <glib/gstdio.h>
#include <system_error>

namespace tavrin::gtk {
namespace {

constexpr char kReservedKey[] = "tavrin-reserved-destination";
constexpr char kFailedKey[] = "tavrin-download-failed";

// The configured Download folder, created when missing; the home folder when none is
// configured or the configured one cannot be made.
std::filesystem::path downloadFolder() {
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    if (g_mkdir_with_parents(configured, 0700) == 0) return configured;
    logWarning("The Download folder %s cannot be created; saving in the home folder", configured);
  }
  return g_get_home_dir();
}

// A dangling link counts as taken: writing through it would put the file somewhere else.
bool existsOnDisk(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return status.type() != std::filesystem::file_type::not_found ||
         (error && error != std::errc::no_such_file_or_directory);
}

}  // namespace

void GtkWindowHost::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  instance(self).downloadStarted(download);
}

void GtkWindowHost::downloadStarted(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkWindowHost::onDecideDestination),
                   this);
  g_signal_connect(download, "failed", G_CALLBACK(&GtkWindowHost::onDownloadFailed), this);
  g_signal_connect(download, "finished", G_CALLBACK(&GtkWindowHost::onDownloadFinished), this);
}

gboolean GtkWindowHost::onDecideDestination(WebKitDownload* download, gchar* suggestedName,
                                            gpointer self) {
  return instance(self).decideDestination(download, suggestedName);
}

bool GtkWindowHost::decideDestination(WebKitDownload* download, const gchar* suggestedName) {
  const auto folder = downloadFolder();
  const auto path = firstFreeDownloadPath(
      folder, safeDownloadName(suggestedName ? suggestedName : ""),
      [this](const std::filesystem::path& candidate) {
        return reservedDownloads_.contains(candidate.string()) || existsOnDisk(candidate);
      });
  if (!path) {
    webkit_download_cancel(download);
    return true;
  }
  reservedDownloads_.insert(path->string());
  g_object_set_data_full(G_OBJECT(download), kReservedKey, g_strdup(path->c_str()), g_free);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path->c_str());
  return true;
}

void GtkWindowHost::onDownloadFailed(WebKitDownload* download, GError*, gpointer self) {
  instance(self).downloadFailed(download);
}

void GtkWindowHost::downloadFailed(WebKitDownload* download) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void GtkWindowHost::onDownloadFinished(WebKitDownload* download, gpointer self) {
  instance(self).downloadFinished(download);
}

void GtkWindowHost::downloadFinished(WebKitDownload* download) {
  // "finished" follows "failed" too, so the name is freed either way
  const auto* reserved =
      static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedKey));
  if (!reserved) return;
  if (!g_object_get_data(G_OBJECT(download), kFailedKey)) {
    if (auto status = giveUserMode(reserved, userUmask_); !status) {
      logWarning("An exported file keeps the program's private mode: %s",
                 status.error().message.c_str());
    }
  }
  reservedDownloads_.erase(reserved);
}

}  // namespace tavrin::gtk
