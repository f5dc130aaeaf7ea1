// The application icon for the window (title bar, task switcher), built into the program from
// the icon artwork at build time, so nothing is read from disk when the window opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;

// 32 × 32 pixels of straight (not premultiplied) RGBA, rows from the top, 128 bytes a row:
// the layout gdk_pixbuf_new_from_data(data, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 128, ...) takes.
std::span<const std::uint8_t, kWindowIconBytes> windowIconRgba();

}  // namespace tavrin
