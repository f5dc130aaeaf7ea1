#include "lib/host/download_names.h"

namespace tavrin {
namespace {

// Room for " (99999)" within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameBytes = 240;
constexpr int kMaxCandidates = 100000;

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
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

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
  const auto separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);

  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }

  const auto first = name.find_first_not_of(". \t");
  name.erase(0, first == std::string::npos ? name.size() : first);
  const auto last = name.find_last_not_of(" \t");
  name.erase(last == std::string::npos ? 0 : last + 1);
  if (name.empty()) return "download";

  if (name.size() > kMaxNameBytes) {
    auto [stem, extension] = splitExtension(name);
    if (extension.size() > kMaxNameBytes / 4) extension = {};
    name = std::string(cutAtCharacter(stem, kMaxNameBytes - extension.size())) +
           std::string(extension);
  }
  return name;
}

std::optional<std::filesystem::path> firstFreeDownloadPath(
    const std::filesystem::path& folder, const std::string& safeName,
    const std::function<bool(const std::filesystem::path&)>& isTaken) {
  const auto [stem, extension] = splitExtension(safeName);
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string candidate =
        n == 0 ? safeName
               : std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    auto path = folder / candidate;
    if (!isTaken(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tavrin
