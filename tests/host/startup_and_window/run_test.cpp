// The run function over a window host of the test's own: what reaches the host, and which
// exit status and message each outcome gives.
#include "lib/run.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <string>

namespace tavrin {
namespace {

// Test double for WindowHost: it counts the calls that reach openImpl and runImpl, keeps a copy of
// the options of the last open, and returns whichever status a test has set. The guard test
// further down shows that the base class's open and run decide on order and on a missing handler
// before these hooks are ever called.
class RecordingHost final : public WindowHost {
 public:
  // A test sets one of these to an Error to make that step fail. Both start as success, so an
  // untouched host opens and runs cleanly.
  Status openResult = Status::success();
  Status runResult = Status::success();
  int opens = 0;
  int runs = 0;
  // Copied in openImpl so the options test can inspect exactly what run handed to the host.
  HostOptions options;

 protected:
  Status openImpl(const HostOptions& o) override {
    ++opens;
    options = o;
    return openResult;
  }
  Status runImpl() override {
    ++runs;
    return runResult;
  }
};

// The real context builder, passed wherever run expects a factory that yields a
// Result<AppContext>.
Result<AppContext> goodContext() {
  return buildAppContext();
}

TEST(Run, ClosingTheWindowEndsWithZeroAndNoMessage) {
  RecordingHost host;
  std::ostringstream errors;
  EXPECT_EQ(run(Arguments{}, goodContext, host, errors), kExitClosed);
  EXPECT_EQ(host.opens, 1);
  EXPECT_EQ(host.runs, 1);
  EXPECT_EQ(errors.str(), "");
}

// One case per point where run can fail. The expected counts show that run stops at the first
// failure: a failed context never opens the host, and a failed open never runs it. All three give
// the same exit status and the same message form.
TEST(Run, EveryFatalFailureEndsWith101AndSaysRunningFailedWithItsCause) {
  struct Case {
    const char* name;
    bool contextFails;
    bool openFails;
    bool runFails;
    const char* cause;
    int expectedOpens;
    int expectedRuns;
  };
  const Case cases[] = {
      {"context", true, false, false, "no page in the table", 0, 0},
      {"open", false, true, false, "cannot open a display", 1, 0},
      {"run", false, false, true, "the event loop broke", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    // An Error assigned to a Status turns that step into a failure carrying the cause text.
    if (c.openFails) host.openResult = Error{c.cause};
    if (c.runFails) host.runResult = Error{c.cause};
    const auto context = [&]() -> Result<AppContext> {
      if (c.contextFails) return Error{c.cause};
      return goodContext();
    };
    std::ostringstream errors;
    EXPECT_EQ(run(Arguments{}, context, host, errors), kExitFatal);
    // The whole stderr text is fixed: the prefix, the cause unchanged, then one newline.
    EXPECT_EQ(errors.str(), std::string("Running the application failed: ") + c.cause + "\n");
    EXPECT_EQ(host.opens, c.expectedOpens);
    EXPECT_EQ(host.runs, c.expectedRuns);
  }
}

TEST(Run, AContextThatThrowsIsAFatalFailureNotACrash) {
  RecordingHost host;
  std::ostringstream errors;
  // The factory throws instead of returning an Error. run must catch the exception, report its
  // what() text under the same prefix, and never open the host.
  const auto throwing = []() -> Result<AppContext> { throw std::runtime_error("out of luck"); };
  EXPECT_EQ(run(Arguments{}, throwing, host, errors), kExitFatal);
  EXPECT_NE(errors.str().find("Running the application failed: "), std::string::npos);
  EXPECT_NE(errors.str().find("out of luck"), std::string::npos);
  EXPECT_EQ(host.opens, 0);
}

TEST(Run, TheHostGetsTheFixedWindowTheOriginAndAHandlerThatServesThePage) {
  RecordingHost host;
  std::ostringstream errors;
  ASSERT_EQ(run(Arguments{.automation = true}, goodContext, host, errors), kExitClosed);
  const auto& o = host.options;
  EXPECT_EQ(o.app.window.label, "main");
  EXPECT_EQ(o.app.window.title, "Tavrin Kelmire");
  EXPECT_EQ(o.app.window.width, 800);
  EXPECT_EQ(o.app.window.height, 600);
  EXPECT_TRUE(o.app.window.resizable);
  EXPECT_TRUE(o.app.window.decorated);
  EXPECT_FALSE(o.app.window.centred);
  EXPECT_EQ(o.app.applicationId, "com.tavrinkelmire.Vault");
  EXPECT_EQ(o.app.origin.scheme(), "tavrin");
  EXPECT_EQ(o.app.origin.text(), "tavrin://app.localhost");
  EXPECT_EQ(o.app.origin.host(), "app.localhost");
  EXPECT_EQ(o.app.startUrl, "tavrin://app.localhost/index.html");
  EXPECT_TRUE(o.automation);
  // Automation mode turns off single-instance. Compare the next test, where a plain start turns it
  // on.
  EXPECT_FALSE(o.singleInstance) << "a WebDriver's program opens the window it drives";
  ASSERT_TRUE(o.icon.has_value());
  // A 32 by 32 icon at 4 bytes per RGBA pixel gives 4096 bytes.
  EXPECT_EQ(o.icon->rgba.size(), 32u * 32u * 4u);
  ASSERT_TRUE(o.servePage);
  const auto page = o.servePage("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mediaType, "text/html");
  EXPECT_NE(std::string(page.body.begin(), page.body.end()).find("id=\"root\""), std::string::npos);
}

TEST(Run, AStartFromTheDesktopIsTheOneProgramOfTheSession) {
  RecordingHost host;
  std::ostringstream errors;
  ASSERT_EQ(run(Arguments{}, goodContext, host, errors), kExitClosed);
  EXPECT_TRUE(host.options.singleInstance);
  EXPECT_FALSE(host.options.automation);
}

// Calls the host's public open and run directly rather than through run, to check the base class's
// own guards.
TEST(Run, AHostCannotRunBeforeItOpensNorOpenTwice) {
  RecordingHost host;
  EXPECT_FALSE(host.run().ok());
  EXPECT_EQ(host.runs, 0);
  HostOptions options;
  // A default HostOptions has no servePage, so the open is refused without counting as an open.
  EXPECT_FALSE(host.open(options).ok()) << "no request handler";
  options.servePage = [](std::string_view) { return AssetResponse{}; };
  EXPECT_TRUE(host.open(options).ok());
  EXPECT_FALSE(host.open(options).ok());
  EXPECT_EQ(host.opens, 1);
}

// Only an exact "--automation" counts, at any position. "--automation=yes" and "-automation" do
// not, and other words such as a file URL are ignored.
TEST(Arguments, OnlyTheAutomationSwitchMeansAnything) {
  struct Case {
    std::vector<const char*> argv;
    bool automation;
  };
  const Case cases[] = {
      {{"tavrin-kelmire"}, false},
      {{"tavrin-kelmire", "--automation"}, true},
      {{"tavrin-kelmire", "file:///home/u/report.pdf", "--automation"}, true},
      {{"tavrin-kelmire", "--automation=yes"}, false},
      {{"tavrin-kelmire", "-automation", "--help"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseArguments(static_cast<int>(c.argv.size()), c.argv.data()).automation,
              c.automation)
        << c.argv.back();
  }
}

// pthread_getattr_np is the glibc call that reads the attributes of the thread that is running, so
// the stack size is measured from inside the factory.
TEST(StartupThread, TheContextIsBuiltOnAnotherThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  std::size_t stack = 0;
  bool otherThread = false;
  auto result = runOnStartupThread([&]() -> Result<AppContext> {
    otherThread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return goodContext();
  });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_TRUE(otherThread);
  // At least, not equal, because the thread library may round a requested stack size up.
  EXPECT_GE(stack, kStartupStackSize);
  EXPECT_EQ(kStartupStackSize, 8u * 1024u * 1024u);
}

// A stack of 2^60 bytes cannot be given, so creating the thread fails. The factory never runs, and
// the failure comes back as an Error value that names the start-up thread.
TEST(StartupThread, AThreadThatCannotBeMadeIsAnErrorValue) {
  bool ran = false;
  auto result = runOnStartupThread(
      [&]() -> Result<AppContext> {
        ran = true;
        return goodContext();
      },
      std::size_t{1} << 60);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(result.error().message.find("start-up thread"), std::string::npos)
      << result.error().message;
}

}  // namespace
}  // namespace tavrin
