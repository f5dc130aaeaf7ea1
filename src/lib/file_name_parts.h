// The pieces that turn a name from outside (a page's suggestion, an archive's item name) into
// one plain file name: only the last path component, no control characters, short enough for
// a numbered copy to fit the usual 255-byte limit, numbered "name (1).ext" when taken.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::file_names {

// Room for " (99999)" within the usual 255-byte limit of a file name.
inline constexpr std::size_t kMaxNameBytes = 240;
inline constexpr int kMaxCandidates = 100000;

// "name.ext" → {"name", ".ext"}; a leading dot does not start an extension.
inline std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// The last component after "/" or "\", with every control character replaced by "_".
inline std::string lastComponentWithoutControls(std::string_view raw) {
  const auto separator = raw.find_last_of("/\\");
  if (separator != std::string_view::npos) raw.remove_prefix(separator + 1);
  std::string name;
  name.reserve(raw.size());
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  return name;
}

// Cuts an overlong name to kMaxNameBytes at a UTF-8 character boundary, keeping a reasonable
// extension. An unreasonable one is no extension: the whole name is cut then.
inline std::string shortenKeepingExtension(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  auto [stem, extension] = splitExtension(name);
  if (extension.size() > kMaxNameBytes / 4) {
    stem = name;
    extension = {};
  }
  // the stem is longer than what is kept of it, so the byte at the cut is inside it
  std::size_t end = std::min(kMaxNameBytes - extension.size(), stem.size());
  while (end > 0 && end < stem.size() && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
    --end;
  return std::string(stem.substr(0, end)) + std::string(extension);
}

// "name.ext" for 0, else "name (n).ext".
inline std::string numberedName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const auto [stem, extension] = splitExtension(name);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace tavrin::file_names
