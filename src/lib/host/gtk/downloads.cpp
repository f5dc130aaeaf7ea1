#include "lib/host/gtk/downloads.h"

#include "lib/host/download_names.h"
#include "lib/host/log.h"
#include "lib/host/page_address.h"
#include "lib/host/private_files.h"

#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kReservedKey[] = "tavrin-reserved-destination";
constexpr char kFailedKey[] = "tavrin-download-failed";  // the reason, as text
constexpr char kSuggestedKey[] = "tavrin-suggested-name";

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

// What a failed download left at its reserved name is not a file the user can trust. The name was
// free when it was taken, so whatever is there now is that download's.
void discardPartialDownload(const char* reserved) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(reserved, error))) {
    std::filesystem::remove(reserved, error);
  }
}

// The engine's words, or the folder's lack of room when that is why the write failed.
std::string failureReason(WebKitDownload* download, const char* reserved, const char* failure) {
  const auto folder = std::filesystem::path(reserved).parent_path().string();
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
  return describeDownloadFailure(failure ? failure : "", folder, freeBytes, neededBytes);
}

}  // namespace

Downloads::Downloads(PageOrigin origin, mode_t userUmask)
    : origin_(std::move(origin)), userUmask_(userUmask) {}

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
  const auto path =
      firstFreeDownloadPath(folder, safeName, [this](const std::filesystem::path& candidate) {
        return reserved_.contains(candidate.string()) || existsOnDisk(candidate);
      });
  if (!path) {
    const auto reason = "every name like it is taken in " + folder.string();
    g_object_set_data_full(G_OBJECT(download), kFailedKey, g_strdup(reason.c_str()), g_free);
    webkit_download_cancel(download);
    return true;
  }
  reserved_.insert(path->string());
  g_object_set_data_full(G_OBJECT(download), kReservedKey, g_strdup(path->c_str()), g_free);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path->c_str());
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
    report.fileName = std::filesystem::path(reserved).filename().string();
    if (report.written) {
      if (auto status = giveUserMode(reserved, userUmask_); !status) {
        logWarning("An exported file keeps the program's private mode: %s",
                   status.error().message.c_str());
      }
    } else {
      discardPartialDownload(reserved);
      report.reason = failureReason(download, reserved, failure);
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
