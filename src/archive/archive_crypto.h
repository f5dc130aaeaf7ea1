// The primitives a vault archive needs, over OpenSSL's libcrypto: PBKDF2-HMAC-SHA-256,
// HMAC-SHA-256 and AES-256-GCM opening, both fed in pieces, and the hex and Base64 forms that
// payloads are written in. libcrypto takes most lengths as an int: every length handed to it
// here is first cut into pieces of at most kMaxPieceBytes, or refused when it cannot be.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::archive {

// Bytes that may hold a secret (a passcode, a key, a plaintext): wiped when they go.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  void resize(std::size_t size);
  void push_back(std::uint8_t byte);
  void wipe();
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline constexpr int kPbkdf2Iterations = 100000;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMacBytes = 32;
// The most handed to one libcrypto call that takes an int length.
inline constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 30;

// PBKDF2-HMAC-SHA-256 of the passcode's bytes as given, 32 bytes. nullopt for a passcode or a
// salt too long for libcrypto to take.
std::optional<SecretBytes> deriveKey(std::string_view passcode, std::span<const std::uint8_t> salt);

// HMAC-SHA-256 over a message given in pieces of any size.
class HmacSha256 {
 public:
  explicit HmacSha256(const SecretBytes& key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  void update(std::span<const std::uint8_t> piece);
  // Whether the code over everything given equals `expected`, compared in constant time.
  bool matches(std::span<const std::uint8_t> expected);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// AES-256-GCM opening with no associated data, the sealed bytes given in pieces of any size:
// every plaintext byte comes out of update() at once, and only finish() says whether the tag
// held. A caller keeps nothing it was given before finish() has said yes.
class GcmOpener {
 public:
  // A key or an IV that libcrypto refuses shows as finish() returning false.
  GcmOpener(const SecretBytes& key, std::span<const std::uint8_t> iv);
  ~GcmOpener();
  GcmOpener(const GcmOpener&) = delete;
  GcmOpener& operator=(const GcmOpener&) = delete;

  // Opens `sealed` into `plain`, which has room for as many bytes.
  void update(std::span<const std::uint8_t> sealed, std::uint8_t* plain);
  bool finish(std::span<const std::uint8_t, kTagBytes> tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The sealed bytes (the encrypted bytes followed by the 16-byte tag) opened at once; nullopt
// when the tag does not hold.
std::optional<SecretBytes> openAesGcm(const SecretBytes& key, std::span<const std::uint8_t> iv,
                                      std::span<const std::uint8_t> sealed);

// Hex digits of either case, in pairs; nullopt for an odd length or any other character.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

// Standard Base64 read forgivingly, as browsers read it (atob): ASCII white space skipped, final
// padding optional, leftover bits of the last character ignored; anything else refused. Fed in
// pieces: the bytes come out as they are decoded, and finish() says whether the whole text was
// Base64.
class Base64Decoder {
 public:
  // Decodes `text` into `out` (room for text.size() * 3 / 4 + 3 bytes); returns how many were
  // written. A character outside the alphabet makes finish() false.
  std::size_t update(std::string_view text, std::uint8_t* out);
  bool finish() const;

 private:
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  std::uint64_t characters_ = 0;
  int padding_ = 0;
  bool failed_ = false;
};

// The whole text at once.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

}  // namespace tavrin::archive
