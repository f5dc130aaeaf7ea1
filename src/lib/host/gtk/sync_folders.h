// The host's side of a vault's sync folder. The page asks for a folder (the host shows GTK's
// folder chooser, modal to the window) and gets an id for it; it lists, reads and writes the
// folder's files by that id through its own origin ("/sync/<id>/…", sync_files.h); and while it
// follows a folder, the host watches the folder and each machine's folder in it and tells the
// page, once changes have paused, that something changed. The page never names a path, and an
// id the host did not give, or has forgotten, reaches nothing.
#pragma once

#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/sync_folder_list.h"
#include "lib/host/sync_reports.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::gtk {

class SyncFolders final : public CallbackTarget<SyncFolders> {
 public:
  // Changes are told this long after the last one seen, so a burst of files is one event.
  static constexpr guint kSettleMs = 300;

  // `listFile` keeps the chosen folders from one run to the next.
  explicit SyncFolders(std::filesystem::path listFile);
  ~SyncFolders();

  // The chooser is modal to `window`; answers and changes go to the page in `view`.
  void follow(GtkWindow* window, WebKitWebView* view);

  // The page's sync words (host_messages.h), each answered with its request id.
  void choose(const std::string& request);
  void forget(const std::string& request, const std::string& folder);
  void startFollowing(const std::string& request, const std::string& folder);
  void stopFollowing(const std::string& request, const std::string& folder);
  // No folder is followed any more, and no chooser stays open (the window closes, or the page
  // that asked is replaced by another load).
  void stopAll();

  static bool isSyncPath(std::string_view path);
  // Answers a request on "/sync/…": GET of a folder lists it, GET of a file reads it, PUT (or
  // POST) of a file writes it.
  void answer(WebKitURISchemeRequest* request, std::string_view path);

 private:
  class Watch;

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void loadChanged(WebKitLoadEvent event);
  static void onChooserResponse(GtkDialog* dialog, gint response, gpointer self);
  void chooserResponse(gint response);
  void tell(const SyncAnswer& answer);
  void folderChanged(const std::string& folder);

  std::filesystem::path listFile_;
  SyncFolderList list_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  GtkWidget* chooser_ = nullptr;  // the open chooser, destroyed with its answer
  std::string chooserRequest_;
  std::map<std::string, std::unique_ptr<Watch>> watches_;  // by folder id
};

}  // namespace tavrin::gtk
