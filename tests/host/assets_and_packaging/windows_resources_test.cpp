// The Windows resource script, compiled with Debian's MinGW resource compiler to a COFF object
// and read back: the icon group, the version block and the manifest that the .exe will carry.
#include "lib/app_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The standard Win32 resource type numbers for an icon image, an icon group, a version block and a
// manifest.
constexpr std::uint16_t kRtIcon = 3, kRtGroupIcon = 14, kRtVersion = 16, kRtManifest = 24;

// Little-endian. Reading past the end throws, so a truncated file becomes a test error instead of
// a read outside the vector.
unsigned read16(const Bytes& d, std::size_t at) {
  if (at + 2 > d.size()) throw std::out_of_range("read past the end");
  return d[at] | (d[at + 1] << 8);
}
std::uint32_t read32(const Bytes& d, std::size_t at) {
  // Two bounds-checked 16-bit reads, the low half first.
  return read16(d, at) | (read16(d, at + 2) << 16);
}
std::size_t align4(std::size_t n) {
  // Rounds up to a multiple of four; for example, 13 gives 16 and 16 stays 16.
  return (n + 3) & ~std::size_t{3};
}

std::u16string readUtf16z(const Bytes& d, std::size_t& at) {
  std::u16string text;
  // Stops at a zero unit and then steps past it, leaving at on the next field. A string with no
  // terminator throws from read16.
  for (unsigned c; (c = read16(d, at)) != 0; at += 2) text += static_cast<char16_t>(c);
  at += 2;
  return text;
}

std::string narrow(const std::u16string& text) {
  std::string out;
  // Anything outside ASCII becomes '?', which is enough for comparing the ASCII keys and values
  // checked here.
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A resource's type or name: a number, or (never in our script) a string.
std::optional<unsigned> readId(const Bytes& d, std::size_t& at) {
  // 0xFFFF marks a numeric id in the next 16 bits. Otherwise a zero-terminated UTF-16 name
  // follows; it is skipped and reported as nullopt, and at advances in both cases.
  if (read16(d, at) == 0xFFFF) {
    const unsigned id = read16(d, at + 2);
    at += 4;
    return id;
  }
  readUtf16z(d, at);
  return std::nullopt;
}

struct Resource {
  std::optional<unsigned> type, name;
  unsigned language = 0;
  Bytes data;
};

std::vector<Resource> parseRes(const Bytes& d) {
  std::vector<Resource> out;
  std::size_t at = 0;
  // Each entry holds its data size, its header size, the type, the name, and fields aligned to
  // four bytes. The language id sits 6 bytes past that alignment. The loop ends once fewer than 8
  // bytes remain.
  while (at + 8 <= d.size()) {
    const std::size_t start = at;
    const std::uint32_t dataSize = read32(d, at);
    const std::uint32_t headerSize = read32(d, at + 4);
    at += 8;
    Resource r;
    r.type = readId(d, at);
    r.name = readId(d, at);
    at = align4(at);
    r.language = read16(d, at + 6);
    // Data starts headerSize bytes after the entry start, and the next entry starts at the data's
    // end rounded up to four.
    const std::size_t data = start + headerSize;
    if (data + dataSize > d.size()) throw std::out_of_range("resource data past the end");
    r.data.assign(d.begin() + static_cast<std::ptrdiff_t>(data),
                  d.begin() + static_cast<std::ptrdiff_t>(data + dataSize));
    if (dataSize > 0) out.push_back(std::move(r));  // the leading empty entry marks the format
    at = align4(data + dataSize);
  }
  return out;
}

Bytes readFile(const fs::path& path) {
  // A file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compiles the script once for all tests, as the Windows build would, then turns the object
// back into a .res with the same tool, so what is checked is what the object holds.
class CompiledResources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp needs the trailing XXXXXX and overwrites it in place with the chosen name.
    std::string pattern = (fs::temp_directory_path() / "tavrin-rc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const auto object = dir_ / "resources.o";
    const auto res = dir_ / "resources.res";
    const std::string windres = std::string("'") + TAVRIN_WINDRES + "'";
    const std::string compile = windres + " --preprocessor='" + TAVRIN_CPP +
                                "' --preprocessor-arg=-DRC_INVOKED -I '" + TAVRIN_ICON_DIR +
                                "' -I '" + TAVRIN_RESOURCE_DIR + "' -i '" + TAVRIN_RESOURCE_DIR +
                                "/tavrin-kelmire.rc' -o '" + object.string() + "'";
    // RC_INVOKED is defined for the preprocessor, as a resource compiler run would define it.
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    const auto head = readFile(object);
    ASSERT_GE(head.size(), 2u);
    // Offset 0 of a COFF object holds the machine field.
    EXPECT_EQ(read16(head, 0), 0x8664u) << "not an x86-64 COFF object";
    const std::string back =
        windres + " -J coff -i '" + object.string() + "' -O res -o '" + res.string() + "'";
    ASSERT_EQ(std::system(back.c_str()), 0) << back;
    // Shared by every test. If set-up stops early, the vector stays empty, so each test fails at
    // its own check for a missing resource.
    resources_ = parseRes(readFile(res));
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static const Resource* find(unsigned type, unsigned name) {
    for (const auto& r : resources_) {
      // Comparing an optional with a number is false for nullopt, so a resource with a string type
      // or name is never found.
      if (r.type == type && r.name == name) return &r;
    }
    return nullptr;
  }

  static inline fs::path dir_;
  static inline std::vector<Resource> resources_;
};

bool isPngRgba(const Bytes& d, unsigned size) {
  static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes cover the 8-byte signature and the 25-byte header chunk. The header chunk puts width
  // and height at 16 and 20 (big-endian), bit depth at 24, and colour type at 25, where 6 means
  // RGBA.
  if (d.size() < 33 || !std::equal(signature.begin(), signature.end(), d.begin())) return false;
  auto be32 = [&](std::size_t at) {
    return (d[at] << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
  };
  return be32(16) == static_cast<int>(size) && be32(20) == static_cast<int>(size) && d[24] == 8 &&
         d[25] == 6;
}

// A 32-bit DIB of the icon: its alpha channel must hold both clear and opaque pixels.
void expectBitmapWithAlpha(const Bytes& d, unsigned size) {
  ASSERT_GE(d.size(), 40u);
  EXPECT_EQ(read32(d, 0), 40u) << size;
  EXPECT_EQ(read32(d, 4), size);
  // An icon bitmap's height counts the colour rows and the mask rows, so a 16 px icon stores 32.
  EXPECT_EQ(read32(d, 8), size * 2) << "colour rows and mask rows";
  EXPECT_EQ(read16(d, 14), 32u) << size;
  ASSERT_GE(d.size(), 40 + size * size * 4) << size;
  std::set<int> alphas;
  // Pixels begin right after the 40-byte header, and alpha is the fourth byte of each pixel. A 16
  // px icon needs 40 + 16 × 16 × 4 = 1064 bytes.
  for (std::size_t i = 0; i < size * size; ++i) alphas.insert(d[40 + i * 4 + 3]);
  EXPECT_TRUE(alphas.contains(0)) << size << " px has no transparent pixel";
  EXPECT_TRUE(alphas.contains(255)) << size << " px has no opaque pixel";
}

TEST_F(CompiledResources, IconGroup32512HoldsTheSixSizesAt32Bits) {
  const auto* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr) << "no icon group 32512";
  const auto& d = group->data;
  EXPECT_EQ(read16(d, 0), 0u);
  EXPECT_EQ(read16(d, 2), 1u) << "an icon group, not a cursor group";
  const unsigned count = read16(d, 4);
  ASSERT_EQ(count, 6u);
  std::set<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    // Entries are 14 bytes each, starting at 6. Width and height come first, the bit count is at
    // +6, the image size at +8, and the icon id at +12. A width byte of 0 means 256.
    const std::size_t e = 6 + i * 14;
    const unsigned size = d[e] == 0 ? 256 : d[e];
    sizes.insert(size);
    EXPECT_EQ(d[e + 1], d[e]) << "not square";
    EXPECT_EQ(read16(d, e + 6), 32u) << size << " px is not 32-bit";
    const auto* image = find(kRtIcon, read16(d, e + 12));
    ASSERT_NE(image, nullptr) << size << " px: the group names an icon that is not there";
    EXPECT_EQ(image->data.size(), read32(d, e + 8)) << size;
    if (size == 256) {
      EXPECT_TRUE(isPngRgba(image->data, 256)) << "the 256 px icon is not an RGBA PNG";
    } else {
      expectBitmapWithAlpha(image->data, size);
    }
  }
  EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 256}));
}

struct VersionNode {
  std::string key;
  unsigned type = 0;
  Bytes value;
  std::string text;
  std::vector<VersionNode> children;
};

VersionNode parseVersionNode(const Bytes& d, std::size_t at) {
  // Each node starts with its total length, its value length and its type, followed by a
  // zero-terminated UTF-16 key.
  const std::size_t end = at + read16(d, at);
  const unsigned valueLength = read16(d, at + 2);
  VersionNode node;
  node.type = read16(d, at + 4);
  std::size_t p = at + 6;
  node.key = narrow(readUtf16z(d, p));
  p = align4(p);
  if (valueLength > 0) {
    if (node.type == 1) {
      std::size_t q = p;
      node.text = narrow(readUtf16z(d, q));
      // A text value's length counts UTF-16 units, hence the doubling. A binary value's length
      // counts bytes.
      p += valueLength * 2;
    } else {
      node.value.assign(d.begin() + static_cast<std::ptrdiff_t>(p),
                        d.begin() + static_cast<std::ptrdiff_t>(p + valueLength));
      p += valueLength;
    }
  }
  for (p = align4(p); p + 6 <= end;) {
    const std::size_t childLength = read16(d, p);
    // A zero child length stops the loop, because otherwise p would never advance.
    if (childLength == 0) break;
    node.children.push_back(parseVersionNode(d, p));
    p = align4(p + childLength);
  }
  return node;
}

TEST_F(CompiledResources, VersionBlockNamesTheProductAndVersion) {
  const auto* version = find(kRtVersion, 1);
  ASSERT_NE(version, nullptr) << "no version block";
  const auto root = parseVersionNode(version->data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";
  EXPECT_EQ(read32(root.value, 0), 0xFEEF04BDu);
  EXPECT_EQ(read32(root.value, 8), 0x00020001u) << "file version 2.1";
  EXPECT_EQ(read32(root.value, 12), 0x00000000u) << "file version .0.0";
  EXPECT_EQ(read32(root.value, 16), 0x00020001u) << "product version 2.1";
  EXPECT_EQ(read32(root.value, 20), 0x00000000u) << "product version .0.0";
  EXPECT_EQ(read32(root.value, 36), 0x1u) << "an application";

  std::map<std::string, std::string> strings;
  std::vector<std::string> translations;
  for (const auto& block : root.children) {
    for (const auto& table : block.children) {
      if (block.key == "StringFileInfo") {
        EXPECT_EQ(table.key, "040904b0");
        // String entries are collected by key, with their text narrowed to ASCII.
        for (const auto& entry : table.children) strings[entry.key] = entry.text;
      } else if (block.key == "VarFileInfo" && table.key == "Translation" &&
                 table.value.size() == 4) {
        translations.push_back(std::to_string(read16(table.value, 0)) + "/" +
                               std::to_string(read16(table.value, 2)));
      }
    }
  }
  const std::map<std::string, std::string> expected{
      {"CompanyName", std::string(kCompanyName)}, {"FileDescription", std::string(kProductName)},
      {"FileVersion", std::string(kVersion)},     {"ProductName", std::string(kProductName)},
      {"ProductVersion", std::string(kVersion)},
  };
  EXPECT_EQ(strings, expected);
  // These literals pin the constants themselves, so a change to app_info.h fails here as well as
  // above.
  EXPECT_EQ(strings["CompanyName"], "tavrinkelmire");
  EXPECT_EQ(strings["ProductName"], "Tavrin Kelmire");
  EXPECT_EQ(strings["FileVersion"], "2.1.0");
  EXPECT_EQ(translations, std::vector<std::string>{"1033/1200"});
}

TEST_F(CompiledResources, ManifestAsksForCommonControls6) {
  const auto* manifest = find(kRtManifest, 1);
  ASSERT_NE(manifest, nullptr) << "no application manifest";
  const std::string xml(manifest->data.begin(), manifest->data.end());
  EXPECT_TRUE(xml.starts_with("<?xml")) << xml;
  const auto controls = xml.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos) << xml;
  const auto identityEnd = xml.find("/>", controls);
  // Searches from the assemblyIdentity element that contains the common-controls name. A version
  // found after that element's "/>", or not found at all (npos), fails the comparison below.
  const auto version = xml.find("version=\"6.0.0.0\"", xml.rfind("<assemblyIdentity", controls));
  EXPECT_LT(version, identityEnd) << "the common-controls dependency is not version 6";
  EXPECT_NE(xml.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
}

TEST_F(CompiledResources, HoldsNothingElse) {
  std::set<std::pair<unsigned, unsigned>> kinds;
  for (const auto& r : resources_) {
    ASSERT_TRUE(r.type && r.name) << "a resource with a string type or name";
    // Icon images are left out because the group test already checks their ids. Every other
    // resource must be one of exactly these three.
    if (*r.type != kRtIcon) kinds.insert({*r.type, *r.name});
  }
  EXPECT_EQ(kinds, (std::set<std::pair<unsigned, unsigned>>{
                       {kRtGroupIcon, 32512}, {kRtVersion, 1}, {kRtManifest, 1}}));
}

}  // namespace
}  // namespace tavrin
