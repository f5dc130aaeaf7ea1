/*
 * Decides once whether the web view should composite, by looking for the name of a known CPU
 * rasteriser in the GL renderer string.
 */
#include "lib/host/rendering_path.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrin {
namespace {

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Matched as case-insensitive substrings: "llvmpipe (LLVM ...)" hits "llvmpipe", while a string
// that only mentions "LLVM" hits none.
constexpr std::array<std::string_view, 7> kSoftwareRenderers{
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver",
    "lavapipe"};

}  // namespace

bool isSoftwareRenderer(std::string_view renderer) {
  return std::any_of(kSoftwareRenderers.begin(), kSoftwareRenderers.end(),
                     [&](std::string_view name) { return containsIgnoringCase(renderer, name); });
}

RenderingPath chooseRenderingPath(
    bool hasRenderNode, const std::function<std::optional<std::string>()>& queryRenderer) {
  if (!hasRenderNode) return RenderingPath::NoCompositing;
  const auto renderer = queryRenderer();
  // A renderer that cannot be queried, or an empty string, is treated like a software one.
  if (!renderer || renderer->empty() || isSoftwareRenderer(*renderer)) {
    return RenderingPath::NoCompositing;
  }
  return RenderingPath::EngineDefault;
}

}  // namespace tavrin
