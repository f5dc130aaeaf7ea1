// The rendered application icons and the window icon compiled into the program.
#include "lib/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

Pixbuf loadIcon(int size) {
  const std::string path =
      std::string(TAVRIN_ICON_DIR) + "/tavrin-kelmire-" + std::to_string(size) + ".png";
  GError* error = nullptr;
  Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!pixbuf) {
    ADD_FAILURE() << path << ": " << error->message;
    g_error_free(error);
  }
  return pixbuf;
}

struct Rgba {
  int r, g, b, a;
};

Rgba pixelAt(const std::uint8_t* pixels, int stride, int x, int y) {
  const auto* p = pixels + y * stride + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool isGold(Rgba p) {
  return p.a == 255 && p.r > 220 && p.g > 170 && p.b > 100 && p.b < 170;
}
bool isDarkBlue(Rgba p) {
  return p.a == 255 && p.r < 40 && p.g < 60 && p.b > p.r + 10 && p.b < 110;
}

// What makes the icon recognisable at any size: a transparent corner outside the rounded
// ground, a gold shield in the middle and the dark-blue ground beside it.
void expectArtwork(const std::uint8_t* pixels, int stride, int size) {
  EXPECT_EQ(pixelAt(pixels, stride, 0, 0).a, 0) << size;
  EXPECT_EQ(pixelAt(pixels, stride, size - 1, size - 1).a, 0) << size;
  int gold = 0, blue = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      gold += isGold(pixelAt(pixels, stride, x, y));
      blue += isDarkBlue(pixelAt(pixels, stride, x, y));
    }
  }
  EXPECT_GT(gold, size * size / 10) << size << " px: too little gold for the shield";
  EXPECT_GT(blue, size * size / 10) << size << " px: too little of the dark-blue ground";
  EXPECT_TRUE(isDarkBlue(pixelAt(pixels, stride, size / 16 + 1, size / 2)))
      << size << " px: no ground at the left edge";
  // the shield's upper middle, above the padlock
  EXPECT_TRUE(isGold(pixelAt(pixels, stride, size / 2, size / 8 + 1)))
      << size << " px: no shield at the top centre";
}

TEST(IconFiles, EverySizeIsSquareRgbaWithTheArtwork) {
  for (int size : {16, 24, 32, 48, 64, 256}) {
    const auto pixbuf = loadIcon(size);
    ASSERT_TRUE(pixbuf) << size;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << size;
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4) << size;
    expectArtwork(gdk_pixbuf_read_pixels(pixbuf.get()), gdk_pixbuf_get_rowstride(pixbuf.get()),
                  size);
  }
}

TEST(WindowIcon, IsTheCurrent32PixelIconAsStraightRgba) {
  const auto icon = windowIconRgba();
  ASSERT_EQ(icon.size(), 4096u);
  expectArtwork(icon.data(), kWindowIconSize * 4, kWindowIconSize);

  // The PNG holds straight alpha too, so a premultiplied or channel-swapped copy differs here,
  // above all in the half-transparent pixels of the rounded edge.
  const auto png = loadIcon(32);
  ASSERT_TRUE(png);
  const auto* pixels = gdk_pixbuf_read_pixels(png.get());
  const int stride = gdk_pixbuf_get_rowstride(png.get());
  int halfTransparent = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto expected = pixelAt(pixels, stride, x, y);
      const auto actual = pixelAt(icon.data(), 128, x, y);
      ASSERT_EQ(actual.r, expected.r) << x << "," << y;
      ASSERT_EQ(actual.g, expected.g) << x << "," << y;
      ASSERT_EQ(actual.b, expected.b) << x << "," << y;
      ASSERT_EQ(actual.a, expected.a) << x << "," << y;
      halfTransparent += expected.a > 0 && expected.a < 255;
    }
  }
  EXPECT_GT(halfTransparent, 0) << "the icon has no soft edge, so this comparison proves little";
}

}  // namespace
}  // namespace tavrin
