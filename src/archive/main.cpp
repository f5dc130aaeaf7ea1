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
#include <string_view>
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

// The archive file, open for reading. Anything but a regular file is refused before it is
// opened, so a FIFO or a device never blocks the tool or sees a read.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : path_(path) {
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) fail(std::strerror(errno));
    if (!S_ISREG(before.st_mode)) fail("not a regular file");
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail(std::strerror(errno));
    struct stat opened {};
    // the same file as the one looked at, not one put in its place meanwhile
    if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
      close(fd_);
      fail("it changed while being opened");
    }
  }
  ~ArchiveFile() { close(fd_); }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) const {
    for (;;) {
      const ssize_t got = pread(fd_, buffer, capacity, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) fail(std::strerror(errno));
    }
  }

  // The first bytes, as many as the header may take.
  std::string prefix() const {
    std::string bytes(kHeaderPrefixBytes, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t got =
          readAt(done, reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done);
      if (got == 0) break;
      done += got;
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    throw Stop{kUsage, "cannot read " + printable(path_) + ": " + reason};
  }

  std::string path_;
  int fd_ = -1;
};

// Shown on a terminal only: a large vault takes a while, and a pipe wants no carriage returns.
ProgressReport terminalProgress() {
  if (!isatty(STDERR_FILENO)) return {};
  return [](std::size_t verified, std::size_t total) {
    std::fprintf(stderr, "\rVerifying %zu of %zu items", verified, total);
    if (verified == total) std::fprintf(stderr, "\r\033[K");
  };
}

VerifiedArchive openArchive(const Command& command, const ArchiveFile& file) {
  // the header is checked before a passcode is asked for: a stray file gets no prompt
  const ArchiveHeader header = readArchiveHeader(file.prefix());
  std::optional<SecretBytes> passcode;
  try {
    passcode = readPasscode("Passcode for " + printable(command.file) + ": ");
  } catch (const PasscodeTooLong&) {
    throw Stop{kUsage, "the passcode line is longer than any passcode (" +
                           std::to_string(kMaxPasscodeBytes) + " bytes)"};
  }
  if (!passcode) throw Stop{kUsage, "no passcode given on standard input"};
  return VerifiedArchive::verify(
      [&file](std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
        return file.readAt(offset, buffer, capacity);
      },
      header, passcode->view(), terminalProgress());
}

// Standard output, whose every failure is remembered: the program's result is not given
// unless all of it was written.
class Output {
 public:
  Output& operator<<(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && !failure_)
      failure_ = errno;
    return *this;
  }
  Output& operator<<(std::uint64_t number) {
    return *this << std::string_view(std::to_string(number));
  }

  // Flushes and closes standard output; throws Stop when anything failed to be written.
  void finish() {
    if (std::fflush(stdout) != 0 && !failure_) failure_ = errno;
    if (std::ferror(stdout) && !failure_) failure_ = EIO;
    if (std::fclose(stdout) != 0 && !failure_) failure_ = errno;
    if (failure_)
      throw Stop{kUsage,
                 std::string("cannot write to standard output: ") + std::strerror(failure_)};
  }

 private:
  int failure_ = 0;
};

Output out;

void printVerified(const VerifiedArchive& archive) {
  out << "vault: " << printable(archive.vaultName()) << "\n"
      << "items: " << std::uint64_t{archive.items().size()} << "\n"
      << "OK\n";
}

void printList(const VerifiedArchive& archive) {
  for (const auto& item : archive.items()) {
    out << printable(item.id) << "\t" << item.category << "\t" << printable(item.name) << "\t"
        << item.size << "\t" << printable(item.createdAt) << "\n";
  }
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
  std::string why;
  const auto opened = openOutputFolder(*command.outDir, why);
  if (!opened) throw Stop{kUsage, "cannot extract into " + printable(*command.outDir) + ": " + why};
  const int folder = *opened;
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
    out << printable(item->id) << "\t" << printable(created->name) << "\n";
  }
  close(folder);
}

int run(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    out << kUsageText;
  } else if (argc == 2 && std::string_view(argv[1]) == "--version") {
    out << kProgram << " " << TAVRIN_VERSION << "\n";
  } else {
    const Command command = parseArguments(argc, argv);
    const ArchiveFile file(command.file);
    const VerifiedArchive archive = openArchive(command, file);
    if (command.name == "verify") printVerified(archive);
    if (command.name == "list") printList(archive);
    if (command.name == "extract") extract(archive, command);
  }
  out.finish();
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
