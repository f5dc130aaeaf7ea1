// The rendering path on this machine, for the web view's settings (rendering_path.h says why),
// and the web processes' sandbox. engine_choices.h offers the same to C, for the reference
// window the program is measured against.
#pragma once

#include <webkit2/webkit2.h>

namespace tavrin::gtk {

// Before the toolkit starts: on a machine without a GPU device, keeps GTK and the engine's
// DMA-BUF renderer (which serves only compositing) from loading a GL driver at start, unless
// the user's environment already says otherwise. GTK would load the CPU rasteriser (and all of
// LLVM) only to pick a window visual for GL nobody draws with.
void prepareRenderingPath();

// Turns compositing off in `settings` where the machine has no hardware GL renderer; leaves the
// engine's default otherwise. Needs the toolkit initialised.
void applyRenderingPath(WebKitSettings* settings);

// Before the first web view of `context`: its web processes run in the engine's sandbox, apart
// from the user's files and the network.
void chooseWebProcesses(WebKitWebContext* context);

}  // namespace tavrin::gtk
