/*
 * Implements the vault primitives declared in the header: secret buffers that wipe themselves,
 * PBKDF2 key derivation, streamed HMAC and AES-GCM opening, and hex and Base64 decoding. deriveKey
 * yields the SecretBytes key that HmacSha256 and GcmOpener take. Each of those wraps a libcrypto
 * context in a private State; callers feed update() in pieces and then ask matches() or finish()
 * for the single verdict. Base64Decoder carries leftover bits, a character count and a padding
 * count across update() calls, so a text may be split anywhere and finish() judges the whole.
 */
#include "archive/archive_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tavrin::archive {

// clear() leaves the source empty whatever the vector move left behind, so the source's destructor
// has nothing to wipe.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

// The self-check matters: without it wipe() would destroy the very bytes about to be kept.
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

// Only size() bytes are cleansed; bytes between size and capacity were already cleansed by
// resize() when they were cut off, so no secret stays in the block.
void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

// Example: size 4 and capacity 4, resize(5) reserves max(5, 8) = 8 bytes, copies the 4 bytes,
// wipes the old block, then grows to 5 in place. A later resize(2) cleanses bytes 2 to 4 and keeps
// the 8-byte block.
void SecretBytes::resize(std::size_t size) {
  // growing may move the bytes: the old block is wiped before it is given back
  if (size > bytes_.capacity()) {
    std::vector<std::uint8_t> grown;
    // Doubling keeps a loop of push_back() from reallocating, and wiping, on every byte.
    grown.reserve(std::max(size, bytes_.capacity() * 2));
    grown.assign(bytes_.begin(), bytes_.end());
    wipe();
    bytes_ = std::move(grown);
  }
  // shrinking keeps the block: the bytes past the new end are wiped now
  if (size < bytes_.size()) OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
  // This never reallocates, since capacity already suffices; added bytes are value-initialised to
  // zero.
  bytes_.resize(size);
}

// Growth goes through resize() rather than vector::push_back, whose reallocation would free the
// old block unwiped.
void SecretBytes::push_back(std::uint8_t byte) {
  resize(bytes_.size() + 1);
  bytes_.back() = byte;
}

// PKCS5_PBKDF2_HMAC takes int lengths, so anything above INT_MAX is refused up front. A libcrypto
// failure throws; nullopt means only that a length was too long.
std::optional<SecretBytes> deriveKey(std::string_view passcode,
                                     std::span<const std::uint8_t> salt) {
  if (passcode.size() > INT_MAX || salt.size() > INT_MAX) return std::nullopt;
  SecretBytes key(kKeyBytes);
  if (PKCS5_PBKDF2_HMAC(passcode.data(), static_cast<int>(passcode.size()), salt.data(),
                        static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed in libcrypto");
  }
  return key;
}

// ---- HMAC-SHA-256 ---------------------------------------------------------------------------

struct HmacSha256::State {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
  ~State() {
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
  }
};

// The HMAC implementation comes from the default library context. A zero length for the digest
// name makes libcrypto measure the string itself. A failure at any step throws, and the
// already-built state_ frees what was made.
HmacSha256::HmacSha256(const SecretBytes& key) : state_(std::make_unique<State>()) {
  state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (state_->mac) state_->context = EVP_MAC_CTX_new(state_->mac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  if (!state_->context || EVP_MAC_init(state_->context, key.data(), key.size(), params) != 1)
    throw std::runtime_error("HMAC failed in libcrypto");
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(std::span<const std::uint8_t> piece) {
  if (EVP_MAC_update(state_->context, piece.data(), piece.size()) != 1)
    throw std::runtime_error("HMAC failed in libcrypto");
}

// Finalises the MAC over everything passed to update(). A length mismatch, say a 31-byte expected
// value, returns false before any comparison. CRYPTO_memcmp takes the same time whatever the
// contents.
bool HmacSha256::matches(std::span<const std::uint8_t> expected) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> computed{};
  std::size_t length = 0;
  if (EVP_MAC_final(state_->context, computed.data(), &length, computed.size()) != 1)
    throw std::runtime_error("HMAC failed in libcrypto");
  return length == expected.size() && CRYPTO_memcmp(computed.data(), expected.data(), length) == 0;
}

// ---- AES-256-GCM ----------------------------------------------------------------------------

struct GcmOpener::State {
  EVP_CIPHER_CTX* context = nullptr;
  // Set by the constructor, update() or finish(); once true, update() does nothing and finish()
  // returns false.
  bool failed = false;
  ~State() { EVP_CIPHER_CTX_free(context); }
};

// The chain stops at its first failure. The IV length must be set after choosing the cipher and
// before giving the key and IV, since GCM otherwise assumes its default IV length. Only a missing
// context throws; every other failure is recorded in failed.
GcmOpener::GcmOpener(const SecretBytes& key, std::span<const std::uint8_t> iv)
    : state_(std::make_unique<State>()) {
  state_->context = EVP_CIPHER_CTX_new();
  if (!state_->context) throw std::runtime_error("out of memory in libcrypto");
  state_->failed =
      key.size() != kKeyBytes || iv.empty() || iv.size() > INT_MAX ||
      EVP_DecryptInit_ex(state_->context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(state_->context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(state_->context, nullptr, nullptr, key.data(), iv.data()) != 1;
}

GcmOpener::~GcmOpener() = default;

// Pieces of at most kMaxPieceBytes keep the int cast in range; 3 GiB goes as three 1 GiB calls.
// GCM writes exactly as many bytes as it reads, so any other count is treated as failure. After a
// failure, plain is left only partly written.
void GcmOpener::update(std::span<const std::uint8_t> sealed, std::uint8_t* plain) {
  while (!state_->failed && !sealed.empty()) {
    const std::size_t piece = std::min(sealed.size(), kMaxPieceBytes);
    int written = 0;
    if (EVP_DecryptUpdate(state_->context, plain, &written, sealed.data(),
                          static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      state_->failed = true;
      return;
    }
    plain += piece;
    sealed = sealed.subspan(piece);
  }
}

// For GCM, EVP_DecryptFinal_ex produces no further bytes; last must be 0, and none only gives it
// somewhere to write.
bool GcmOpener::finish(std::span<const std::uint8_t, kTagBytes> tag) {
  if (state_->failed) return false;
  // OpenSSL's control call takes a non-const pointer; it only reads the tag
  std::array<std::uint8_t, kTagBytes> copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  std::uint8_t none[16];
  int last = 0;
  state_->failed = true;  // one answer only
  return EVP_CIPHER_CTX_ctrl(state_->context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                             copy.data()) == 1 &&
         EVP_DecryptFinal_ex(state_->context, none, &last) == 1 && last == 0;
}

// Example: 20 sealed bytes are 4 bytes of text and a 16-byte tag; exactly 16 bytes still have
// their tag checked over empty text. On a mismatch, plain is destroyed and so wiped.
std::optional<SecretBytes> openAesGcm(const SecretBytes& key, std::span<const std::uint8_t> iv,
                                      std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kTagBytes) return std::nullopt;
  const std::size_t textBytes = sealed.size() - kTagBytes;
  SecretBytes plain(textBytes);
  GcmOpener opener(key, iv);
  opener.update(sealed.first(textBytes), plain.data());
  if (!opener.finish(sealed.subspan(textBytes).first<kTagBytes>())) return std::nullopt;
  return plain;
}

// ---- hex and Base64 -------------------------------------------------------------------------

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both markers have the top two bits set, which no alphabet value (0 to 63) has; the fast path in
// update() tests this. '=' falls under kOther here and is handled by its own test.
constexpr std::uint8_t kWhiteSpace = 0xFE;  // ASCII white space, skipped
constexpr std::uint8_t kOther = 0xFF;       // anything outside the standard alphabet

// Built at compile time: each byte maps to its 6-bit value or a marker.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kOther);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  for (char c : {' ', '\t', '\n', '\f', '\r'}) values[static_cast<unsigned char>(c)] = kWhiteSpace;
  return values;
}();

}  // namespace

// The odd-length check up front keeps text[i + 1] in range. Example: "0aFF" gives {0x0a, 0xff}.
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

// The fast path runs only with no leftover bits and no padding seen; any white space, '=' or
// foreign character in a group of four sends the decoder to one character at a time. Example
// "TWE": T=19 gives 6 bits; W=22 makes 1238 with 12 bits, so 1238 >> 4 = 77 ('M') is written and 6
// is kept; E=4 makes 388 with 10 bits, so 97 ('a') is written. The last 2 bits are dropped.
std::size_t Base64Decoder::update(std::string_view text, std::uint8_t* out) {
  std::uint8_t* const start = out;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end && !failed_) {
    // four whole alphabet characters at a byte boundary: three bytes at once
    if (bitCount_ == 0 && padding_ == 0) {
      while (end - at >= 4) {
        const std::uint32_t a = kBase64Values[at[0]], b = kBase64Values[at[1]],
                            c = kBase64Values[at[2]], d = kBase64Values[at[3]];
        if ((a | b | c | d) & 0xC0) break;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
        at += 4;
        characters_ += 4;
      }
      if (at == end) break;
    }
    const unsigned char c = *at++;
    const std::uint8_t value = kBase64Values[c];
    if (value == kWhiteSpace) continue;
    ++characters_;
    // '=' counts toward characters_ for finish(). Any later alphabet character fails, while white
    // space after it is still skipped.
    if (c == '=') {
      ++padding_;
      continue;
    }
    // padding is only allowed as the very end; outside the alphabet is never allowed
    if (value == kOther || padding_ > 0) {
      failed_ = true;
      break;
    }
    bits_ = (bits_ << 6) | value;
    bitCount_ += 6;
    if (bitCount_ >= 8) {
      bitCount_ -= 8;
      *out++ = static_cast<std::uint8_t>(bits_ >> bitCount_);
      bits_ &= (1u << bitCount_) - 1;
    }
  }
  return static_cast<std::size_t>(out - start);
}

// With padding, the count of non-space characters must be a multiple of 4: "TWE=" passes, while
// "TW=" has 3 and fails. Without padding, a remainder of 1 carries only 6 bits, too few for a
// byte: "T" fails, "TWE" passes.
bool Base64Decoder::finish() const {
  if (failed_ || padding_ > 2 || (padding_ > 0 && characters_ % 4 != 0)) return false;
  return (characters_ - static_cast<std::uint64_t>(padding_)) % 4 != 1;
}

// text.size() / 4 * 3 + 3 is the room update() requires. White space only lowers the output, and a
// partial result is dropped on failure.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  Base64Decoder decoder;
  bytes.resize(decoder.update(text, bytes.data()));
  if (!decoder.finish()) return std::nullopt;
  return bytes;
}

}  // namespace tavrin::archive
