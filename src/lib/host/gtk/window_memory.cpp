// The window opens at the size it was closed at, maximised when it was closed maximised; the
// first start, or a start after the settings file was damaged, opens at the configured size.
// The file lives in the user's configuration folder, apart from the web view's profile.
#include "lib/host/gtk/gtk_window_host.h"
#include "lib/host/log.h"

namespace tavrin::gtk {
namespace {

// How long the window must keep its size and state before its size counts as chosen.
constexpr guint kWindowSettleMs = 250;

// States in which the window's size is not one the user chose, so it is not remembered.
constexpr auto kNotUserSized = GdkWindowState(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED |
    GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED |
    GDK_WINDOW_STATE_RIGHT_TILED);

// The work area of the primary monitor (or the first); 0 × 0 when there is none.
GdkRectangle workArea() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

void GtkWindowHost::restoreWindowState() {
  const auto& config = options_.app.window;
  const GCharPtr folder(
      g_build_filename(g_get_user_config_dir(), options_.app.applicationId.c_str(), nullptr));
  windowStateFile_ = std::filesystem::path(folder.get()) / kWindowStateFileName;
  const WindowState firstStart{config.width, config.height, false};
  const auto area = workArea();
  const auto opened =
      fitWithin(readWindowState(windowStateFile_).value_or(firstStart), area.width, area.height);
  windowState_ = WindowStateTracker(opened);

  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_window_set_default_size(window, opened.width, opened.height);
  if (opened.maximized) gtk_window_maximize(window);
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindowHost::onWindowConfigure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkWindowHost::onWindowStateEvent),
                   this);
}

gboolean GtkWindowHost::onWindowConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  instance(self).windowConfigure();
  return FALSE;
}

void GtkWindowHost::windowConfigure() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
  windowState_.resized(width, height, g_get_monotonic_time() / 1000);
  // a maximising window manager may send the new size before the new state: the size counts
  // once both have come
  if (settleTimer_) g_source_remove(settleTimer_);
  settleTimer_ = g_timeout_add(kWindowSettleMs, &GtkWindowHost::onWindowSettled, this);
}

gboolean GtkWindowHost::onWindowSettled(gpointer self) {
  auto& host = instance(self);
  host.settleTimer_ = 0;  // this source ends with this call
  host.windowSettled();
  return G_SOURCE_REMOVE;
}

void GtkWindowHost::windowSettled() {
  if (settleTimer_) g_source_remove(settleTimer_);
  settleTimer_ = 0;
  windowState_.settled();
}

gboolean GtkWindowHost::onWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  instance(self).windowStateEvent(event->new_window_state);
  return FALSE;
}

void GtkWindowHost::windowStateEvent(GdkWindowState state) {
  windowState_.stateChanged(state & GDK_WINDOW_STATE_MAXIMIZED, !(state & kNotUserSized),
                            g_get_monotonic_time() / 1000);
}

void GtkWindowHost::saveWindowState() {
  if (windowStateFile_.empty()) return;
  windowSettled();  // the size it is closed at, also in the middle of a resize
  if (auto saved = tavrin::saveWindowState(windowStateFile_, windowState_.state()); !saved) {
    logWarning("The window's size was not kept for the next start: %s",
               saved.error().message.c_str());
  }
}

}  // namespace tavrin::gtk
