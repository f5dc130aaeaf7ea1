// Output of the build-time generators: written beside the target and renamed over it, so that
// a failed write fails the build instead of leaving a cut-off file that the next build trusts.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tavrin::tools {

inline void writeWholeFile(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path partial = target.string() + ".partial";
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  {
    std::ofstream out(partial, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, target);
}

}  // namespace tavrin::tools
