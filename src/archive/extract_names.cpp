#include "archive/extract_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <utility>

namespace tavrin::archive {
namespace {

// Room for " (99999)" within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameBytes = 240;
constexpr int kMaxCandidates = 100000;

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && isContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

// "name.ext" → {"name", ".ext"}; a leading dot does not start an extension.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const auto tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
  }
  return true;
}

std::string reduceToPlainName(std::string_view raw) {
  const auto separator = raw.find_last_of("/\\");
  if (separator != std::string_view::npos) raw.remove_prefix(separator + 1);
  std::string name;
  name.reserve(raw.size());
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  const auto last = name.find_last_not_of(' ');
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name;
}

}  // namespace

std::string plainFileName(std::string_view itemName, std::string_view category,
                          std::string_view id) {
  std::string name = reduceToPlainName(itemName);
  if (name.empty()) name = "item-" + reduceToPlainName(id);

  std::string_view wanted;
  if (category == "Text") wanted = ".txt";
  if (category == "Credential") wanted = ".json";
  if (!wanted.empty() && !endsWithIgnoringCase(name, wanted)) name += wanted;

  if (name.size() > kMaxNameBytes) {
    auto [stem, extension] = splitExtension(name);
    if (extension.size() > kMaxNameBytes / 4) extension = {};
    name = std::string(cutAtCharacter(stem, kMaxNameBytes - extension.size())) +
           std::string(extension);
  }
  return name;
}

std::string numberedName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const auto [stem, extension] = splitExtension(name);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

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
