// The text forms payloads are written in must be read as the page reads them: a payload the
// page opens must open here too, and what the page refuses must be refused.
#include "archive/archive_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::archive {
namespace {

std::optional<std::string> asText(const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(ArchiveCodecs, Base64IsReadForgivinglyAsTheBrowserDoes) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"aGk=", "hi"},
      {"aGk", "hi"},           // final padding may be left out
      {" a G\tk=\r\n", "hi"},  // ASCII white space anywhere
      {"aGl=", "hi"},          // leftover bits of the last character are ignored
      {"", ""},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"aGk==", std::nullopt},  // too much padding
      {"a===", std::nullopt},
      {"a", std::nullopt},      // one character left over
      {"aG=k", std::nullopt},   // padding inside
      {"aGk-", std::nullopt},   // the URL alphabet is not the standard one
      {"aGk\v", std::nullopt},  // vertical tab is not ASCII white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asText(fromBase64(c.text)), c.bytes) << "[" << c.text << "]";
    // fed in two pieces, cut anywhere, the decoder gives the same bytes and the same verdict
    const std::string_view text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      std::vector<std::uint8_t> out(text.size() + 6);
      Base64Decoder decoder;
      std::size_t count = decoder.update(text.substr(0, cut), out.data());
      count += decoder.update(text.substr(cut), out.data() + count);
      const auto pieces =
          decoder.finish()
              ? std::optional<std::string>(std::string(out.begin(), out.begin() + count))
              : std::nullopt;
      EXPECT_EQ(pieces, c.bytes) << "[" << c.text << "] cut at " << cut;
    }
  }
}

TEST(ArchiveCodecs, Base64OfAWholePayloadDecodesAsOpenSslEncodedIt) {
  std::vector<std::uint8_t> bytes(100'000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::string text(bytes.size() / 3 * 4 + 8, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(fromBase64(text), bytes);
  text.insert(50'001, "\r\n");  // a line break in the middle is white space
  EXPECT_EQ(fromBase64(text), bytes);
}

TEST(ArchiveCodecs, HexTakesPairsOfEitherCaseAndNothingElse) {
  EXPECT_EQ(fromHex("000aff"), (std::vector<std::uint8_t>{0, 10, 255}));
  EXPECT_EQ(fromHex("0A0b"), (std::vector<std::uint8_t>{10, 11}));
  EXPECT_EQ(fromHex(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(fromHex("abc"), std::nullopt);
  EXPECT_EQ(fromHex("zz"), std::nullopt);
}

// ---- lengths beyond what an int holds -----------------------------------------------------

// Memory that reads as zeros and costs nothing until it is written, in huge pages where the
// system has them (fewer faults when it is written).
struct ZeroPages {
  explicit ZeroPages(std::size_t size) : size(size) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bytes = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
    if (bytes) madvise(bytes, size, MADV_HUGEPAGE);
  }
  ~ZeroPages() {
    if (bytes) munmap(bytes, size);
  }
  std::uint8_t* bytes;
  std::size_t size;
};

using Block = std::array<std::uint8_t, 16>;

Block encryptBlock(const SecretBytes& key, const Block& in) {
  Block out{};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_EncryptUpdate(context, out.data(), &written, in.data(), 16);
  EVP_CIPHER_CTX_free(context);
  return out;
}

// Multiplication in GCM's field, as its specification writes it.
Block multiplyInField(const Block& x, const Block& y) {
  Block z{}, v = y;
  for (int bit = 0; bit < 128; ++bit) {
    if (x[bit / 8] & (0x80 >> (bit % 8))) {
      for (int k = 0; k < 16; ++k) z[k] ^= v[k];
    }
    const bool carry = v[15] & 1;
    for (int k = 15; k > 0; --k) v[k] = static_cast<std::uint8_t>((v[k] >> 1) | (v[k - 1] << 7));
    v[0] >>= 1;
    if (carry) v[0] ^= 0xE1;
  }
  return z;
}

// The counter block for a 12-byte IV: the IV and a 32-bit count.
Block counterBlock(const std::vector<std::uint8_t>& iv, std::uint32_t count) {
  Block block{};
  std::copy(iv.begin(), iv.end(), block.begin());
  for (int k = 0; k < 4; ++k) block[12 + k] = static_cast<std::uint8_t>(count >> (24 - 8 * k));
  return block;
}

TEST(ArchiveCrypto, OpensAnItemLargerThanTwoGibibytes) {
  // All-zero encrypted bytes, whose tag is computed here: GHASH over zero blocks leaves only
  // the length block, so tag = E(K, J0) xor (lengths * H). The input costs no memory; the
  // plaintext does (2 GiB, for a moment).
  const std::size_t textBytes = (std::size_t{1} << 31) + 5;
  ZeroPages sealed(textBytes + kTagBytes);
  ASSERT_NE(sealed.bytes, nullptr);
  SecretBytes key(kKeyBytes);
  for (std::size_t i = 0; i < kKeyBytes; ++i) key.data()[i] = static_cast<std::uint8_t>(i + 1);
  const std::vector<std::uint8_t> iv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

  const Block hashKey = encryptBlock(key, Block{});
  Block lengths{};
  const std::uint64_t bits = textBytes * 8;
  for (int k = 0; k < 8; ++k) lengths[8 + k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
  const Block hash = multiplyInField(lengths, hashKey);
  const Block mask = encryptBlock(key, counterBlock(iv, 1));
  for (std::size_t k = 0; k < kTagBytes; ++k) sealed.bytes[textBytes + k] = hash[k] ^ mask[k];

  // one call with all of it, as a whole item is opened
  ZeroPages plain(textBytes);
  ASSERT_NE(plain.bytes, nullptr);
  const auto open = [&] {
    GcmOpener opener(key, iv);
    opener.update({sealed.bytes, textBytes}, plain.bytes);
    return opener.finish(
        std::span<const std::uint8_t, kTagBytes>(sealed.bytes + textBytes, kTagBytes));
  };
  ASSERT_TRUE(open());
  // the plaintext of zeros is the key stream itself: its first and its last block
  const Block first = encryptBlock(key, counterBlock(iv, 2));
  EXPECT_EQ(std::memcmp(plain.bytes, first.data(), 16), 0);
  const std::size_t lastBlock = (textBytes - 1) / 16;
  const Block last = encryptBlock(key, counterBlock(iv, static_cast<std::uint32_t>(2 + lastBlock)));
  EXPECT_EQ(std::memcmp(plain.bytes + lastBlock * 16, last.data(), textBytes - lastBlock * 16), 0);

  // and a changed tag is still refused at that size
  sealed.bytes[textBytes] ^= 1;
  EXPECT_FALSE(open());
}

TEST(ArchiveCrypto, RefusesAPasscodeOrSaltTooLongForLibcrypto) {
  ZeroPages huge((std::size_t{1} << 31) + 1);
  ASSERT_NE(huge.bytes, nullptr);
  const std::vector<std::uint8_t> salt(16, 1);
  const std::string_view passcode(reinterpret_cast<const char*>(huge.bytes), huge.size);
  EXPECT_FALSE(deriveKey(passcode, salt));
  EXPECT_FALSE(deriveKey("passcode", {huge.bytes, huge.size}));
  EXPECT_TRUE(deriveKey("passcode", salt));
}

}  // namespace
}  // namespace tavrin::archive
