// The primitives a vault archive needs, over OpenSSL's libcrypto: PBKDF2-HMAC-SHA-256,
// HMAC-SHA-256, AES-256-GCM opening, and the hex and Base64 forms that payloads are written in.
#pragma once

#include <cstdint>
#include <optional>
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

// PBKDF2-HMAC-SHA-256 of the passcode's bytes as given, 32 bytes.
SecretBytes deriveKey(std::string_view passcode, const std::vector<std::uint8_t>& salt);

// Whether `mac` is HMAC-SHA-256 of `message` under `key`, compared in constant time.
bool hmacMatches(const SecretBytes& key, std::string_view message,
                 const std::vector<std::uint8_t>& mac);

// AES-256-GCM: `sealed` is the encrypted bytes followed by the 16-byte tag; no associated data.
// nullopt when the tag does not hold.
std::optional<SecretBytes> openAesGcm(const SecretBytes& key, const std::vector<std::uint8_t>& iv,
                                      const std::vector<std::uint8_t>& sealed);

// Hex digits of either case, in pairs; nullopt for an odd length or any other character.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

// Standard Base64, read forgivingly as browsers do: ASCII white space skipped, final padding
// optional, leftover bits of the last character ignored; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

}  // namespace tavrin::archive
