// The rendering path on this machine, for the web view's settings (rendering_path.h says why).
#pragma once

#include <webkit2/webkit2.h>

namespace tavrin::gtk {

// Turns compositing off in `settings` where the machine has no hardware GL renderer; leaves the
// engine's default otherwise. Needs the toolkit initialised.
void applyRenderingPath(WebKitSettings* settings);

}  // namespace tavrin::gtk
