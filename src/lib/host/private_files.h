// The profile is the user's alone: its folders are 0700 whatever made them first, while a file
// the user exports is an ordinary document of theirs and takes the mode their umask gives.
#pragma once

#include "lib/result.h"

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace tavrin {

// Creates `folder` (with any missing parents) and leaves it 0700, also when it was already
// there with a wider mode from an earlier version. An error when it cannot be made or is not a
// folder.
Status makePrivateFolder(const std::filesystem::path& folder);

// Sets the regular file `file` to the mode a new file gets under `userUmask` (0666 without the
// umask's bits). A link is never followed: only a file of its own is changed.
Status giveUserMode(const std::filesystem::path& file, mode_t userUmask);

// Writes `text` to `file` through a temporary file in the same folder and a rename, so that a
// crash or a full disk leaves the old file or the new one, never a torn one. The folder is made
// (private) when missing.
Status replaceFile(const std::filesystem::path& file, std::string_view text);

// Renames `temporary` to `final`, both in the folder `folder` (a descriptor), only when nothing
// stands under `final`: a file there is never replaced. A file system without RENAME_NOREPLACE
// gets a hard link and an unlink, which fail the same way on a taken name. 0, or the errno.
int renameWithoutReplacing(int folder, const std::string& temporary, const std::string& final);

}  // namespace tavrin
