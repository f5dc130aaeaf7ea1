// The seam between the program and the platform's window system and web view. The program
// says what it wants (one window, one web view, one origin answered from memory); a backend
// per platform does it. The GTK/WebKitGTK backend lives in host/gtk/.
#pragma once

#include "lib/app_context.h"
#include "lib/resolve_asset.h"
#include "lib/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrin {

// Answers a request for a path (with its query, still percent-encoded) of the page's origin.
using PageRequestHandler = std::function<AssetResponse(std::string_view path)>;

struct HostOptions {
  // The product's names, the page's origin and start address, the window's configuration.
  AppConfig app;
  std::optional<WindowIcon> icon;
  PageRequestHandler servePage;
  // How long a value copied from the page stays on the system clipboard, when it is not the
  // user's setting (lock_settings.h): a fixed delay for tests that cannot wait.
  std::optional<std::chrono::steady_clock::duration> clipboardClearDelay;
  // Remote control by a WebDriver; only for tests, never on by default.
  bool automation = false;
  // A second start raises the running program's window instead of opening its own.
  bool singleInstance = false;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Creates the window and its web view and starts loading the start page.
  Status open(const HostOptions& options);
  // Runs the event loop until the window is closed.
  Status run();

 protected:
  WindowHost() = default;
  virtual Status openImpl(const HostOptions& options) = 0;
  virtual Status runImpl() = 0;

 private:
  bool opened_ = false;
};

// The backend of the platform this program was built for.
std::unique_ptr<WindowHost> makePlatformWindowHost();

}  // namespace tavrin
