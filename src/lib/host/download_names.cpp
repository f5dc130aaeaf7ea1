#include "lib/host/download_names.h"

#include "lib/file_name_parts.h"

#include <utility>

namespace tavrin {

using namespace file_names;

std::string safeDownloadName(std::string_view suggested) {
  std::string name = lastComponentWithoutControls(suggested);
  const auto first = name.find_first_not_of(". \t");
  name.erase(0, first == std::string::npos ? name.size() : first);
  const auto last = name.find_last_not_of(" \t");
  name.erase(last == std::string::npos ? 0 : last + 1);
  if (name.empty()) return "download";
  return shortenKeepingExtension(std::move(name));
}

std::optional<std::filesystem::path> firstFreeDownloadPath(
    const std::filesystem::path& folder, const std::string& safeName,
    const std::function<bool(const std::filesystem::path&)>& isTaken) {
  for (int n = 0; n < kMaxCandidates; ++n) {
    auto path = folder / numberedName(safeName, n);
    if (!isTaken(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tavrin
