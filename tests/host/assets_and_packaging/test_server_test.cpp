// The loopback server that the browser tests and benchmarks load the page from: it must
// answer exactly as the program does, announce itself once, stay on loopback and stop cleanly.
#include "lib/app_info.h"
#include "lib/asset_table.h"
#include "lib/resolve_asset.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// One running server process, with its announced line read from its standard output.
class ServerProcess {
 public:
  // The server path comes first and a null pointer ends the array, as exec-style argv requires.
  // args is taken by value, so the pointers into its strings only need to last through the spawn
  // call. G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this class's own waitpid calls.
  explicit ServerProcess(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>(TAVRIN_TEST_SERVER)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, nullptr, &out_, &err_, &error)) {
      ADD_FAILURE() << "cannot start the server: " << error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~ServerProcess() {
    // Kills only a process whose status was not yet collected. The blocking waitpid then reaps it
    // so no zombie is left behind.
    if (pid_ > 0 && !exitStatus_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Everything the process printed on `fd` until a newline, the end or the time-out.
  static std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The poll wait is recomputed from the time left and kept at 1 ms or more, so a remainder
      // that rounds to 0 still waits instead of returning at once.
      if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) break;
      char c;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  std::string firstLine() { return readLine(out_, 15s); }
  std::string errorOutput() { return readLine(err_, 15s); }

  // The exit status, or nullopt if the process is still running after the time-out.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s) {
    // The status is cached so that later calls, and the destructor, know the child is already
    // reaped.
    if (exitStatus_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // A process killed by a signal is reported as 128 plus the signal number; for example,
        // SIGKILL (9) gives 137.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  void signal(int sig) { kill(pid_, sig); }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> exitStatus_;
};

// A header the reply lacked is left as an empty string.
struct Reply {
  unsigned status = 0;
  std::string contentType;
  std::string allowOrigin;
  std::string policy;
  std::string allow;
  std::vector<std::uint8_t> body;
};

// Each call uses its own session, so no connection is reused between requests. If sending fails,
// the failure is recorded and the body stays empty, but the status and headers are still read from
// the message.
Reply request(const std::string& base, const char* method, const std::string& path) {
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new(method, (base + path).c_str());
  Reply reply;
  if (!message) {
    ADD_FAILURE() << "not a valid address: " << base + path;
    g_object_unref(session);
    return reply;
  }
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
  if (!body) {
    ADD_FAILURE() << method << " " << path << ": " << error->message;
    g_error_free(error);
  } else {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body, &size));
    reply.body.assign(data, data + size);
    g_bytes_unref(body);
  }
  reply.status = soup_message_get_status(message);
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  auto header = [&](const char* name) {
    const char* value = soup_message_headers_get_one(headers, name);
    return std::string(value ? value : "");
  };
  reply.contentType = header("Content-Type");
  reply.allowOrigin = header("Access-Control-Allow-Origin");
  reply.policy = header("Content-Security-Policy");
  reply.allow = header("Allow");
  g_object_unref(message);
  g_object_unref(session);
  return reply;
}

// Unlike its neighbour test file, a decompression failure here silently gives an empty vector.
std::vector<std::uint8_t> fileBytes(std::string_view key) {
  const auto* asset = findAsset(embeddedAssets(), key);
  if (!asset) {
    ADD_FAILURE() << key << " is not in the table";
    return {};
  }
  return decompressAsset(*asset).value_or(std::vector<std::uint8_t>{});
}

// Takes the first stylesheet whose name has a hyphen. withFirstHyphenAs depends on that hyphen,
// and so does the fallback name.
std::string stylesheetKey() {
  for (const auto& asset : embeddedAssets()) {
    if (asset.key.starts_with("/assets/") && asset.key.ends_with(".css") &&
        asset.key.find('-') != std::string_view::npos) {
      return std::string(asset.key);
    }
  }
  ADD_FAILURE() << "the table holds no stylesheet with a hyphen in its name";
  return "/assets/missing-style.css";
}

std::string withFirstHyphenAs(std::string path, const char* escape) {
  // The path must contain a hyphen: with none, find returns npos and replace throws
  // std::out_of_range. "/assets/" has none, so the replaced hyphen lies in the file name.
  path.replace(path.find('-'), 1, escape);
  return path;
}

// Each test gets a fresh server. The member initialiser starts it before SetUp, SetUp reads the
// port the server chose, and TearDown requires it to exit with status 0 within ten seconds of
// SIGTERM.
class TestServer : public testing::Test {
 protected:
  void SetUp() override {
    const auto line = server_.firstLine();
    std::smatch match;
    // regex_match must match the whole first line, so any extra text before or after the address
    // fails.
    ASSERT_TRUE(
        std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))")))
        << line;
    port_ = std::stoi(match[1]);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  void TearDown() override {
    server_.signal(SIGTERM);
    const auto status = server_.waitForExit();
    ASSERT_TRUE(status.has_value()) << "the server did not stop on SIGTERM";
    EXPECT_EQ(*status, 0);
  }

  // Port 0 lets the system choose a free port, which the server then announces.
  ServerProcess server_{{"--port", "0"}};
  int port_ = 0;
  std::string base_;
};

TEST_F(TestServer, AnswersLikeTheProgramDoes) {
  struct Case {
    std::string path;
    std::string servedKey;
    const char* contentType;
  };
  const auto css = stylesheetKey();
  // In the last case the path still ends in ".css", which is why index.html is expected with type
  // text/css.
  const std::vector<Case> cases{
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {css + "?v=3", css, "text/css"},
      {withFirstHyphenAs(css, "%2D"), css, "text/css"},
      {"/vaults/archive/", "/index.html", "text/html"},
      // decoded once, as the program does: "%252D" is the text "%2D", which names no file
      {withFirstHyphenAs(css, "%252D"), "/index.html", "text/css"},
  };
  for (const auto& c : cases) {
    const auto reply = request(base_, "GET", c.path);
    EXPECT_EQ(reply.status, 200u) << c.path;
    EXPECT_EQ(reply.contentType, c.contentType) << c.path;
    EXPECT_EQ(reply.allowOrigin, "tavrin://app.localhost") << c.path;
    EXPECT_EQ(reply.policy, kContentSecurityPolicy) << c.path;
    EXPECT_TRUE(reply.body == fileBytes(c.servedKey))
        << c.path << " was not answered with " << c.servedKey;
  }
}

TEST_F(TestServer, HeadHasNoBodyAndOtherMethodsAreRefused) {
  const auto head = request(base_, "HEAD", "/");
  // HEAD keeps the status and content type of a GET but must carry no body.
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.contentType, "text/html");
  EXPECT_TRUE(head.body.empty());

  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const auto reply = request(base_, method, "/index.html");
    EXPECT_EQ(reply.status, 405u) << method;
    // Every other method listed is refused with 405, and the Allow header names the two accepted
    // methods.
    EXPECT_EQ(reply.allow, "GET, HEAD") << method;
  }
}

// /proc/net/tcp lists listening sockets as "0100007F:PORT" for 127.0.0.1 in host byte order.
std::vector<std::string> listeningAddresses(const char* table, int port) {
  std::ifstream in(table);
  std::vector<std::string> found;
  std::string line;
  // Skips the column heading line.
  std::getline(in, line);
  char portHex[8];
  // The port is written as four upper-case hex digits, as the table prints it; for example, 8080
  // gives "1F90".
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.rfind(':');
    // "0A" is the kernel's state code for a listening socket. Only the local address part is kept.
    if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex) {
      found.push_back(local.substr(0, colon));
    }
  }
  return found;
}

TEST_F(TestServer, ListensOnLoopbackOnly) {
  // Exactly one IPv4 listener on loopback and none in tcp6, so a wildcard or IPv6 listener on this
  // port fails the test.
  EXPECT_EQ(listeningAddresses("/proc/net/tcp", port_), std::vector<std::string>{"0100007F"});
  EXPECT_TRUE(listeningAddresses("/proc/net/tcp6", port_).empty());
}

TEST_F(TestServer, RefusesASecondServerOnTheSamePort) {
  // Binding the same port as the fixture's server must make this second process exit with status 1
  // and name the address on standard error.
  ServerProcess second({"--port", std::to_string(port_)});
  const auto status = second.waitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(second.errorOutput().find("cannot listen on 127.0.0.1:" + std::to_string(port_)),
            std::string::npos);
  // the first one is unharmed
  EXPECT_EQ(request(base_, "GET", "/").status, 200u);
}

TEST(TestServerProcess, StopsWithStatusZeroOnInterrupt) {
  // Uses the "--port=0" form, unlike the fixture's two-argument form.
  ServerProcess server({"--port=0"});
  ASSERT_NE(server.firstLine().find("listening on http://127.0.0.1:"), std::string::npos);
  server.signal(SIGINT);
  const auto status = server.waitForExit();
  ASSERT_TRUE(status.has_value()) << "the server did not stop on SIGINT";
  EXPECT_EQ(*status, 0);
}

TEST(TestServerProcess, RejectsBadArgumentsWithUsage) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--port"},
                                             {"--port", "http"},
                                             {"--port", "65536"},
                                             {"--port", "-1"},
                                             {"--port=8o80"},
                                             {"--verbose"}}) {
    ServerProcess server(args);
    // Each set of arguments must end the process with status 2, give a message prefixed with the
    // program name on standard error, and print nothing on standard output.
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value()) << args.front();
    EXPECT_EQ(*status, 2) << args.back();
    EXPECT_NE(server.errorOutput().find("tavrin-test-server:"), std::string::npos) << args.back();
    EXPECT_EQ(server.firstLine(), "") << args.back();
  }
}

}  // namespace
}  // namespace tavrin
