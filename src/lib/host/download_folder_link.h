// The web engine takes a download's destination as UTF-8 text: given a path that is not (a
// Download folder named on a system set to Latin-1, say) it never starts the write and never
// says so. Such a folder is reached through a link of the program's own, in a private folder
// whose path is UTF-8, so the file still lands where the user keeps downloads.
#pragma once

#include "lib/result.h"

#include <filesystem>

namespace tavrin {

// Where the engine is to write `file`: `file` itself when its path is UTF-8; otherwise the same
// name through a link to its folder, made (or set right) in `linkFolder`, which is made private
// to the user when missing. One folder always has the same link, so downloads under way into
// different folders never move each other's. An error when no UTF-8 path reaches the folder.
Result<std::filesystem::path> engineWritablePath(const std::filesystem::path& file,
                                                 const std::filesystem::path& linkFolder);

}  // namespace tavrin
