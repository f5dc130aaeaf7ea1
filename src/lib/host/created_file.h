// A file the host made itself, known by what it is rather than by its name. A download's file is
// made new (never through a link, never over anything) when its name is chosen, so the name is
// the host's on disk as well as in memory; after a failure the host removes what stands at the
// name only while it is still that file, never one another program put there meanwhile. The file
// is held open until then: a file removed in between cannot hand its identity on to a new one.
#pragma once

#include "lib/result.h"

#include <filesystem>
#include <optional>

namespace tavrin {

class CreatedFile {
 public:
  // Makes `path` a new, empty regular file (mode 0666 less the umask). Nothing when a file,
  // folder or link (a dangling one too) already stands there; an error in the system's words
  // when it cannot be made for any other reason (the caller names the path as it shows it).
  static Result<std::optional<CreatedFile>> create(const std::filesystem::path& path);

  CreatedFile(CreatedFile&& other) noexcept;
  CreatedFile& operator=(CreatedFile&& other) noexcept;
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile();

  const std::filesystem::path& path() const { return path_; }
  // Whatever stands at the path is this file (not through a link): whatever wrote into it since.
  bool isStillThere() const;
  // Removes the path when it is still this file; true when it did.
  bool removeIfStillThere() const;

 private:
  CreatedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace tavrin
