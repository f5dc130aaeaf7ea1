/*
 * Turns the names an archive gives its items into file names that can be shown and created, and
 * opens the folder they go in. UTF-8 is decoded strictly; characters that reorder or hide text
 * become "_" in file names and escapes in printable(). openOutputFolder walks the path one
 * component at a time without following links and returns a folder descriptor; createFreshFile
 * then makes files only inside that descriptor, trying numbered names until one is free.
 */
#include "archive/extract_names.h"

#include "lib/file_name_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace tavrin::archive {

using file_names::kMaxCandidates;
using file_names::lastComponentWithoutControls;
using file_names::shortenKeepingExtension;

namespace {

// Characters that change how the text around them is shown, or end a line, without showing
// themselves: C1 controls, the bidirectional marks, embeddings, overrides and isolates, and
// the line and paragraph separators.
bool hidesText(char32_t point) {
  // These are code points: a lone C1 byte such as 0x85 is not valid UTF-8, so it never gets here
  // and is handled as a malformed byte instead.
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E ||
         point == 0x200F || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when the bytes
// there are not one.
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& point) {
  // The caller must have at < text.size(), since the lead byte is read unchecked.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // Leads 0xC0, 0xC1 and 0xF5 and above are refused: they only begin overlong forms or code points
  // past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    // Narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before any byte past the end is read.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    // Example: E2 80 8F gives 2, then 2 << 6 = 0x80, then 0x80 << 6 | 0x0F = 0x200F.
    point = (point << 6) | (next & 0x3Fu);
  }
  return length;
}

// Every character that hides text becomes "_".
std::string withoutHidingCharacters(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    const std::size_t length = utf8Sequence(text, at, point);
    // Each byte that starts no valid sequence becomes one "_", so "a\xFFb" gives "a_b".
    if (length == 0) {
      plain += '_';
      ++at;
      continue;
    }
    if (hidesText(point)) {
      plain += '_';
    } else {
      plain.append(text.substr(at, length));
    }
    at += length;
  }
  return plain;
}

// Only the text is lowered, so the ending must be passed in lower case.
bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const auto tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
  }
  return true;
}

// Leading dots and spaces go, so the result never starts with a dot, and "." or ".." become empty.
// Example: "..  .bashrc " gives "bashrc".
std::string reduceToPlainName(std::string_view raw) {
  std::string name = withoutHidingCharacters(lastComponentWithoutControls(raw));
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  const auto last = name.find_last_not_of(' ');
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name;
}

// AT_SYMLINK_NOFOLLOW examines the link itself. This only chooses the wording of an error.
bool isSymbolicLink(int folderFd, const std::string& name) {
  struct stat info {};
  return fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    const std::size_t length = utf8Sequence(text, at, point);
    char escape[16];
    if (length == 0 || point < 0x20 || point == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
      out += escape;
      ++at;
      continue;
    }
    if (point == '\\') {
      out += "\\\\";
    } else if (hidesText(point)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
      out += escape;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// A name that reduces to nothing falls back to the id. The extension test ignores case, so
// "notes.TXT" in the Text category gains nothing.
std::string plainFileName(std::string_view itemName, std::string_view category,
                          std::string_view id) {
  std::string name = reduceToPlainName(itemName);
  if (name.empty()) name = "item-" + reduceToPlainName(id);

  std::string_view wanted;
  if (category == "Text") wanted = ".txt";
  if (category == "Credential") wanted = ".json";
  if (!wanted.empty() && !endsWithIgnoringCase(name, wanted)) name += wanted;

  return shortenKeepingExtension(std::move(name));
}

std::string numberedName(std::string_view name, int n) {
  return file_names::numberedName(name, n);
}

// Only EEXIST moves on to the next numbered candidate; any other error returns at once, with errno
// as openat left it. The returned descriptor is the caller's to close.
std::optional<CreatedFile> createFreshFile(int folderFd, const std::string& name) {
  for (int n = 0; n < kMaxCandidates; ++n) {
    std::string candidate = numberedName(name, n);
    // O_EXCL fails on anything already there, a dangling link included, so the check and the
    // creation are one step and nothing is followed or replaced
    const int fd = openat(folderFd, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // the mode asked for may be narrowed by the umask, never widened; make it exactly 0600
      fchmod(fd, 0600);
      return CreatedFile{fd, std::move(candidate)};
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace tavrin::archive

namespace tavrin::archive {

// Empty components are skipped, so "a//b/" walks a, then b. The walk starts from "/" or ".", and
// every step uses openat with O_NOFOLLOW, so no link at any level is followed. On success the
// caller owns the descriptor; on failure, why holds the reason.
std::optional<int> openOutputFolder(const std::string& path, std::string& why) {
  std::vector<std::string> components;
  for (std::size_t at = 0; at < path.size();) {
    const auto slash = path.find('/', at);
    const auto end = slash == std::string::npos ? path.size() : slash;
    if (end > at) components.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  int folder = open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  for (std::size_t k = 0; k < components.size(); ++k) {
    const std::string& name = components[k];
    // only the last component is made; the folders above it must be there
    if (k + 1 == components.size() && mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      close(folder);
      return std::nullopt;
    }
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
      why =
          isSymbolicLink(folder, name) ? "it leads through a symbolic link" : std::strerror(errno);
      close(folder);
      return std::nullopt;
    }
    close(folder);
    folder = inner;
  }
  // The checks run on the open descriptor itself, so the folder checked is the folder returned.
  struct stat info {};
  if (fstat(folder, &info) != 0) {
    why = std::strerror(errno);
  } else if (info.st_uid != geteuid()) {
    why = "it belongs to another user";
  } else if (info.st_mode & S_IWOTH) {
    why = "others may write in it";
  } else {
    return folder;
  }
  close(folder);
  return std::nullopt;
}

}  // namespace tavrin::archive
