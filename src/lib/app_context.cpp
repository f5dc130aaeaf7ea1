/*
 * Assembles what the host needs before it opens its window. defaultAppConfig fills in the settings
 * fixed at build time. buildAppContext joins them with a page-file table and an optional icon, and
 * refuses to go on without a decodable /index.html or with an icon whose dimensions or pixel
 * buffer do not agree. The parameterless overload passes it the program's own table and a square
 * icon of kWindowIconSize. runOnStartupThread runs any such builder on a joined pthread with a
 * chosen stack size, so thread failures and exceptions alike reach the caller as an Error.
 */
#include "lib/app_context.h"

#include "lib/app_info.h"
#include "lib/window_icon.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace tavrin {

AppConfig defaultAppConfig() {
  AppConfig config;
  config.productName = std::string(kProductName);
  config.version = std::string(kVersion);
  config.applicationId = std::string(kApplicationId);
  config.origin = PageOrigin(std::string(kPageScheme), std::string(kPageHost));
  config.startUrl = config.origin.url(kStartPath);
  config.window = WindowConfig{std::string(kMainWindowLabel), std::string(kProductName),
                               kWindowWidth, kWindowHeight};
  config.window.backgroundRgb = kWindowBackgroundRgb;
  return config;
}

Result<AppContext> buildAppContext(std::span<const EmbeddedAsset> assets,
                                   std::optional<WindowIcon> icon) {
  AppContext context{defaultAppConfig(), assets, std::move(icon)};

  // Every request falls back to the page document, so without it the window would stay blank.
  const EmbeddedAsset* page = findAsset(assets, "/index.html");
  if (!page) return Error{"the embedded page files hold no /index.html"};
  // The decompressed bytes are thrown away; this only proves that the stream decodes to its
  // recorded size.
  if (!decompressAsset(*page)) return Error{"the embedded /index.html cannot be decompressed"};

  if (context.icon) {
    const auto& i = *context.icon;
    // Both sides are widened to size_t before multiplying so that a large icon cannot overflow
    // int; a 32 x 32 icon must hold exactly 32 * 32 * 4 = 4096 bytes.
    if (i.width <= 0 || i.height <= 0 ||
        i.rgba.size() !=
            static_cast<std::size_t>(i.width) * static_cast<std::size_t>(i.height) * 4) {
      return Error{"the window icon is not " + std::to_string(i.width) + " x " +
                   std::to_string(i.height) + " RGBA pixels"};
    }
  }
  return context;
}

Result<AppContext> buildAppContext() {
  const auto rgba = windowIconRgba();
  return buildAppContext(embeddedAssets(),
                         WindowIcon{kWindowIconSize, kWindowIconSize, {rgba.begin(), rgba.end()}});
}

namespace {

struct StartupJob {
  const std::function<Result<AppContext>()>* work;
  std::optional<Result<AppContext>> result;
};

void* runStartupJob(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  // Every path below emplaces a result, including both catch branches, so after a successful join
  // the caller can read job.result without checking it.
  try {
    job->result.emplace((*job->work)());
  } catch (const std::exception& e) {
    job->result.emplace(Error{std::string("building the application context threw: ") + e.what()});
  } catch (...) {
    job->result.emplace(Error{"building the application context threw an unknown exception"});
  }
  return nullptr;
}

Error threadError(const char* what, int code) {
  return Error{std::string(what) + ": " + std::strerror(code)};
}

}  // namespace

Result<AppContext> runOnStartupThread(const std::function<Result<AppContext>()>& work,
                                      std::size_t stackSize) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return threadError("cannot prepare the start-up thread", rc);
  }
  // With the default kStartupStackSize the stack is 8 << 20 = 8388608 bytes.
  if (int rc = pthread_attr_setstacksize(&attr, stackSize); rc != 0) {
    pthread_attr_destroy(&attr);
    return threadError("cannot give the start-up thread its stack", rc);
  }
  // The job lives in this stack frame, and the thread receives a pointer to it.
  StartupJob job{&work, std::nullopt};
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, runStartupJob, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) return threadError("cannot start the start-up thread", created);
  if (int rc = pthread_join(thread, nullptr); rc != 0) {
    return threadError("cannot wait for the start-up thread", rc);
  }
  return std::move(*job.result);
}

}  // namespace tavrin
