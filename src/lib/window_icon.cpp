/*
 * Exposes the generated icon pixels as a span of exactly kWindowIconBytes bytes.
 */
#include "lib/window_icon.h"

namespace tavrin {
namespace generated {
extern const std::uint8_t kWindowIconRgba[kWindowIconBytes];
}

std::span<const std::uint8_t, kWindowIconBytes> windowIconRgba() {
  return generated::kWindowIconRgba;
}

}  // namespace tavrin
