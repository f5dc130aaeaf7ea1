// Reading a vault archive (docs/archive-format.md): the header line, the HMAC over the body's
// bytes, the body's records, the canary, and every item's payload. Nothing of the body is
// believed before the code over it has held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_crypto.h"

namespace tavrin::archive {

inline constexpr std::string_view kFormatName = "tavrin-kelmire-vault-archive";
inline constexpr std::string_view kSignature = R"({"format":"tavrin-kelmire-vault-archive",)";
inline constexpr std::size_t kMaxHeaderLength = 4096;
// sealed as every vault's canary; opening it proves a passcode
inline constexpr std::string_view kCanaryText = "TAVRIN_KELMIRE_CANARY_SEALED";

inline constexpr std::string_view kDamagedMessage = "wrong passcode or damaged archive";
inline constexpr std::string_view kNotAnArchiveMessage = "not a vault archive";

enum class Refusal { NotAnArchive, UnsupportedVersion, Damaged };

// Why an archive was refused. A wrong passcode and any damage are one kind on purpose.
class ArchiveRefused : public std::runtime_error {
 public:
  ArchiveRefused(Refusal kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Refusal kind() const { return kind_; }

 private:
  Refusal kind_;
};

struct SealedPayload {
  std::string ciphertext;
  std::string salt;
  std::string iv;
};

struct ArchiveItem {
  std::string id;
  std::string name;
  std::string category;
  std::string mimeType;
  std::uint64_t size = 0;
  std::string createdAt;
  SealedPayload payload;
};

// What the header says, checked before any passcode is asked for.
struct ArchiveHeader {
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> mac;
  std::size_t bodyOffset = 0;
};

// Throws ArchiveRefused: NotAnArchive when the text does not begin with the archive signature,
// UnsupportedVersion for a version other than 1, Damaged for anything else amiss.
ArchiveHeader readArchiveHeader(std::string_view text);

// Told after each item has been proven: `verified` of `total`.
using ProgressReport = std::function<void(std::size_t verified, std::size_t total)>;

// A whole archive, every check passed. Each payload can be opened again, one at a time; the
// keys found while checking are kept (wiped at the end), so that costs no second derivation.
class VerifiedArchive {
 public:
  // Consumes the file's text: once the body is parsed only the records are kept.
  static VerifiedArchive verify(std::string text, std::string_view passcode,
                                const ProgressReport& progress = {});

  const std::string& vaultName() const { return vaultName_; }
  const std::string& exportedAt() const { return exportedAt_; }
  const std::vector<ArchiveItem>& items() const { return items_; }

  // The item's plaintext; Damaged if it no longer opens.
  SecretBytes open(const ArchiveItem& item) const;

 private:
  VerifiedArchive() = default;
  std::optional<SecretBytes> tryOpen(const SealedPayload& payload) const;

  std::string passcode_;
  std::string vaultName_;
  std::string exportedAt_;
  std::vector<ArchiveItem> items_;
  mutable std::map<std::string, SecretBytes> keys_;  // by the payload's salt

 public:
  VerifiedArchive(VerifiedArchive&&) = default;
  ~VerifiedArchive();
};

// Whether `a` sorts before `b` by UTF-16 code units, the order the vault store keeps ids in.
bool precedesInCodeUnits(std::string_view a, std::string_view b);

}  // namespace tavrin::archive
