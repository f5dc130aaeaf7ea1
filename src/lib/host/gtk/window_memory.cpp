#include "lib/host/gtk/window_memory.h"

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

WindowMemory::WindowMemory(const std::string& applicationId, const WindowConfig& config)
    : firstStart_{config.width, config.height, false} {
  const GCharPtr folder(g_build_filename(g_get_user_config_dir(), applicationId.c_str(), nullptr));
  file_ = std::filesystem::path(folder.get()) / kWindowStateFileName;
}

WindowMemory::~WindowMemory() {
  if (settleTimer_) g_source_remove(settleTimer_);
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void WindowMemory::restore(GtkWindow* window) {
  const auto area = workArea();
  const auto opened =
      fitWithin(readWindowState(file_).value_or(firstStart_), area.width, area.height);
  state_ = WindowStateTracker(opened);

  window_ = retain(window);
  gtk_window_set_default_size(window, opened.width, opened.height);
  if (opened.maximized) gtk_window_maximize(window);
  g_signal_connect(window, "configure-event", G_CALLBACK(&WindowMemory::onWindowConfigure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&WindowMemory::onWindowStateEvent),
                   this);
}

gboolean WindowMemory::onWindowConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  instance(self).windowConfigure();
  return FALSE;
}

void WindowMemory::windowConfigure() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  state_.resized(width, height, g_get_monotonic_time() / 1000);
  // a maximising window manager may send the new size before the new state: the size counts
  // once both have come
  if (settleTimer_) g_source_remove(settleTimer_);
  settleTimer_ = g_timeout_add(kWindowSettleMs, &WindowMemory::onWindowSettled, this);
}

gboolean WindowMemory::onWindowSettled(gpointer self) {
  auto& memory = instance(self);
  memory.settleTimer_ = 0;  // this source ends with this call
  memory.windowSettled();
  return G_SOURCE_REMOVE;
}

void WindowMemory::windowSettled() {
  if (settleTimer_) g_source_remove(settleTimer_);
  settleTimer_ = 0;
  state_.settled();
}

gboolean WindowMemory::onWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  instance(self).windowStateEvent(event->new_window_state);
  return FALSE;
}

void WindowMemory::windowStateEvent(GdkWindowState state) {
  state_.stateChanged(state & GDK_WINDOW_STATE_MAXIMIZED, !(state & kNotUserSized),
                      g_get_monotonic_time() / 1000);
}

void WindowMemory::save() {
  if (!window_) return;
  windowSettled();  // the size it is closed at, also in the middle of a resize
  if (auto saved = saveWindowState(file_, state_.state()); !saved) {
    logWarning("The window's size was not kept for the next start: %s",
               saved.error().message.c_str());
  }
}

}  // namespace tavrin::gtk
