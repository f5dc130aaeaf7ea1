// Build-time packer: joins square RGBA PNGs into one Windows .ico. Sizes below 256 are stored as
// 32-bit bitmaps with their alpha (and the 1-bit mask that older readers still expect); 256 is
// stored as the PNG itself, which is how Windows expects its largest icon.
//
//   pack-icon <out.ico> <size-16.png> <size-24.png> ...
#include "write_whole_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Image {
  int size = 0;
  Bytes stored;  // what goes into the .ico for this size
};

// BITMAPINFOHEADER, then BGRA rows bottom-up, then the AND mask (1 = transparent), each mask
// row padded to 32 bits. The header's height counts both the colour rows and the mask rows.
Bytes bitmapEntry(GdkPixbuf* pixbuf, int size) {
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int maskStride = ((size + 31) / 32) * 4;
  Bytes out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < size; ++x) {
      const guchar* p = row + x * 4;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    Bytes mask(static_cast<std::size_t>(maskStride), 0);
    for (int x = 0; x < size; ++x) {
      if (row[x * 4 + 3] == 0)
        mask[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

Image loadImage(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(path.string() + ": " + message);
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const bool rgba = gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
                    gdk_pixbuf_get_bits_per_sample(pixbuf) == 8;
  if (width != height || width < 1 || width > 256 || !rgba) {
    g_object_unref(pixbuf);
    throw std::runtime_error(path.string() +
                             ": an icon image must be square RGBA, 1 to 256 pixels wide");
  }
  Image image{width, width == 256 ? readFile(path) : bitmapEntry(pixbuf, width)};
  g_object_unref(pixbuf);
  return image;
}

Bytes iconFile(const std::vector<Image>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);  // icon, not cursor
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& image : images) {
    const auto side = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);  // 0 means 256
    out.insert(out.end(), {side, side, 0, 0});
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(image.stored.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.stored.size());
  }
  for (const auto& image : images) out.insert(out.end(), image.stored.begin(), image.stored.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack-icon <out.ico> <image.png>...\n";
    return 2;
  }
  try {
    std::vector<Image> images;
    for (int i = 2; i < argc; ++i) images.push_back(loadImage(argv[i]));
    const auto bytes = iconFile(images);
    tavrin::tools::writeWholeFile(
        argv[1], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pack-icon: " << e.what() << "\n";
    return 1;
  }
}
