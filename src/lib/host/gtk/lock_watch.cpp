/*
 * Locks the open vault when the screen saver comes on, the login session is locked, the computer
 * is about to sleep, the window is minimised or the window goes unused for the chosen time. Each
 * of these reaches lockFor, which asks the AutoLock rules whether that cause locks, empties the
 * clipboard and dispatches a lock event in the page. start reads the stored settings and
 * subscribes to the session and system buses; follow then supplies the window and view that input
 * and page calls need. While logind answers and the rules ask for it, a logind sleep-delay
 * inhibitor is held as an open file descriptor. Closing that descriptor releases the delay.
 */
#include "lib/host/gtk/lock_watch.h"

#include "lib/host/gtk/clipboard_watch.h"
#include "lib/host/log.h"
#include "lib/host/page_address.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindSession[] = "org.freedesktop.login1.Session";
// Indices 0 and 1 of subscriptions_ hold the subscriptions to these two names on the session bus;
// the destructor relies on that order to pick the bus for each index.
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

// logind lets a delay inhibitor hold a sleep up for 5 seconds unless configured otherwise; a page
// that has not locked by then is not waited for any longer.
constexpr guint kSleepLockWaitMs = 3000;

// The engine runs this text as a function body, so the return is valid; its value is only looked
// at in pageTold for an error.
constexpr std::string_view kLockScript = R"js(
document.dispatchEvent(new Event('tavrin-host-lock'));
return true;
)js";

// settings, damaged and problem are the argument names tellPage puts in its dictionary; damaged
// arrives as a string and is turned back into a boolean here.
constexpr std::string_view kSettingsScript = R"js(
document.dispatchEvent(
  new CustomEvent('tavrin-host-settings', {
    detail: { settings, damaged: damaged === 'damaged', problem },
  }),
);
return true;
)js";

// `what` is a static text naming what the page was told.
void pageTold(GObject* view, GAsyncResult* result, gpointer what) {
  // The finished call returns an owned value that is adopted only to be released; a failure is
  // logged with the static text passed as user data.
  GError* rawError = nullptr;
  const auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &rawError));
  const GErrorPtr error(rawError);
  if (error) {
    logWarning("The page was not told %s: %s", static_cast<const char*>(what), error->message);
  }
}

// Replies that arrive after the destructor cancelled cancellable_ are recognised here, so the
// callbacks return before touching an instance that no longer exists.
bool cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The service is not on the bus at all (rather than refusing one call).
bool serviceMissing(const GError* error) {
  // g_error_matches gives FALSE for a null error, so a missing error never counts as a missing
  // service.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// A copy is stripped of the remote-error prefix so the caller's error stays unchanged; a null
// error reads "no answer".
std::string messageOf(const GError* error) {
  if (!error) return "no answer";
  const GErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message;
}

}  // namespace

// Nothing is read or subscribed here: the settings file is only located under the user's config
// folder, and start does the rest.
LockWatch::LockWatch(const std::string& applicationId, PageOrigin origin, ClipboardWatch& clipboard,
                     std::optional<AutoLock::Clock::duration> fixedClipboardDelay)
    : origin_(std::move(origin)),
      clipboard_(clipboard),
      fixedClipboardDelay_(fixedClipboardDelay),
      rules_(AutoLock::Clock::now()),
      cancellable_(adopt(g_cancellable_new())) {
  const GCharPtr folder(g_build_filename(g_get_user_config_dir(), applicationId.c_str(), nullptr));
  file_ = std::filesystem::path(folder.get()) / kLockSettingsFileName;
}

// Cancelling first makes pending D-Bus replies end in onScreenSaverNames, onSessionFound or
// onInhibited without reaching this object. Each nonzero subscription is then removed from the bus
// it was made on.
LockWatch::~LockWatch() {
  g_cancellable_cancel(cancellable_.get());
  for (std::size_t i = 0; i < std::size(subscriptions_); ++i) {
    if (!subscriptions_[i]) continue;
    g_dbus_connection_signal_unsubscribe(i < 2 ? sessionBus_.get() : systemBus_.get(),
                                         subscriptions_[i]);
  }
  // Closing the descriptor gives logind's sleep delay back; -1 means none is held.
  if (sleepDelay_ >= 0) close(sleepDelay_);
  if (overdueTimer_) g_source_remove(overdueTimer_);
  if (idleTimer_) g_source_remove(idleTimer_);
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void LockWatch::start() {
  // With damaged settings the defaults apply, and the page keeps being told "damaged" until
  // saveSettings succeeds.
  const auto stored = readLockSettings(file_);
  damaged_ = stored.damaged;
  if (damaged_) {
    logWarning(
        "The lock settings in %s could not be read; the defaults apply until new ones are "
        "chosen",
        file_.c_str());
  }
  apply(stored.settings);
  // Both buses are reached here, on the main thread, one after the other: a local socket answers
  // at once. Reached from GIO's worker threads instead, beside the main thread's own start, they
  // deadlocked this GLib's type registration now and then, and the window never opened.
  GError* rawError = nullptr;
  // Without a session bus nothing is subscribed there, and subscriptions_[0] and [1] stay 0.
  const auto session = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
  if (const GErrorPtr error(rawError); session) {
    sessionBus(session.get());
  } else {
    logMessage("Screen locks are not heard: no session bus (%s)",
               error ? error->message : "no reason given");
  }
  rawError = nullptr;
  const auto system = adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &rawError));
  if (const GErrorPtr error(rawError); system) {
    systemBus(system.get());
  } else {
    logMessage("The session's locks and the computer's suspends are not heard: no system bus (%s)",
               error ? error->message : "no reason given");
  }
}

// Until this runs, view_ is empty, so tellPage and lockFor send nothing to the page.
void LockWatch::follow(GtkWindow* window, WebKitWebView* view) {
  window_ = retain(window);
  view_ = retain(view);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&LockWatch::onWindowState), this);
  // keys reach the window first; the pointer's events go to the view, which takes them
  g_signal_connect(window, "key-press-event", G_CALLBACK(&LockWatch::onInput), this);
  g_signal_connect(view, "event", G_CALLBACK(&LockWatch::onInput), this);
}

// A fixed clipboard delay from the host's options wins over the stored seconds; without one,
// clipboardSeconds 30 gives a 30 second delay. The idle timer is dropped and armed again so a
// shorter idle time counts from now rather than from when the old timer fires.
void LockWatch::apply(const LockSettings& settings) {
  rules_.choose(settings);
  clipboard_.setDelay(
      fixedClipboardDelay_.value_or(std::chrono::seconds(settings.clipboardSeconds)));
  if (idleTimer_) g_source_remove(idleTimer_);
  idleTimer_ = 0;
  armIdleTimer();
  holdSleepDelay();
}

void LockWatch::vaultOpened() {
  rules_.vaultOpened();
  holdSleepDelay();
}

void LockWatch::vaultLocked() {
  rules_.vaultLocked();
  holdSleepDelay();
}

void LockWatch::sendSettings() {
  tellPage("");
}

// Text that does not parse changes nothing. When applying works but saving fails, the new settings
// stay in force for this run, and damaged_ keeps its old value.
void LockWatch::saveSettings(std::string_view text) {
  const auto settings = parseLockSettings(text);
  if (!settings) {
    logDebug("Lock settings from the page that are not settings were ignored");
    tellPage("The settings were not understood; nothing was changed.");
    return;
  }
  apply(*settings);
  if (auto saved = saveLockSettings(file_, *settings); !saved) {
    logWarning("The lock settings were not kept for the next start: %s",
               saved.error().message.c_str());
    tellPage("The settings apply now but could not be kept for the next start: " +
             saved.error().message);
    return;
  }
  damaged_ = false;
  tellPage("");
}

// Only a page at this origin is told; an error page or any other address gets nothing.
void LockWatch::tellPage(const std::string& problem) {
  const char* shown = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  if (!shown || !isPageAddress(shown, origin_)) return;
  const auto text = formatLockSettings(rules_.settings());
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "settings", "s", text.c_str());
  // the engine takes no truth values as arguments
  g_variant_dict_insert(&arguments, "damaged", "s", damaged_ ? "damaged" : "");
  g_variant_dict_insert(&arguments, "problem", "s", problem.c_str());
  webkit_web_view_call_async_javascript_function(
      view_.get(), kSettingsScript.data(), static_cast<gssize>(kSettingsScript.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, &pageTold,
      const_cast<char*>("the lock settings"));
}

// The clipboard is emptied even when the view is not at the page's address and the lock event
// cannot be sent.
void LockWatch::lockFor(LockCause cause, const char* why) {
  if (!rules_.locksOn(cause)) return;
  logMessage("Locking: %s", why);
  // what was copied goes at once, before the page's own word comes
  clipboard_.clearNow();
  const char* shown = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  if (!shown || !isPageAddress(shown, origin_)) return;
  webkit_web_view_call_async_javascript_function(
      view_.get(), kLockScript.data(), static_cast<gssize>(kLockScript.size()), nullptr, nullptr,
      nullptr, nullptr, &pageTold, const_cast<char*>("to lock"));
}

// ---- the session bus: the screen savers --------------------------------------------------------

void LockWatch::sessionBus(GDBusConnection* bus) {
  sessionBus_ = retain(bus);
  // Both names are subscribed whether or not their services exist, so a screen saver that starts
  // later is still heard.
  for (std::size_t i = 0; i < 2; ++i) {
    subscriptions_[i] = g_dbus_connection_signal_subscribe(
        bus, kScreenSavers[i], kScreenSavers[i], "ActiveChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &LockWatch::onScreenSaverActive, this, nullptr);
  }
  // The list of bus names is only asked for so that a missing screen saver can be logged.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         &LockWatch::onScreenSaverNames, this);
}

void LockWatch::onScreenSaverNames(GObject* source, GAsyncResult* result, gpointer self) {
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError);
  const GErrorPtr error(rawError);
  if (cancelled(error.get())) return;
  instance(self).screenSaverNames(reply);
  if (reply) g_variant_unref(reply);
}

// A failed ListNames call leaves names null and ends in the same log line as a list without either
// screen saver.
void LockWatch::screenSaverNames(GVariant* names) {
  if (names) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    bool found = false;
    while (g_variant_iter_loop(iter, "&s", &name)) {
      found = found || std::any_of(std::begin(kScreenSavers), std::end(kScreenSavers),
                                   [&](const char* saver) { return g_str_equal(saver, name); });
    }
    g_variant_iter_free(iter);
    if (found) return;
  }
  // a screen saver that starts later is still heard
  logMessage("Screen locks are not heard from a screen saver: none is on the session bus");
}

void LockWatch::onScreenSaverActive(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* parameters, gpointer self) {
  instance(self).screenSaverActive(parameters);
}

void LockWatch::screenSaverActive(GVariant* parameters) {
  // Parameters of any other shape are ignored rather than read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  if (active) lockFor(LockCause::kScreenLock, "the screen saver came on");
}

// ---- the system bus: logind --------------------------------------------------------------------

void LockWatch::systemBus(GDBusConnection* bus) {
  systemBus_ = retain(bus);
  subscriptions_[2] = g_dbus_connection_signal_subscribe(
      bus, kLogind, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &LockWatch::onPrepareForSleep, this, nullptr);
  // A non-empty XDG_SESSION_ID is looked up by name; otherwise logind is asked which session owns
  // this process's pid.
  const char* session = g_getenv("XDG_SESSION_ID");
  const bool named = session && *session;
  g_dbus_connection_call(
      bus, kLogind, kLogindPath, kLogindManager, named ? "GetSession" : "GetSessionByPID",
      named ? g_variant_new("(s)", session) : g_variant_new("(u)", static_cast<guint32>(getpid())),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      &LockWatch::onSessionFound, this);
}

void LockWatch::onSessionFound(GObject* source, GAsyncResult* result, gpointer self) {
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError);
  const GErrorPtr error(rawError);
  if (cancelled(error.get())) return;
  instance(self).sessionFound(reply, error.get());
  if (reply) g_variant_unref(reply);
}

// When logind is missing, logind_ stays false and no sleep delay is ever requested. When logind
// answers but knows no session, the sleep delay still works and only session locks go unheard. A
// found session path gets the Lock subscription at index 3.
void LockWatch::sessionFound(GVariant* reply, const GError* error) {
  if (!reply) {
    if (serviceMissing(error)) {
      logMessage(
          "The session's locks and the computer's suspends are not heard: no logind on the "
          "system bus (%s)",
          messageOf(error).c_str());
      return;
    }
    logind_ = true;
    logMessage("The session's locks are not heard: logind knows no session of this program (%s)",
               messageOf(error).c_str());
    holdSleepDelay();
    return;
  }
  logind_ = true;
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  subscriptions_[3] = g_dbus_connection_signal_subscribe(
      systemBus_.get(), kLogind, kLogindSession, "Lock", path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &LockWatch::onSessionLock, this, nullptr);
  holdSleepDelay();
}

void LockWatch::onSessionLock(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, gpointer self) {
  instance(self).sessionLock();
}

void LockWatch::sessionLock() {
  lockFor(LockCause::kScreenLock, "the session was locked");
}

void LockWatch::onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer self) {
  instance(self).prepareForSleep(parameters);
}

// PrepareForSleep carries true before a sleep and false after waking. Either way the earlier
// overdue timer is dropped. On true, a new 3000 ms timer starts before the lock is asked for, and
// the rules learn of the sleep before holdSleepDelay decides whether to keep the delay.
void LockWatch::prepareForSleep(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  rules_.preparingSleep(sleeping);
  if (overdueTimer_) g_source_remove(overdueTimer_);
  overdueTimer_ = 0;
  if (sleeping) {
    overdueTimer_ = g_timeout_add(kSleepLockWaitMs, &LockWatch::onSleepLockOverdue, this);
    lockFor(LockCause::kSuspend, "the computer is going to sleep");
  }
  holdSleepDelay();
}

// overdueTimer_ is cleared before the work so neither the destructor nor prepareForSleep removes a
// source that has already ended.
gboolean LockWatch::onSleepLockOverdue(gpointer self) {
  auto& watch = instance(self);
  watch.overdueTimer_ = 0;  // this source ends with this call
  watch.sleepLockOverdue();
  return G_SOURCE_REMOVE;
}

void LockWatch::sleepLockOverdue() {
  logWarning("The page did not lock before the computer went to sleep");
  rules_.sleepLockOverdue();
  holdSleepDelay();
}

// The delay is wanted only when logind answered and the rules ask for it; an unwanted one is
// released at once. A new Inhibit call in "delay" mode is made only when none is held and none is
// pending, which inhibiting_ marks.
void LockWatch::holdSleepDelay() {
  const bool wanted = logind_ && rules_.holdsSleepDelay();
  if (!wanted && sleepDelay_ >= 0) {
    close(sleepDelay_);
    sleepDelay_ = -1;
    logDebug("The delay of the computer's sleep was released");
  }
  if (!wanted || sleepDelay_ >= 0 || inhibiting_) return;
  inhibiting_ = true;
  const char* who = g_get_application_name();
  g_dbus_connection_call_with_unix_fd_list(
      systemBus_.get(), kLogind, kLogindPath, kLogindManager, "Inhibit",
      g_variant_new("(ssss)", "sleep", who ? who : "",
                    "Locks the open vault before the computer sleeps", "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, cancellable_.get(),
      &LockWatch::onInhibited, this);
}

// The reply carries an index into the descriptor list, not the descriptor itself. When a reply
// comes but no descriptor can be taken, the list's error replaces the call's. A descriptor
// received after cancellation is closed here, because no object remains to keep it.
void LockWatch::onInhibited(GObject* source, GAsyncResult* result, gpointer self) {
  GError* rawError = nullptr;
  GUnixFDList* rawFds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                    &rawFds, result, &rawError);
  const GObjectPtr<GUnixFDList> fds(rawFds);
  GErrorPtr error(rawError);
  int fd = -1;
  if (reply) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds) fd = g_unix_fd_list_get(fds.get(), index, &rawError);
    if (fd < 0) error.reset(rawError);
  }
  if (cancelled(error.get())) {
    if (fd >= 0) close(fd);
    return;
  }
  instance(self).inhibited(fd, error.get());
}

// The descriptor is kept first and then checked against the rules, so a vault that locked while
// Inhibit was pending releases the delay straight away.
void LockWatch::inhibited(int fd, const GError* error) {
  inhibiting_ = false;
  if (fd < 0) {
    logWarning("The computer may sleep before the vault locks: logind refused a delay (%s)",
               messageOf(error).c_str());
    return;
  }
  sleepDelay_ = fd;
  logDebug("The computer's sleep waits for the lock");
  holdSleepDelay();  // released at once when the vault locked meanwhile
}

// ---- the window ------------------------------------------------------------------------------

gboolean LockWatch::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  instance(self).windowState(event);
  return FALSE;
}

// Only a change into the minimised state locks; being restored from it does not.
void LockWatch::windowState(const GdkEventWindowState* event) {
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    lockFor(LockCause::kMinimise, "the window was minimised");
  }
}

gboolean LockWatch::onInput(GtkWidget*, GdkEvent* event, gpointer self) {
  instance(self).input(event);
  return FALSE;
}

// Only presses, motion, scrolling and touch starts count as use. Releases and other events leave
// the idle deadline alone, and the handlers return FALSE so every event still reaches GTK.
void LockWatch::input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      break;
    default:
      return;
  }
  rules_.input(AutoLock::Clock::now());
  armIdleTimer();
}

// The wait is rounded up and never negative. A deadline 299.2 s away gives 299200 ms, and a
// deadline already past gives 0, which fires on the next loop turn. With no deadline no timer
// runs.
void LockWatch::armIdleTimer() {
  // one timer at a time: input in between only moves the time it finds when it fires
  if (idleTimer_) return;
  const auto deadline = rules_.idleDeadline();
  if (!deadline) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - AutoLock::Clock::now()).count();
  idleTimer_ = g_timeout_add(static_cast<guint>(std::max<decltype(wait)>(wait, 0)),
                             &LockWatch::onIdleTimer, this);
}

gboolean LockWatch::onIdleTimer(gpointer self) {
  auto& watch = instance(self);
  watch.idleTimer_ = 0;  // this source ends with this call
  watch.idleTimer();
  return G_SOURCE_REMOVE;
}

// When the timer fires, the rules are asked again, because input since arming may have moved the
// deadline. The timer is then armed for whatever deadline now holds.
void LockWatch::idleTimer() {
  if (rules_.idleDue(AutoLock::Clock::now())) {
    lockFor(LockCause::kIdle, "the window was not used for the chosen time");
  }
  armIdleTimer();
}

}  // namespace tavrin::gtk
