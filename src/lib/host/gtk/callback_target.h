// An object that GTK and WebKit call back. Each of its callbacks is a static that takes the
// object it was given through `instance`, which checks that the object still lives, and forwards
// in one line to the member of the same name without "on"; so a callback that outlives its object
// stops at the check instead of running on freed memory.
#pragma once

#include <glib.h>

namespace tavrin::gtk {

template <typename Owner>
class CallbackTarget {
 public:
  CallbackTarget(const CallbackTarget&) = delete;
  CallbackTarget& operator=(const CallbackTarget&) = delete;

 protected:
  CallbackTarget() = default;
  ~CallbackTarget() { alive_ = 0; }

  static Owner& instance(gpointer self) {
    g_assert(self != nullptr);
    auto* owner = static_cast<Owner*>(self);
    g_assert(static_cast<CallbackTarget*>(owner)->alive_ == kAlive);
    return *owner;
  }

 private:
  static constexpr unsigned kAlive = 0x7a4b1e55;
  unsigned alive_ = kAlive;
};

}  // namespace tavrin::gtk
