// What the host knows before it opens its window: the fixed configuration, the embedded
// page files and the window icon. Built once, on a start-up thread, before anything is shown.
#pragma once

#include "lib/asset_table.h"
#include "lib/page_origin.h"
#include "lib/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  bool resizable = true;
  bool decorated = true;
  bool centred = false;
  unsigned backgroundRgb = 0x000000;  // shown until the page paints its first frame
};

struct AppConfig {
  std::string productName;
  std::string version;        // "major.minor.micro"
  std::string applicationId;  // names the profile folder; must never change
  PageOrigin origin;          // tavrin://app.localhost
  std::string startUrl;
  WindowConfig window;
};

// Straight RGBA rows, top row first.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  std::span<const EmbeddedAsset> assets;
  std::optional<WindowIcon> icon;
};

// The configuration fixed at build time.
AppConfig defaultAppConfig();

// Checks what the host cannot run without: a page to show, a sane window, an icon of the
// right size. `assets` is the embedded table in the program; tests pass their own.
Result<AppContext> buildAppContext(std::span<const EmbeddedAsset> assets,
                                   std::optional<WindowIcon> icon);

// The program's context from its own embedded table and icon.
Result<AppContext> buildAppContext();

inline constexpr std::size_t kStartupStackSize = std::size_t{8} << 20;

// Runs `work` on a thread of its own with a stack of `stackSize` bytes and waits for it.
// An error when the thread cannot be started; `work`'s own result otherwise.
Result<AppContext> runOnStartupThread(const std::function<Result<AppContext>()>& work,
                                      std::size_t stackSize = kStartupStackSize);

}  // namespace tavrin
