#include "lib/host/gtk/page_messages.h"

#include "lib/host/gtk/clipboard_watch.h"
#include "lib/host/gtk/lock_watch.h"
#include "lib/host/gtk/sync_folders.h"
#include "lib/host/host_messages.h"
#include "lib/host/log.h"
#include "lib/host/page_address.h"
#include "lib/host/secret_text.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kChannel[] = "tavrinHost";
constexpr char kWorld[] = "tavrin-host";

// The events "tavrin-host-copied", "tavrin-host-locked" and "tavrin-host-opened" on the document.
// A cancelable "tavrin-host-read-settings", and a cancelable "tavrin-host-save-settings" whose
// detail is the settings' text, are cancelled, which tells the page that the host keeps its lock
// settings and answers with "tavrin-host-settings" (lock_watch.h). A cancelable
// "tavrin-host-copy" whose detail is a text is cancelled, which tells the page that the host
// copies it (clipboard_watch.h); a cancelable "tavrin-host-downloads" is cancelled, which tells
// the page that the host reports when its downloads have been written (downloads.cpp). The
// cancelable "tavrin-host-sync-<word>" events carry the JSON text {request, folder} (a string,
// which crosses from the page's world to this one as it is) and are cancelled when well-formed,
// which tells the page that an answer will come (sync_folders.h). In a browser nobody cancels
// them. "tavrin-host-painted" says the page has drawn its first frame; the relay adds the top of
// the launchpad's mark ("launchpad-mark"), where the host's first picture has to put its own.
constexpr char kRelay[] = R"js(
for (const word of ['copied', 'locked', 'opened']) {
  document.addEventListener('tavrin-host-' + word, () =>
    window.webkit.messageHandlers.tavrinHost.postMessage(word));
}
document.addEventListener('tavrin-host-copy', (event) => {
  if (typeof event.detail !== 'string' || !event.cancelable) return;
  event.preventDefault();
  window.webkit.messageHandlers.tavrinHost.postMessage({ word: 'copy', text: event.detail });
});
document.addEventListener('tavrin-host-downloads', (event) => event.preventDefault());
document.addEventListener('tavrin-host-painted', () => {
  const mark = document.getElementById('launchpad-mark');
  const text = mark ? String(mark.getBoundingClientRect().top) : '';
  window.webkit.messageHandlers.tavrinHost.postMessage({ word: 'painted', text });
});
document.addEventListener('tavrin-host-read-settings', (event) => {
  if (!event.cancelable) return;
  event.preventDefault();
  window.webkit.messageHandlers.tavrinHost.postMessage('read-settings');
});
document.addEventListener('tavrin-host-save-settings', (event) => {
  if (typeof event.detail !== 'string' || !event.cancelable) return;
  event.preventDefault();
  window.webkit.messageHandlers.tavrinHost.postMessage({ word: 'save-settings', text: event.detail });
});
for (const word of ['choose', 'forget', 'follow', 'unfollow']) {
  document.addEventListener('tavrin-host-sync-' + word, (event) => {
    if (typeof event.detail !== 'string' || !event.cancelable) return;
    let asked;
    try {
      asked = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    const folder = word === 'choose' ? '' : asked?.folder;
    if (typeof asked?.request !== 'string' || typeof folder !== 'string') return;
    event.preventDefault();
    window.webkit.messageHandlers.tavrinHost.postMessage(
      { word: 'sync-' + word, request: asked.request, folder });
  });
}
)js";

// A string of the page's as the host's own copy; the engine's copy of its bytes is overwritten,
// since the text may be a secret.
SecretText stringOf(JSCValue* value) {
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes.get(), &size);
  if (!data) return SecretText();
  SecretText text(std::string_view(static_cast<const char*>(data), size));
  // the bytes are a fresh conversion that only this function holds
  wipeBytes(const_cast<void*>(data), size);
  return text;
}

// "123.5" → 123.5; anything else (the page had no mark) → nullopt
std::optional<double> markTop(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  const std::string digits(text);
  char* end = nullptr;
  const double top = g_ascii_strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size() || !std::isfinite(top)) return std::nullopt;
  return top;
}

}  // namespace

PageMessages::PageMessages(PageOrigin origin, ClipboardWatch& clipboard, LockWatch& locks,
                           SyncFolders& syncFolders)
    : origin_(std::move(origin)), clipboard_(clipboard), locks_(locks), syncFolders_(syncFolders) {}

PageMessages::~PageMessages() {
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
}

void PageMessages::install(WebKitUserContentManager* manager) {
  manager_ = retain(manager);
  g_signal_connect(manager, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(&PageMessages::onPageMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kChannel, kWorld);
  const std::string pages = origin_.url("/*");
  const gchar* const allowList[] = {pages.c_str(), nullptr};
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
}

void PageMessages::follow(WebKitWebView* view) {
  view_ = retain(view);
}

void PageMessages::whenPainted(std::function<void(std::optional<double> markTop)> painted) {
  painted_ = std::move(painted);
}

void PageMessages::onPageMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                 gpointer self) {
  instance(self).pageMessage(message);
}

void PageMessages::pageMessage(WebKitJavascriptResult* message) {
  // the relay is only in the page's top frame, and the view shows nothing but the page; a
  // message while it is somewhere else (between loads) is not the page's
  const char* shown = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  if (!shown || !isPageAddress(shown, origin_)) {
    logDebug("A message from outside the page was ignored");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  std::optional<HostMessage> word;
  SecretText text;
  if (jsc_value_is_string(value)) {
    word = parseHostMessage(stringOf(value).view());
  } else if (jsc_value_is_object(value)) {
    if (syncMessage(value)) return;
    // {word, text}: a word that carries a text
    const GObjectPtr<JSCValue> name(jsc_value_object_get_property(value, "word"));
    const GObjectPtr<JSCValue> carried(jsc_value_object_get_property(value, "text"));
    if (jsc_value_is_string(name.get()) && jsc_value_is_string(carried.get())) {
      word = parseHostMessage(stringOf(name.get()).view(), true);
      if (word) text = stringOf(carried.get());
    }
  }
  if (!word) {
    // never the message itself: it could hold anything
    logDebug("An unknown message from the page was ignored");
    return;
  }
  switch (*word) {
    case HostMessage::kCopied:
      clipboard_.copied();
      break;
    case HostMessage::kLocked:
      clipboard_.clearNow();
      locks_.vaultLocked();
      break;
    case HostMessage::kCopy:
      clipboard_.copySecret(std::move(text));
      break;
    case HostMessage::kOpened:
      locks_.vaultOpened();
      break;
    case HostMessage::kReadSettings:
      locks_.sendSettings();
      break;
    case HostMessage::kSaveSettings:
      locks_.saveSettings(text.view());
      break;
    case HostMessage::kPainted:
      if (painted_) painted_(markTop(text.view()));
      break;
  }
}

bool PageMessages::syncMessage(JSCValue* value) {
  // {word, request, folder}: a sync word
  const GObjectPtr<JSCValue> name(jsc_value_object_get_property(value, "word"));
  const GObjectPtr<JSCValue> request(jsc_value_object_get_property(value, "request"));
  const GObjectPtr<JSCValue> folder(jsc_value_object_get_property(value, "folder"));
  if (!jsc_value_is_string(name.get()) || !jsc_value_is_string(request.get()) ||
      !jsc_value_is_string(folder.get())) {
    return false;
  }
  const auto word = parseSyncWord(stringOf(name.get()).view());
  if (!word) return false;
  const std::string requestId(stringOf(request.get()).view());
  const std::string folderId(stringOf(folder.get()).view());
  if (!isSyncRequestId(requestId)) {
    logDebug("A sync word with a malformed request id was ignored");
    return true;
  }
  switch (*word) {
    case SyncWord::kChoose:
      syncFolders_.choose(requestId);
      break;
    case SyncWord::kForget:
      syncFolders_.forget(requestId, folderId);
      break;
    case SyncWord::kFollow:
      syncFolders_.startFollowing(requestId, folderId);
      break;
    case SyncWord::kUnfollow:
      syncFolders_.stopFollowing(requestId, folderId);
      break;
  }
  return true;
}

}  // namespace tavrin::gtk
