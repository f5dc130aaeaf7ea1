#include "archive/passcode_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::archive {
namespace {

// The terminal as it was before echo was turned off; restored on the way out, and by a signal
// that ends the program meanwhile, so an interrupted prompt never leaves a silent terminal.
termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;

void restoreTerminal() {
  if (echoIsOff) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoIsOff = 0;
  }
}

void onSignal(int signal) {
  restoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Reads bytes up to the first line feed, one at a time, so nothing after the line is taken.
// `tooLong` is set, and the line dropped, when it is longer than any passcode.
std::optional<SecretBytes> readLine(bool& tooLong) {
  SecretBytes line;
  bool readAny = false;
  for (;;) {
    if (line.size() > kMaxPasscodeBytes) {
      tooLong = true;
      return std::nullopt;
    }
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    readAny = true;
    if (byte == '\n') break;
    line.push_back(byte);
  }
  if (!readAny) return std::nullopt;
  return line;
}

std::optional<SecretBytes> readPasscodeLine(std::string_view prompt, bool& tooLong) {
  if (!isatty(STDIN_FILENO)) return readLine(tooLong);

  (void)!write(STDERR_FILENO, prompt.data(), prompt.size());
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return readLine(tooLong);
  termios silent = savedTerminal;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, onSignal);
  echoIsOff = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);

  auto line = readLine(tooLong);
  restoreTerminal();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
  (void)!write(STDERR_FILENO, "\n", 1);
  return line;
}

}  // namespace

std::optional<SecretBytes> readPasscode(std::string_view prompt) {
  bool tooLong = false;
  auto line = readPasscodeLine(prompt, tooLong);
  if (tooLong) throw PasscodeTooLong{};
  return line;
}

}  // namespace tavrin::archive
