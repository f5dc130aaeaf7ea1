// Where an extracted item goes, and how the archive's texts are shown. Item names come from the
// archive, so each is reduced to one plain file name that cannot leave the output folder, no
// existing file is ever replaced, and nothing in a name can steer the terminal or hide what
// it says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::archive {

// A text from the archive or the command line as it is printed: backslashes doubled, C0 and
// C1 control characters, bidirectional controls and line separators as escapes ("\x1b",
// "\u202e"), and any byte that is not part of well-formed UTF-8 as "\xNN".
std::string printable(std::string_view text);

// A single file name for an item: only the last path component of its name survives, control
// characters, bidirectional controls and line separators become "_", leading dots and spaces
// go (no hidden file, no "." or ".."), notes get ".txt" and credentials ".json" unless the
// name already ends so, and a long name is cut at a character boundary, keeping its
// extension, with room left for " (n)". An empty result falls back to "item-" and the item's
// id reduced the same way. `itemName` and `id` are well-formed UTF-8.
std::string plainFileName(std::string_view itemName, std::string_view category,
                          std::string_view id);

// The n-th candidate for `name` when the earlier ones are taken: "name.ext", "name (1).ext", ...
std::string numberedName(std::string_view name, int n);

// Creates a new file in the open folder `folderFd` under `name`, or under the first free
// numbered form of it; never follows or replaces anything already there. Mode 0600. Returns
// the open descriptor and the name used, or nullopt with errno set.
struct CreatedFile {
  int fd;
  std::string name;
};
std::optional<CreatedFile> createFreshFile(int folderFd, const std::string& name);

// Opens the folder to extract into, creating its last component (mode 0700) when it is not
// there. No symbolic link on the way is followed, and a folder that belongs to another user
// or that others may write in is refused. Returns the descriptor, or nullopt with `why` set.
std::optional<int> openOutputFolder(const std::string& path, std::string& why);

}  // namespace tavrin::archive
