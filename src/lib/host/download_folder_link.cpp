/*
 * Gives the web engine a UTF-8 path to a download's file: the file's own path when it is UTF-8,
 * otherwise the same name through a symbolic link in `linkFolder`. The link's name comes from a
 * hash of the target folder's bytes, so one folder always maps to the same link, which is remade
 * when it points elsewhere.
 */
#include "lib/host/download_folder_link.h"

#include "lib/host/private_files.h"
#include "lib/host/utf8_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace tavrin {
namespace {

// A name of the link's own for each folder: FNV-1a of the folder's bytes, in hexadecimal.
std::string linkName(const std::string& folder) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : folder) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  // The 7-character prefix, 16 hex digits and the terminator need 24 bytes, so 32 never truncates.
  char name[32];
  std::snprintf(name, sizeof name, "folder-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// False on any error, a missing link included; a link to another target also counts as not linking
// here.
bool linksTo(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(link, error)) &&
         std::filesystem::read_symlink(link, error) == target && !error;
}

}  // namespace

Result<std::filesystem::path> engineWritablePath(const std::filesystem::path& file,
                                                 const std::filesystem::path& linkFolder) {
  // Nothing is made on disk for a path the engine can already take.
  if (isUtf8(file.native())) return file;
  const auto folder = file.parent_path();
  const auto link = linkFolder / linkName(folder.native());
  const auto through = link / file.filename();
  // The link's own path must be UTF-8 too, or going through it would not help the engine.
  if (!isUtf8(through.native())) {
    return Error{"the folder's name is not UTF-8 text, which the web engine cannot write to"};
  }
  if (auto made = makePrivateFolder(linkFolder); !made) {
    return Error{"the folder cannot be reached: " + made.error().message};
  }
  if (!linksTo(link, folder)) {
    // a link of an earlier run, or anything else at the name in the program's own folder, goes
    if (unlink(link.c_str()) != 0 && errno != ENOENT) {
      return Error{std::string("the folder cannot be reached: ") + std::strerror(errno)};
    }
    // EEXIST with the right target means another call made the same link between the unlink and
    // here, which counts as success.
    if (symlink(folder.c_str(), link.c_str()) != 0 && !(errno == EEXIST && linksTo(link, folder))) {
      return Error{std::string("the folder cannot be reached: ") + std::strerror(errno)};
    }
  }
  return through;
}

}  // namespace tavrin
