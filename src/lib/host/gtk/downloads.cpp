#include "lib/host/gtk/downloads.h"

#include "lib/host/created_file.h"
#include "lib/host/download_folder_link.h"
#include "lib/host/download_names.h"
#include "lib/host/log.h"
#include "lib/host/page_address.h"
#include "lib/host/private_files.h"

#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kReservedKey[] = "tavrin-reserved-destination";
constexpr char kFailedKey[] = "tavrin-download-failed";  // the reason, as text
constexpr char kSuggestedKey[] = "tavrin-suggested-name";

// A name as the user reads it: the file system's bytes need not be UTF-8, and what is not is
// shown as GLib shows it (U+FFFD, or the text in the encoding G_FILENAME_ENCODING names).
std::string displayName(const std::filesystem::path& path) {
  const GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

std::string displayBasename(const std::filesystem::path& path) {
  const GCharPtr shown(g_filename_display_basename(path.c_str()));
  return shown.get();
}

// The engine's words, or the folder's lack of room when that is why the write failed.
std::string failureReason(WebKitDownload* download, const std::filesystem::path& folder,
                          const char* failure) {
  std::optional<std::uint64_t> freeBytes;
  if (struct statvfs info{}; statvfs(folder.c_str(), &info) == 0) {
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }
  std::optional<std::uint64_t> neededBytes;
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    if (const guint64 length = webkit_uri_response_get_content_length(response)) {
      neededBytes = length;
    }
  }
  return describeDownloadFailure(failure ? failure : "", displayName(folder), freeBytes,
                                 neededBytes);
}

}  // namespace

std::filesystem::path downloadFolder() {
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    if (g_mkdir_with_parents(configured, 0700) == 0) return configured;
    logWarning("The Download folder %s cannot be created; saving in the home folder", configured);
  }
  return g_get_home_dir();
}

Downloads::Downloads(PageOrigin origin, mode_t userUmask, std::filesystem::path linkFolder)
    : origin_(std::move(origin)), userUmask_(userUmask), linkFolder_(std::move(linkFolder)) {}

Downloads::~Downloads() {
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void Downloads::follow(WebKitWebContext* context, WebKitWebView* view) {
  context_ = retain(context);
  view_ = retain(view);
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::onDownloadStarted), this);
}

void Downloads::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  instance(self).downloadStarted(download);
}

void Downloads::downloadStarted(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::onDecideDestination),
                   this);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::onDownloadFailed), this);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::onDownloadFinished), this);
}

gboolean Downloads::onDecideDestination(WebKitDownload* download, gchar* suggestedName,
                                        gpointer self) {
  return instance(self).decideDestination(download, suggestedName);
}

bool Downloads::decideDestination(WebKitDownload* download, const gchar* suggestedName) {
  const auto folder = downloadFolder();
  const auto safeName = safeDownloadName(suggestedName ? suggestedName : "");
  g_object_set_data_full(G_OBJECT(download), kSuggestedKey, g_strdup(safeName.c_str()), g_free);
  // A name is free once the host has made the file itself: a name another program takes between
  // the look and the write is passed over, and the file the engine writes into is the host's own.
  std::optional<CreatedFile> created;
  std::optional<Error> failure;
  const auto path =
      firstFreeDownloadPath(folder, safeName, [&](const std::filesystem::path& candidate) {
        if (failure || reserved_.contains(candidate.string())) return true;
        auto made = CreatedFile::create(candidate);
        if (!made) {
          failure =
              Error{"cannot create " + displayBasename(candidate) + ": " + made.error().message};
          return true;
        }
        created = std::move(made.value());
        return !created;
      });
  std::optional<Result<std::filesystem::path>> enginePath;
  if (path && created) {
    enginePath = engineWritablePath(*path, linkFolder_);
    if (!*enginePath) {
      failure = enginePath->error();
      created->removeIfStillThere();
    }
  }
  if (!path || !created || failure) {
    const auto reason = failure ? failureReason(download, folder, failure->message.c_str())
                                : "every name like it is taken in " + displayName(folder);
    g_object_set_data_full(G_OBJECT(download), kFailedKey, g_strdup(reason.c_str()), g_free);
    webkit_download_cancel(download);
    return true;
  }
  reserved_.emplace(path->string(), std::move(*created));
  g_object_set_data_full(G_OBJECT(download), kReservedKey, g_strdup(path->c_str()), g_free);
  // the file at the path is the empty one just made for this download
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, enginePath->value().c_str());
  return true;
}

void Downloads::onDownloadFailed(WebKitDownload* download, GError* error, gpointer self) {
  instance(self).downloadFailed(download, error);
}

void Downloads::downloadFailed(WebKitDownload* download, const GError* error) {
  // a reason set when the host cancelled it says more than the engine's "cancelled"
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* reason =
      error && error->message && *error->message ? error->message : "unknown error";
  g_object_set_data_full(G_OBJECT(download), kFailedKey, g_strdup(reason), g_free);
}

void Downloads::onDownloadFinished(WebKitDownload* download, gpointer self) {
  instance(self).downloadFinished(download);
}

void Downloads::downloadFinished(WebKitDownload* download) {
  // "finished" follows "failed" too, so the name is freed and the page told either way
  const auto* reserved =
      static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedKey));
  const auto* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFailedKey));
  DownloadReport report;
  report.written = failure == nullptr && reserved != nullptr;
  if (reserved) {
    const std::filesystem::path path(reserved);
    report.fileName = displayBasename(path);
    if (report.written) {
      if (auto status = giveUserMode(path, userUmask_); !status) {
        logWarning("An exported file keeps the program's private mode: %s",
                   status.error().message.c_str());
      }
    } else {
      // what a failed download left is not a file the user can trust; what stands there now is
      // removed only while it is still the file made for it
      if (const auto held = reserved_.find(reserved); held != reserved_.end()) {
        held->second.removeIfStillThere();
      }
      report.reason = failureReason(download, path.parent_path(), failure);
    }
    reserved_.erase(reserved);
  } else if (const auto* suggested =
                 static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSuggestedKey))) {
    report.fileName = suggested;
  }
  if (!report.written && report.reason.empty()) {
    report.reason = failure ? failure : "the download was not saved";
  }
  reportDownload(download, report);
}

void Downloads::reportDownload(WebKitDownload* download, const DownloadReport& report) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // only the page's own exports are its business
  if (!view_ || !uri || !isPageBlob(uri, origin_)) return;
  DownloadReport told = report;
  told.url = uri;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "report", "s", downloadReportJson(told).c_str());
  webkit_web_view_call_async_javascript_function(
      view_.get(), kReportDownloadScript.data(), static_cast<gssize>(kReportDownloadScript.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tavrin::gtk
