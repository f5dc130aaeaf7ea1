// The system clipboard on GTK 3: the guard of clipboard_guard.h over CLIPBOARD and PRIMARY.
// The page's copies are written by this process (WebKit's UI process owns the clipboard for the
// web process), so "still ours" is whether one of this process's windows owns the selection;
// the text itself is compared by its SHA-256 digest, never kept. A secret the host copies itself
// (copySecret) is held only for as long as GTK holds CLIPBOARD for it.
#pragma once

#include "lib/host/clipboard_guard.h"
#include "lib/host/secret_text.h"

#include <gtk/gtk.h>

#include <array>
#include <memory>

namespace tavrin::gtk {

class ClipboardWatch {
 public:
  explicit ClipboardWatch(ClipboardGuard::Clock::duration delay);
  ~ClipboardWatch();
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;

  // Starts following who owns the selections; needs the toolkit initialised.
  void start();
  // The page says it copied: what this program holds now is cleared after the delay.
  void copied();
  // The page asks for a secret to be copied: it goes on CLIPBOARD through this program, marked
  // for clipboard managers to keep no history of it, and is then treated as copied(). The text
  // stays only while this program holds CLIPBOARD. False when CLIPBOARD could not be taken.
  bool copySecret(SecretText text);
  // The delay of the copies from now on (the user changed the setting).
  void setDelay(ClipboardGuard::Clock::duration delay);
  // The vault was locked (or its page is gone): our values leave at once.
  void clearNow();
  // The program ends: our values leave before GTK could hand them to a clipboard manager, and
  // nothing is watched any more.
  void finish();

 private:
  struct Selection;
  std::array<std::unique_ptr<Selection>, 2> selections_;
};

}  // namespace tavrin::gtk
