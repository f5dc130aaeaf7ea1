// The host's side of a sealed backup the page writes in pieces (backup_pieces.h): the requests
// on "/backup/…" of the page's own origin, each body read from the engine a chunk at a time and
// written on a thread of GIO's, so the window keeps answering while a large file is written and
// flushed. Only the page's own origin reaches here (page_scheme.cpp), and only through a token
// the host drew. A new load of the page drops every backup it had under way.
#pragma once

#include "lib/host/backup_pieces.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <string_view>

namespace tavrin::gtk {

class BackupUploads final : public CallbackTarget<BackupUploads> {
 public:
  // `userUmask` is the umask the program was started with, which a finished backup gets.
  explicit BackupUploads(mode_t userUmask);
  ~BackupUploads();

  void follow(WebKitWebView* view);

  static bool isBackupPath(std::string_view path);

  // Answers a request on "/backup/…" (see backup_pieces.h): 201 with the token as text for a
  // begun backup, 204 for a piece written, 201 with the file's name as the user reads it for a
  // finished backup, 204 for a dropped one; a refusal with its reason as text, having dropped the
  // backup (404 for a token the host does not hold, 405 for another method).
  void answer(WebKitURISchemeRequest* request, std::string_view path);

  // What a request's worker tells when it is done: called on the main thread.
  void done(const std::string& token, bool ended);

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void dropAll();

  mode_t userUmask_;
  GObjectPtr<WebKitWebView> view_;
  BackupTokens tokens_;
  std::set<std::string> busy_;  // tokens with a request being worked on
};

}  // namespace tavrin::gtk
