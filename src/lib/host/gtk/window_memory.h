// The window opens at the size it was closed at, maximised when it was closed maximised; the
// first start, or a start after the settings file was damaged, opens at the configured size.
// The file lives in the user's configuration folder, apart from the web view's profile.
#pragma once

#include "lib/app_context.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/window_state.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace tavrin::gtk {

class WindowMemory final : public CallbackTarget<WindowMemory> {
 public:
  // `applicationId` names the configuration folder; `config` gives the first start's size.
  WindowMemory(const std::string& applicationId, const WindowConfig& config);
  ~WindowMemory();

  // Gives `window` the size and state it was closed at, before it is shown, and follows it.
  void restore(GtkWindow* window);
  // Keeps the size and state the window is closed at for the next start.
  void save();

 private:
  static gboolean onWindowConfigure(GtkWidget* window, GdkEventConfigure* event, gpointer self);
  void windowConfigure();
  static gboolean onWindowSettled(gpointer self);
  void windowSettled();
  static gboolean onWindowStateEvent(GtkWidget* window, GdkEventWindowState* event, gpointer self);
  void windowStateEvent(GdkWindowState state);

  std::filesystem::path file_;
  WindowState firstStart_;
  GObjectPtr<GtkWindow> window_;
  WindowStateTracker state_;  // what is saved when the window closes
  guint settleTimer_ = 0;
};

}  // namespace tavrin::gtk
