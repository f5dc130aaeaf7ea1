#include "archive/extract_names.h"

#include "lib/file_name_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <utility>

namespace tavrin::archive {

using file_names::kMaxCandidates;
using file_names::lastComponentWithoutControls;
using file_names::shortenKeepingExtension;

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const auto tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
  }
  return true;
}

std::string reduceToPlainName(std::string_view raw) {
  std::string name = lastComponentWithoutControls(raw);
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

  return shortenKeepingExtension(std::move(name));
}

std::string numberedName(std::string_view name, int n) {
  return file_names::numberedName(name, n);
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
