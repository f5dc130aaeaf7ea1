// The folders the user chose for syncing, each under an id the page names it by. The page never
// hands the host a path: it asks the user to choose (the host shows the chooser), gets an opaque
// id back, and names the folder by that id alone from then on; an id the list does not hold
// reaches nothing. The list lives in a small file of the profile's, so the ids hold from one run
// to the next.
#pragma once

#include "lib/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The file's name inside the profile's data folder.
inline constexpr std::string_view kSyncFolderListFileName = "sync-folders";

class SyncFolderList {
 public:
  // The folder chosen under `id`, if the list holds it.
  std::optional<std::filesystem::path> find(std::string_view id) const;

  // The id of `folder`: the one it already has when it was chosen before, else a fresh one (32
  // lower-case hex digits). Nothing when the system's random source fails.
  std::optional<std::string> add(const std::filesystem::path& folder);

  // Forgets `id`; false when the list did not hold it.
  bool forget(std::string_view id);

  bool operator==(const SyncFolderList&) const = default;

  // A first line "tavrin-kelmire-sync-folders 1", then one line per folder: the id, a space and
  // the path's bytes with "%", controls, spaces and bytes past ASCII percent-encoded (a path
  // need not be UTF-8). Nothing for a text of another shape: a damaged file is no list.
  static std::optional<SyncFolderList> parse(std::string_view text);
  std::string format() const;

 private:
  std::map<std::string, std::filesystem::path, std::less<>> folders_;
};

// The list kept in `file`; an empty one when there is none yet or it cannot be read or used.
SyncFolderList readSyncFolderList(const std::filesystem::path& file);

// Writes the list to `file` through a temporary file in the same folder, flushed, a rename and
// a flush of the folder, so that a crash or a full disk leaves the old list or the new one,
// never a torn one, and a list reported as kept is on the disk.
Status saveSyncFolderList(const std::filesystem::path& file, const SyncFolderList& list);

}  // namespace tavrin
