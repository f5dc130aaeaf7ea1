// The automatic locks on GTK and GIO: the user's lock settings (lock_settings.h), the desktop's
// buses and the window's own events, turned into the page's lock (auto_lock.h decides).
//
// On the session bus it hears the freedesktop and GNOME screen savers' ActiveChanged; on the
// system bus logind's Lock of this session (XDG_SESSION_ID, or the session of this process) and
// PrepareForSleep. While the suspend lock is on and a vault is open it holds a delay inhibitor
// of logind's, so the lock lands before the computer sleeps; the lock releases it. Without a bus
// or without one of those services the rest works on, and the log says once what is not heard.
// In the window, idle is no key or pointer input for the chosen time, and a minimised window
// locks when the user chose so.
//
// The page asks for the settings and hands new ones over through its messages (page_messages.h);
// the host answers with the event "tavrin-host-settings" and locks with "tavrin-host-lock".
#pragma once

#include "lib/host/auto_lock.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/lock_settings.h"
#include "lib/page_origin.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::gtk {

class ClipboardWatch;

class LockWatch final : public CallbackTarget<LockWatch> {
 public:
  // `applicationId` names the configuration folder; the settings' clipboard delay goes to
  // `clipboard` (which outlives this object) unless the run has a fixed one.
  LockWatch(const std::string& applicationId, PageOrigin origin, ClipboardWatch& clipboard,
            std::optional<AutoLock::Clock::duration> fixedClipboardDelay);
  ~LockWatch();

  // Reads the settings and starts listening on the buses.
  void start();
  // Follows the window's state and the input the view gets, and tells the view's page to lock.
  void follow(GtkWindow* window, WebKitWebView* view);

  // What the page says.
  void vaultOpened();
  void vaultLocked();
  void sendSettings();
  void saveSettings(std::string_view text);

 private:
  void apply(const LockSettings& settings);
  void lockFor(LockCause cause, const char* why);
  void holdSleepDelay();
  void armIdleTimer();
  void tellPage(const std::string& problem);

  void sessionBus(GDBusConnection* bus);
  void systemBus(GDBusConnection* bus);
  static void onScreenSaverNames(GObject* source, GAsyncResult* result, gpointer self);
  void screenSaverNames(GVariant* names);
  static void onSessionFound(GObject* source, GAsyncResult* result, gpointer self);
  void sessionFound(GVariant* reply, const GError* error);
  static void onInhibited(GObject* source, GAsyncResult* result, gpointer self);
  void inhibited(int fd, const GError* error);

  static void onScreenSaverActive(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer self);
  void screenSaverActive(GVariant* parameters);
  static void onSessionLock(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer self);
  void sessionLock();
  static void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self);
  void prepareForSleep(GVariant* parameters);
  static gboolean onSleepLockOverdue(gpointer self);
  void sleepLockOverdue();

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void windowState(const GdkEventWindowState* event);
  static gboolean onInput(GtkWidget*, GdkEvent* event, gpointer self);
  void input(const GdkEvent* event);
  static gboolean onIdleTimer(gpointer self);
  void idleTimer();

  std::filesystem::path file_;
  PageOrigin origin_;
  ClipboardWatch& clipboard_;
  std::optional<AutoLock::Clock::duration> fixedClipboardDelay_;
  AutoLock rules_;
  bool damaged_ = false;  // the file could not be used and nothing has been chosen since

  GObjectPtr<GCancellable> cancellable_;  // the bus calls in flight, cancelled at the end
  GObjectPtr<GDBusConnection> sessionBus_;
  GObjectPtr<GDBusConnection> systemBus_;
  // the two screen savers on the session bus; sleep and the session's lock on the system bus
  guint subscriptions_[4] = {0, 0, 0, 0};
  bool logind_ = false;      // logind answered on the system bus
  int sleepDelay_ = -1;      // logind's delay inhibitor, while held
  bool inhibiting_ = false;  // an Inhibit call is under way
  guint overdueTimer_ = 0;

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  guint idleTimer_ = 0;
};

}  // namespace tavrin::gtk
