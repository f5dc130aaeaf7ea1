/*
 * Turns the command line into Arguments, builds the application context on the start-up thread,
 * derives the window host's options from that context, then opens and runs the host. Each step
 * returns a Result or Status, and the first failure goes through fail, which ends the program with
 * kExitFatal. Only a run that ends without any failure gives kExitClosed.
 */
#include "lib/run.h"

#include "lib/host/clipboard_guard.h"
#include "lib/resolve_asset.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace tavrin {
namespace {

// Every failing step in run ends here, so each fatal failure is one line on `errors` and the same
// exit code.
int fail(std::ostream& errors, const Error& error) {
  errors << "Running the application failed: " << error.message << std::endl;
  return kExitFatal;
}

HostOptions hostOptionsFor(const AppContext& context, const Arguments& arguments) {
  const auto& config = context.config;
  HostOptions options;
  options.app = config;
  options.icon = context.icon;
  // The table and origin are captured by value, so the page server keeps no reference to the
  // context it was built from.
  options.servePage = [table = context.assets, origin = config.origin](std::string_view path) {
    return resolveAsset(table, origin, path);
  };
  // When this variable is set, its text replaces the default clipboard clear delay;
  // clipboardClearDelay decides what the text means.
  if (const char* fixed = std::getenv("TAVRIN_CLIPBOARD_CLEAR_SECONDS")) {
    options.clipboardClearDelay = clipboardClearDelay(fixed);
  }
  options.automation = arguments.automation;
  // A program a WebDriver starts opens the window it drives beside a user's program; only the
  // profile's lock, which every start takes, stops it, where that program has the same profile.
  options.singleInstance = !arguments.automation;
  return options;
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    // Only an exact "--automation" counts. Counting starts at 1, which skips the program's name.
    if (std::string_view(argv[i]) == "--automation") arguments.automation = true;
  }
  return arguments;
}

int run(const Arguments& arguments, const std::function<Result<AppContext>()>& buildContext,
        WindowHost& host, std::ostream& errors) {
  auto context = runOnStartupThread(buildContext);
  if (!context) return fail(errors, context.error());
  if (auto opened = host.open(hostOptionsFor(context.value(), arguments)); !opened) {
    return fail(errors, opened.error());
  }
  // A failure while the window runs is fatal too. A normal return means the window closed.
  if (auto ran = host.run(); !ran) return fail(errors, ran.error());
  return kExitClosed;
}

int run(int argc, char** argv) {
  auto host = makePlatformWindowHost();
  return run(
      parseArguments(argc, argv), [] { return buildAppContext(); }, *host, std::cerr);
}

}  // namespace tavrin
