#include "archive/archive_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace tavrin::archive {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() {
  wipe();
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void SecretBytes::resize(std::size_t size) {
  // growing may move the bytes: the old block is wiped before it is given back
  if (size > bytes_.capacity()) {
    std::vector<std::uint8_t> grown;
    grown.reserve(std::max(size, bytes_.capacity() * 2));
    grown.assign(bytes_.begin(), bytes_.end());
    wipe();
    bytes_ = std::move(grown);
  }
  bytes_.resize(size);
}

void SecretBytes::push_back(std::uint8_t byte) {
  resize(bytes_.size() + 1);
  bytes_.back() = byte;
}

SecretBytes deriveKey(std::string_view passcode, const std::vector<std::uint8_t>& salt) {
  SecretBytes key(kKeyBytes);
  if (PKCS5_PBKDF2_HMAC(passcode.data(), static_cast<int>(passcode.size()), salt.data(),
                        static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed in libcrypto");
  }
  return key;
}

bool hmacMatches(const SecretBytes& key, std::string_view message,
                 const std::vector<std::uint8_t>& mac) {
  unsigned char computed[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), computed,
            &length)) {
    throw std::runtime_error("HMAC failed in libcrypto");
  }
  return length == mac.size() && CRYPTO_memcmp(computed, mac.data(), length) == 0;
}

std::optional<SecretBytes> openAesGcm(const SecretBytes& key, const std::vector<std::uint8_t>& iv,
                                      const std::vector<std::uint8_t>& sealed) {
  if (sealed.size() < kTagBytes || iv.empty()) return std::nullopt;
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context) throw std::runtime_error("out of memory in libcrypto");
  const std::size_t textBytes = sealed.size() - kTagBytes;
  SecretBytes plain(textBytes);
  int written = 0;
  int last = 0;
  // the tag is handed over as a copy: OpenSSL's control call takes a non-const pointer
  std::vector<std::uint8_t> tag(sealed.end() - kTagBytes, sealed.end());
  const bool opened =
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                          nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.data(),
                        static_cast<int>(textBytes)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) == 1;
  if (!opened) return std::nullopt;
  plain.resize(static_cast<std::size_t>(written + last));
  return plain;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// -1 for a character outside the standard alphabet
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

bool isAsciiWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  // one pass over the text, white space skipped as it comes; padding is only allowed as the
  // last one or two characters of a length that is a multiple of four
  std::size_t characters = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (isAsciiWhiteSpace(c)) continue;
    ++characters;
    if (c == '=') {
      ++padding;
    } else if (padding > 0) {
      return std::nullopt;
    }
  }
  if (padding > 2 || (padding > 0 && characters % 4 != 0)) return std::nullopt;
  const std::size_t symbols = characters - padding;
  if (symbols % 4 == 1) return std::nullopt;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(symbols / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (isAsciiWhiteSpace(c)) continue;
    const int value = kBase64Values[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace tavrin::archive
