/*
 * Filters a WebKit context menu in place. keepOnlyInPlaceEntries walks the items and recurses into
 * submenus, removing each item whose stock action actsInPlace does not list and each submenu left
 * empty. removeStraySeparators then tidies the separators left behind. itemsOf copies the item
 * list before each walk, since removing an item changes the menu's own list.
 */
#include "lib/host/gtk/context_menu.h"

#include <vector>

namespace tavrin::gtk {
namespace {

// Decides by stock action alone: a custom item, or any action not listed, falls to default and is
// removed.
bool actsInPlace(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return true;
    default:
      // open link/image/frame/media (in a new window), back, forward, stop, reload,
      // download to disk, inspect element, and anything unknown
      return false;
  }
}

std::vector<WebKitContextMenuItem*> itemsOf(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    items.push_back(static_cast<WebKitContextMenuItem*>(node->data));
  }
  return items;
}

void removeStraySeparators(WebKitContextMenu* menu) {
  // For [sep, Copy, sep, sep, Paste, sep], the first sep goes because the flag starts true, and
  // the second of the middle pair goes; the trailing sep is removed after the loop, leaving [Copy,
  // sep, Paste].
  bool previousWasSeparator = true;  // a separator at the top is stray
  WebKitContextMenuItem* last = nullptr;
  for (auto* item : itemsOf(menu)) {
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && previousWasSeparator) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previousWasSeparator = separator;
    last = item;
  }
  // A trailing separator survives the loop, since only a separator after it would remove it, so it
  // is removed here.
  if (last && webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
}

}  // namespace

bool keepOnlyInPlaceEntries(WebKitContextMenu* menu) {
  // Separators are skipped here and cleaned up afterwards; a submenu item is kept or removed by
  // what is left in its submenu, not by its own action.
  for (auto* item : itemsOf(menu)) {
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      if (!keepOnlyInPlaceEntries(submenu)) webkit_context_menu_remove(menu, item);
      continue;
    }
    if (!actsInPlace(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  removeStraySeparators(menu);
  // An empty menu after filtering tells the caller there is nothing to show.
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace tavrin::gtk
