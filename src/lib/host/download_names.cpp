#include "lib/host/download_names.h"

#include "lib/file_name_parts.h"
#include "lib/host/utf8_text.h"

#include <optional>
#include <utility>

namespace tavrin {

using namespace file_names;

namespace {

bool isEmojiPart(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F;
}

// Characters that draw nothing or reorder the name around them (C1 controls, soft hyphen,
// direction marks, embeddings, overrides and isolates, zero-width characters, separators,
// the byte-order mark, tags): in a file manager "\u202Egnp.exe" would read "exe.png".
bool isInvisible(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

// Every invisible character and every byte that is not part of well-formed UTF-8 becomes "_".
// A zero-width joiner between two emoji draws them as one and stays.
std::string withoutInvisibleCharacters(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  char32_t previous = 0;
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = decodeUtf8(name, at);
    if (!decoded) {
      out += '_';
      previous = 0;
      ++at;
      continue;
    }
    const auto [c, length] = *decoded;
    bool keep = !isInvisible(c);
    if (c == 0x200D && isEmojiPart(previous) && at + length < name.size()) {
      const auto next = decodeUtf8(name, at + length);
      keep = next && isEmojiPart(next->codePoint);
    }
    if (keep) {
      out.append(name.substr(at, length));
    } else {
      out += '_';
    }
    previous = c;
    at += length;
  }
  return out;
}

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
  std::string name = withoutInvisibleCharacters(lastComponentWithoutControls(suggested));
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
