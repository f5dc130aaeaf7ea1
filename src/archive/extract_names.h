// Where an extracted item goes. Item names come from the archive, so each is reduced to one
// plain file name that cannot leave the output folder, and no existing file is ever replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::archive {

// A single file name for an item: only the last path component of its name survives, control
// characters become "_", leading dots and spaces go (no hidden file, no "." or ".."), notes get
// ".txt" and credentials ".json" unless the name already ends so, and a long name is cut at a
// character boundary, keeping its extension, with room left for " (n)". An empty result falls
// back to "item-" and the item's id reduced the same way.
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

}  // namespace tavrin::archive
