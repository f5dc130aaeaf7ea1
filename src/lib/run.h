// Start-up and the run function: build the context, open the window, run until it closes.
#pragma once

#include "lib/app_context.h"
#include "lib/host/window_host.h"

#include <functional>
#include <iosfwd>

namespace tavrin {

inline constexpr int kExitClosed = 0;
inline constexpr int kExitFatal = 101;

struct Arguments {
  // Set by "--automation", which a WebDriver passes when it starts the program for tests.
  bool automation = false;
};

// The program takes no options of its own; "--automation" is the one switch it knows, and
// anything else (the desktop may pass a file or a URL) is ignored.
Arguments parseArguments(int argc, const char* const* argv);

// The whole program on the platform's own window host.
int run(int argc, char** argv);

// Builds the context with `buildContext` on the start-up thread, then opens and runs `host`.
// A failure anywhere is written to `errors` as "Running the application failed: <cause>"
// and gives kExitFatal; closing the window gives kExitClosed.
int run(const Arguments& arguments, const std::function<Result<AppContext>()>& buildContext,
        WindowHost& host, std::ostream& errors);

}  // namespace tavrin
