// The web view's context menu keeps what edits, copies or plays in place and loses every
// entry that would navigate, open a window, save a file of its own or open the inspector.
#pragma once

#include <webkit2/webkit2.h>

namespace tavrin::gtk {

// Removes the entries that leave the page (also inside submenus), then submenus left empty
// and stray separators. Returns false when nothing is left to show.
bool keepOnlyInPlaceEntries(WebKitContextMenu* menu);

}  // namespace tavrin::gtk
