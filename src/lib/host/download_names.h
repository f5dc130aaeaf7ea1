// Where a download that the page starts is saved. The suggested name comes from the page, so
// it is reduced to a plain file name before it is joined to the folder, and a file already
// there is never replaced: "name.ext", then "name (1).ext", "name (2).ext", ...
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A single file name that cannot leave the folder it is joined to, nor read as another: only
// the last path component survives, control characters, characters that draw nothing or
// reorder the name (direction overrides, zero-width characters, ...) and bytes that are not
// well-formed UTF-8 become "_", leading dots and spaces go (no hidden file, no "." or ".."),
// overlong names are shortened at a character boundary keeping the extension. Empty results
// become "download".
std::string safeDownloadName(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... in `folder` for which `isTaken`
// is false; nullopt when every candidate up to a large bound is taken.
std::optional<std::filesystem::path> firstFreeDownloadPath(
    const std::filesystem::path& folder, const std::string& safeName,
    const std::function<bool(const std::filesystem::path&)>& isTaken);

}  // namespace tavrin
