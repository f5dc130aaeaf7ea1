// tavrin-kelmire-archive: checks a vault's sealed backup archive, lists its items and extracts
// them, without the program. Exit status: 0 verified, 1 refused (wrong passcode, damaged,
// not an archive, unsupported version), 2 usage or a file that cannot be read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/extract_names.h"
#include "archive/passcode_input.h"
#include "archive/vault_archive.h"

namespace {

using namespace tavrin::archive;

constexpr int kVerified = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr std::string_view kProgram = "tavrin-kelmire-archive";

constexpr std::string_view kUsageText =
    "usage: tavrin-kelmire-archive verify FILE\n"
    "       tavrin-kelmire-archive list FILE\n"
    "       tavrin-kelmire-archive extract FILE --out DIR [ID...]\n"
    "The vault's passcode is read from the terminal, or as the first line of standard input.\n";

// A failure that ends the program with its exit status after one line on standard error.
struct Stop {
  int status;
  std::string message;
  bool showUsage = false;
};

[[noreturn]] void usageError(const std::string& message) {
  throw Stop{kUsage, message, true};
}

// Item names and vault names come from the archive: control characters and backslashes are
// written as escapes, so nothing in them can steer the terminal or split a listed line.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

struct Command {
  std::string name;
  std::string file;
  std::optional<std::string> outDir;
  std::vector<std::string> ids;
};

Command parseArguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) usageError("no command given");
  Command command;
  command.name = args[0];
  if (command.name != "verify" && command.name != "list" && command.name != "extract")
    usageError("unknown command \"" + printable(command.name) + "\"");

  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && command.name == "extract" && arg == "--out") {
      if (i + 1 >= args.size()) usageError("--out needs a folder");
      if (command.outDir) usageError("--out given twice");
      command.outDir = args[++i];
    } else if (!optionsEnded && command.name == "extract" && arg.starts_with("--out=")) {
      if (command.outDir) usageError("--out given twice");
      command.outDir = arg.substr(6);
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      usageError("unknown option \"" + printable(arg) + "\"");
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) usageError(command.name + " needs a FILE");
  command.file = operands[0];
  if (command.name == "extract") {
    if (!command.outDir || command.outDir->empty()) usageError("extract needs --out DIR");
    command.ids.assign(operands.begin() + 1, operands.end());
  } else if (operands.size() > 1) {
    usageError(command.name + " takes one FILE");
  }
  return command;
}

// Read straight into one buffer of the file's size: the archive is held once, not copied.
std::string readWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    throw Stop{kUsage, "cannot read " + printable(path)};
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      throw Stop{kUsage, "cannot read " + printable(path) + ": " + std::strerror(errno)};
    }
    if (got == 0) break;  // the file shrank while being read: what was there is judged
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(done);
  return text;
}

// Shown on a terminal only: a large vault takes a while, and a pipe wants no carriage returns.
ProgressReport terminalProgress() {
  if (!isatty(STDERR_FILENO)) return {};
  return [](std::size_t verified, std::size_t total) {
    std::fprintf(stderr, "\rVerifying %zu of %zu items", verified, total);
    if (verified == total) std::fprintf(stderr, "\r\033[K");
  };
}

VerifiedArchive openArchive(const Command& command) {
  std::string text = readWholeFile(command.file);
  // the header is checked before a passcode is asked for: a stray file gets no prompt
  readArchiveHeader(text);
  const auto passcode = readPasscode("Passcode for " + printable(command.file) + ": ");
  if (!passcode) throw Stop{kUsage, "no passcode given on standard input"};
  return VerifiedArchive::verify(std::move(text), passcode->view(), terminalProgress());
}

void printVerified(const VerifiedArchive& archive) {
  std::cout << "vault: " << printable(archive.vaultName()) << "\n"
            << "items: " << archive.items().size() << "\n"
            << "OK\n";
}

void printList(const VerifiedArchive& archive) {
  for (const auto& item : archive.items()) {
    std::cout << printable(item.id) << '\t' << item.category << '\t' << printable(item.name) << '\t'
              << item.size << '\t' << printable(item.createdAt) << '\n';
  }
}

int openOutputFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw Stop{kUsage, "cannot create " + printable(path) + ": " + std::strerror(errno)};
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw Stop{kUsage, "cannot open folder " + printable(path) + ": " + std::strerror(errno)};
  return fd;
}

bool writeAll(int fd, const SecretBytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::vector<const ArchiveItem*> chosenItems(const VerifiedArchive& archive,
                                            const std::vector<std::string>& ids) {
  std::vector<const ArchiveItem*> chosen;
  if (ids.empty()) {
    for (const auto& item : archive.items()) chosen.push_back(&item);
    return chosen;
  }
  const std::set<std::string> wanted(ids.begin(), ids.end());
  for (const auto& id : wanted) {
    bool found = false;
    for (const auto& item : archive.items()) found = found || item.id == id;
    if (!found) throw Stop{kUsage, "no item with id \"" + printable(id) + "\" in the archive"};
  }
  for (const auto& item : archive.items()) {
    if (wanted.count(item.id)) chosen.push_back(&item);
  }
  return chosen;
}

void extract(const VerifiedArchive& archive, const Command& command) {
  // every id is known to be there before the first file is written
  const auto items = chosenItems(archive, command.ids);
  const int folder = openOutputFolder(*command.outDir);
  for (const ArchiveItem* item : items) {
    // one item's plaintext at a time: opened, written, wiped
    const SecretBytes plain = archive.open(*item);
    const auto created =
        createFreshFile(folder, plainFileName(item->name, item->category, item->id));
    if (!created) {
      const std::string reason = std::strerror(errno);
      close(folder);
      throw Stop{kUsage, "cannot create a file for item " + printable(item->id) + " in " +
                             printable(*command.outDir) + ": " + reason};
    }
    const bool written = writeAll(created->fd, plain);
    if (close(created->fd) != 0 || !written) {
      const std::string reason = std::strerror(errno);
      unlinkat(folder, created->name.c_str(), 0);
      close(folder);
      throw Stop{kUsage, "cannot write " + printable(created->name) + ": " + reason};
    }
    std::cout << printable(item->id) << '\t' << printable(created->name) << '\n';
  }
  close(folder);
}

int run(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsageText;
    return kVerified;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << kProgram << ' ' << TAVRIN_VERSION << '\n';
    return kVerified;
  }
  const Command command = parseArguments(argc, argv);
  const VerifiedArchive archive = openArchive(command);
  if (command.name == "verify") printVerified(archive);
  if (command.name == "list") printList(archive);
  if (command.name == "extract") extract(archive, command);
  return kVerified;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Stop& stop) {
    std::cerr << kProgram << ": " << stop.message << '\n';
    if (stop.showUsage) std::cerr << kUsageText;
    return stop.status;
  } catch (const ArchiveRefused& refused) {
    std::cerr << kProgram << ": " << printable(refused.what()) << '\n';
    return kRefused;
  } catch (const std::exception& failure) {
    std::cerr << kProgram << ": " << failure.what() << '\n';
    return kUsage;
  }
}
