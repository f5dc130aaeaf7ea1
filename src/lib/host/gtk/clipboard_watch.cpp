#include "lib/host/gtk/clipboard_watch.h"

#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/log.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kWithoutText[] = "without text";

// Clipboard managers (Klipper, CopyQ and others) keep no history of a copy that offers this
// target with this data: a password manager's copy is marked with it.
constexpr char kHintTarget[] = "x-kde-passwordManagerHint";
constexpr char kHintData[] = "secret";

enum : guint { kTextInfo = 0, kHintInfo = 1 };

// The secret the host offers on the clipboard, alive exactly as long as GTK holds the selection
// for it: GTK hands it to clearOffer when the selection is cleared or another owner takes it.
struct SecretOffer {
  SecretText text;
};

void answerOffer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer offer) {
  if (info == kHintInfo) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kHintData), sizeof kHintData - 1);
    return;
  }
  const SecretText& text = static_cast<SecretOffer*>(offer)->text;
  gtk_selection_data_set_text(data, text.data() ? text.data() : "", static_cast<gint>(text.size()));
}

void clearOffer(GtkClipboard*, gpointer offer) {
  delete static_cast<SecretOffer*>(offer);  // its text is overwritten as it goes
}

class GtkSelectionAccess final : public ClipboardAccess {
 public:
  explicit GtkSelectionAccess(GdkAtom selection)
      : selection_(selection), clipboard_(gtk_clipboard_get(selection)) {}

  GtkClipboard* clipboard() const { return clipboard_; }

  // One of this process's windows owns the selection: only WebKit writes it here, for the page.
  // GDK also knows other programs' owner windows once it has reported them (as foreign ones).
  bool ours() const {
    GdkWindow* owner = gdk_selection_owner_get_for_display(gdk_display_get_default(), selection_);
    return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
  }

  std::optional<std::string> ownValueDigest() override {
    if (!ours()) return std::nullopt;
    // the owner is in this process, so GTK answers at once without a round trip to X
    GCharPtr text(gtk_clipboard_wait_for_text(clipboard_));
    // something the page put there without text (a selected picture): it goes all the same
    if (!text || !*text.get()) return std::string(kWithoutText);
    const std::size_t length = std::strlen(text.get());
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.get(), length));
    explicit_bzero(text.get(), length);
    return std::string(digest.get());
  }

  void clear() override { gtk_clipboard_clear(clipboard_); }

  // Takes the selection with `text` as its text targets and the password manager's mark beside
  // them; false when the selection could not be taken (the text is wiped then).
  bool offer(SecretText text) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kTextInfo);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kHintTarget), 0, kHintInfo);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* secret = new SecretOffer{std::move(text)};
    const bool taken = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count),
                                                   &answerOffer, &clearOffer, secret);
    gtk_target_table_free(targets, count);
    // GTK keeps the offer only when it took the selection
    if (!taken) delete secret;
    return taken;
  }

 private:
  GdkAtom selection_;
  GtkClipboard* clipboard_;
};

}  // namespace

struct ClipboardWatch::Selection {
  Selection(const char* name, GdkAtom atom, ClipboardGuard::Clock::duration delay)
      : name(name), access(atom), guard(access, delay) {}

  ~Selection() { stop(); }

  void start() {
    ownerChanged = g_signal_connect(access.clipboard(), "owner-change",
                                    G_CALLBACK(&Selection::onOwnerChange), this);
  }

  void stop() {
    if (ownerChanged) g_signal_handler_disconnect(access.clipboard(), ownerChanged);
    ownerChanged = 0;
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  static void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer self) {
    static_cast<Selection*>(self)->ownerChange();
  }

  // Every time this process takes the selection the page copied (or selected) something; any
  // other owner is another program's copy, which is the user's to keep.
  void ownerChange() {
    if (access.ours()) {
      guard.copied(ClipboardGuard::Clock::now());
    } else {
      guard.takenByOthers();
    }
    schedule();
  }

  void copied() {
    guard.copied(ClipboardGuard::Clock::now());
    schedule();
  }

  void clearNow() {
    const bool wasOurs = access.ours();
    guard.clearNow();
    if (wasOurs && !access.ours()) logMessage("The %s selection was cleared", name);
    schedule();
  }

  static gboolean onDue(gpointer self) {
    auto* selection = static_cast<Selection*>(self);
    selection->timer = 0;
    selection->due();
    return G_SOURCE_REMOVE;
  }

  void due() {
    const bool wasOurs = access.ours();
    guard.tick(ClipboardGuard::Clock::now());
    if (wasOurs && !access.ours()) logMessage("The %s selection was cleared", name);
    schedule();
  }

  // One timer, set for the armed value's deadline.
  void schedule() {
    if (timer) g_source_remove(timer);
    timer = 0;
    const auto deadline = guard.deadline();
    if (!deadline) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - ClipboardGuard::Clock::now());
    timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
                          &Selection::onDue, this);
  }

  const char* name;
  GtkSelectionAccess access;
  ClipboardGuard guard;
  gulong ownerChanged = 0;
  guint timer = 0;
};

ClipboardWatch::ClipboardWatch(ClipboardGuard::Clock::duration delay)
    : selections_{std::make_unique<Selection>("CLIPBOARD", GDK_SELECTION_CLIPBOARD, delay),
                  // selecting text in the page (a shown password, a note) puts it in PRIMARY,
                  // where a middle click pastes it anywhere: it is treated like a copy
                  std::make_unique<Selection>("PRIMARY", GDK_SELECTION_PRIMARY, delay)} {}

ClipboardWatch::~ClipboardWatch() = default;

void ClipboardWatch::start() {
  for (auto& selection : selections_) selection->start();
}

void ClipboardWatch::copied() {
  for (auto& selection : selections_) selection->copied();
}

bool ClipboardWatch::copySecret(SecretText text) {
  if (!selections_[0]->access.offer(std::move(text))) {
    logMessage("The copy could not be put on the clipboard");
    return false;
  }
  // from here on as after a copy the page made itself (PRIMARY too, which stays as it is)
  copied();
  return true;
}

void ClipboardWatch::setDelay(ClipboardGuard::Clock::duration delay) {
  for (auto& selection : selections_) selection->guard.setDelay(delay);
}

void ClipboardWatch::clearNow() {
  for (auto& selection : selections_) selection->clearNow();
}

void ClipboardWatch::finish() {
  for (auto& selection : selections_) {
    selection->clearNow();
    selection->stop();
  }
}

}  // namespace tavrin::gtk
