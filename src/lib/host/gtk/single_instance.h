// One program per desktop session. The program is a GApplication named by the application
// identifier on the session bus: the first start owns the name until its window closes (its
// event loop is the application's, see run); a later start finds the name taken, asks the
// running program to activate, which brings its window to the front (deiconified), and ends at
// once, before it starts a page process or touches the profile.
//
// Without a session bus (or with the first program on another one) nobody can be asked. The
// first program's lock on its profile folder then stops the later start, which says so in a
// small dialog and ends; nothing of the profile changes either way. A start under WebDriver
// asks nobody on the bus, so that a test opens the window it drives beside a user's program,
// but it takes the profile's lock like any other: two programs on one profile would write
// their vaults over each other's. It ends without the dialog, which nobody is there to answer,
// and says why on standard error.
#pragma once

#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/profile_lock.h"

#include <gtk/gtk.h>

#include <string>

namespace tavrin::gtk {

class SingleInstance final : public CallbackTarget<SingleInstance> {
 public:
  // `applicationId` names the program on the session bus and its profile folder.
  SingleInstance(std::string applicationId, std::string productName);
  ~SingleInstance();

  // True when a program already running on the session bus took this start over: its window
  // came to the front, and this start ends.
  bool handOverToRunningInstance();
  // Where the bus cannot reach the first program, its lock on the profile still stops a second
  // one: false (after telling the user, in a dialog unless `automation`) when another program
  // holds the profile.
  bool holdProfile(bool automation);
  // `window` is the one a later start brings to the front.
  void follow(GtkWindow* window);
  // Runs the event loop until the window closes.
  void run();
  // The window closed: a start from now on opens a window of its own, also while this process
  // winds down, and the event loop ends.
  void windowClosed();

 private:
  static void onActivate(GApplication* application, gpointer self);
  void activate();

  std::string applicationId_;
  std::string productName_;
  // A GApplication, not a GtkApplication: the toolkit's own start-up on the bus (the session
  // manager, the menus) cost the window 30 to 130 ms and the program uses none of it.
  GObjectPtr<GApplication> application_;  // none when started for a WebDriver or without a bus
  ProfileLock profileLock_;
  GObjectPtr<GtkWindow> window_;  // while it is open
};

}  // namespace tavrin::gtk
