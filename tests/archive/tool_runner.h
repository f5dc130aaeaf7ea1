// Runs tavrin-kelmire-archive as a user runs it, for the tests that watch what it prints, what
// it writes and how it exits.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::archive {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
};

// How the tool is run besides its arguments and input.
struct RunOptions {
  // where standard output goes; its own file when empty
  std::string stdoutPath;
  // the most private memory the tool may take (RLIMIT_DATA), no limit when 0
  std::size_t memoryLimit = 0;
  std::chrono::seconds timeout{120};
};

// Runs the tool with `input` as its standard input (a file, so not a terminal), its output
// gathered through files in `scratch`.
inline Outcome runTool(const std::vector<std::string>& args, const std::string& input,
                       const fs::path& scratch, const RunOptions& options = {}) {
  const fs::path in = scratch / ".stdin", out = scratch / ".stdout", err = scratch / ".stderr";
  writeFile(in, input);
  writeFile(out, "");
  const std::string outPath = options.stdoutPath.empty() ? out.string() : options.stdoutPath;
  std::vector<std::string> full{TAVRIN_ARCHIVE_TOOL};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : full) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Outcome outcome;
  const pid_t pid = fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    const int input = open(in.c_str(), O_RDONLY);
    const int output = open(outPath.c_str(), O_WRONLY);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || error < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(error, 2);
    if (options.memoryLimit) {
      const rlimit limit{options.memoryLimit, options.memoryLimit};
      setrlimit(RLIMIT_DATA, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10'000);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readFile(out);
  outcome.err = readFile(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

}  // namespace tavrin::archive
