// Downloads the page starts land in the user's Download folder under the suggested name and
// never replace a file: the first free "name (n).ext" is made by the host, new, and held until
// the download ends, so two downloads at once cannot pick the same name and a failed one removes
// only the file made for it. The engine writes them under the
// program's private umask; a finished export is the user's document and gets the mode the
// user's own umask gives. When a download of the page's own ends, the page is told whether the
// file was written, and under which name (as the user reads it), or why not: it reports an export
// only once it is.
#pragma once

#include "lib/host/created_file.h"
#include "lib/host/download_report.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/page_origin.h"

#include <webkit2/webkit2.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace tavrin::gtk {

// The configured Download folder, created when missing; the home folder when none is
// configured or the configured one cannot be made.
std::filesystem::path downloadFolder();

class Downloads final : public CallbackTarget<Downloads> {
 public:
  // `userUmask` is the umask the program was started with, which finished files get back.
  // `linkFolder` is a folder of the program's own (made when first needed) where the engine is
  // given a way into a Download folder whose name is not UTF-8.
  Downloads(PageOrigin origin, mode_t userUmask, std::filesystem::path linkFolder);
  ~Downloads();

  // Takes over every download started in `context`; the page shown in `view` hears how each
  // of its own ended.
  void follow(WebKitWebContext* context, WebKitWebView* view);

 private:
  static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  void downloadStarted(WebKitDownload* download);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName,
                                      gpointer self);
  bool decideDestination(WebKitDownload* download, const gchar* suggestedName);
  static void onDownloadFailed(WebKitDownload* download, GError* error, gpointer self);
  void downloadFailed(WebKitDownload* download, const GError* error);
  static void onDownloadFinished(WebKitDownload* download, gpointer self);
  void downloadFinished(WebKitDownload* download);
  void reportDownload(WebKitDownload* download, const DownloadReport& report);

  PageOrigin origin_;
  mode_t userUmask_;
  std::filesystem::path linkFolder_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitWebView> view_;
  std::map<std::string, CreatedFile> reserved_;  // destinations of the downloads under way
};

}  // namespace tavrin::gtk
