// The web view's context menu: what stays and what goes.
#include "lib/host/gtk/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::gtk {
namespace {

using Action = WebKitContextMenuAction;
// NO_ACTION stands for a separator in these action lists, both when building a menu and when
// reading one back.
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

WebKitContextMenu* menuOf(const std::vector<Action>& actions) {
  // Each call returns a new menu the caller must unref.
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : actions) {
    webkit_context_menu_append(menu, action == kSeparator
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

std::vector<Action> actionsOf(WebKitContextMenu* menu) {
  std::vector<Action> actions;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    // A separator is read back as kSeparator, any other item as its stock action, so offered and
    // kept lists compare directly.
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? kSeparator
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

// Each case builds the menu WebKit might offer in one place, filters it in place and compares what
// remains; the return value is true exactly when something is left.
TEST(ContextMenu, EntriesThatLeaveThePageGoAndEditingEntriesStay) {
  struct Case {
    const char* name;
    std::vector<Action> offered;
    std::vector<Action> kept;
  };
  // Opening, downloading and navigating entries go while copying, editing and playing entries
  // stay; in the text-field case nothing is removed, so the kept list equals the offered one.
  const std::vector<Case> cases = {
      {"on a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"on the page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"in a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
      {"on an image and its link, separators left stray",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, kSeparator, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"on a video",
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN},
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
        WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = menuOf(c.offered);
    EXPECT_EQ(keepOnlyInPlaceEntries(menu), !c.kept.empty());
    EXPECT_EQ(actionsOf(menu), c.kept);
    // Unreffing the top menu releases it after each case.
    g_object_unref(menu);
  }
}

TEST(ContextMenu, SubmenusAreFilteredAndDroppedWhenNothingIsLeftInThem) {
  // Copy stays at position 0, so the one submenu that survives ends up at position 1.
  WebKitContextMenu* menu = menuOf({WEBKIT_CONTEXT_MENU_ACTION_COPY});
  // Bold stays and the link entry goes, so this submenu survives with one entry.
  webkit_context_menu_append(
      menu,
      webkit_context_menu_item_new_with_submenu(
          "Font", menuOf({WEBKIT_CONTEXT_MENU_ACTION_BOLD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK})));
  // Both entries here leave the page, so the emptied submenu item is removed from the top menu.
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_with_submenu(
                "Elsewhere", menuOf({WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                     WEBKIT_CONTEXT_MENU_ACTION_RELOAD})));
  ASSERT_TRUE(keepOnlyInPlaceEntries(menu));
  // Two items remain: Copy and the filtered Font submenu.
  ASSERT_EQ(webkit_context_menu_get_n_items(menu), 2u);
  auto* font = webkit_context_menu_get_item_at_position(menu, 1);
  ASSERT_NE(webkit_context_menu_item_get_submenu(font), nullptr);
  EXPECT_EQ(actionsOf(webkit_context_menu_item_get_submenu(font)),
            std::vector<Action>{WEBKIT_CONTEXT_MENU_ACTION_BOLD});
  g_object_unref(menu);
}

}  // namespace
}  // namespace tavrin::gtk
