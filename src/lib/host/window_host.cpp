/*
 * Guards the backend's hooks: open refuses a second call or a missing request handler, and run
 * works only after an open that succeeded.
 */
#include "lib/host/window_host.h"

namespace tavrin {

Status WindowHost::open(const HostOptions& options) {
  if (opened_) return Error{"the window is already open"};
  if (!options.servePage) return Error{"no handler answers the page's requests"};
  auto status = openImpl(options);
  opened_ = status.ok();
  return status;
}

Status WindowHost::run() {
  if (!opened_) return Error{"the window was never opened"};
  return runImpl();
}

}  // namespace tavrin
