// Reading a vault archive (docs/archive-format.md): the header from the file's first bytes,
// then the body in one pass that computes the code over it and reads its records, keeping the
// place of each sealed payload instead of its text; then, once the code has held, the canary
// and every payload are opened, each read again from the file a piece at a time. Memory stays
// at a few buffers and the records, however large the archive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_crypto.h"
#include "archive/json_reader.h"

namespace tavrin::archive {

inline constexpr std::string_view kFormatName = "tavrin-kelmire-vault-archive";
inline constexpr std::string_view kSignature = R"({"format":"tavrin-kelmire-vault-archive",)";
// one UTF-8 byte-order mark before the signature is passed over, as text tools add one
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::size_t kMaxHeaderLength = 4096;
// what readArchiveHeader needs of the file's start
inline constexpr std::size_t kHeaderPrefixBytes = kByteOrderMark.size() + kMaxHeaderLength + 1;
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

// What the header says, checked before any passcode is asked for.
struct ArchiveHeader {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, kMacBytes> mac{};
  std::size_t bodyOffset = 0;  // from the file's first byte
};

// From the file's first kHeaderPrefixBytes bytes (all of it when shorter). Throws
// ArchiveRefused: NotAnArchive without the signature, UnsupportedVersion for a version of a
// later format, Damaged for anything else amiss.
ArchiveHeader readArchiveHeader(std::string_view prefix);

// A sealed payload: its salt and IV, and where its ciphertext's text lies in the body.
struct PayloadPlace {
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> iv;
  TextSpan ciphertext;
};

// An item's record. Its texts are well-formed UTF-8 (a lone surrogate shows as U+FFFD); they
// are still the archive's own, for a caller to make safe where it shows or uses them.
struct ArchiveItem {
  std::string id;
  std::string name;
  std::string category;
  std::string mimeType;
  std::uint64_t size = 0;
  std::string createdAt;
  PayloadPlace payload;
};

// The body's records: every shape rule held, every item of the vault, ids strictly ascending.
struct ArchiveBody {
  std::string exportedAt;
  std::string vaultName;
  PayloadPlace canary;
  std::vector<ArchiveItem> items;
};

// Reads the body's JSON through to its end. Throws ArchiveRefused (Damaged) when it is not
// JSON or not of the archive's shape. Believes nothing: the code over these bytes is the
// caller's to check.
ArchiveBody readArchiveBody(ByteReader& in);

// Up to `capacity` bytes of the file from `offset`; 0 at its end. Throws when it cannot read.
using ReadAt =
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity)>;

// Opens a payload, reading its ciphertext's text from the body (`body` reads at body offsets):
// the text's escapes and Base64 decoded and the bytes opened a piece at a time, each piece of
// plaintext handed to `plain` as it comes. True only when the whole text was Base64 and the
// tag held; until then, nothing handed over may be kept.
using PlaintextSink = std::function<void(std::span<const std::uint8_t>)>;
bool openPayload(const ReadAt& body, const PayloadPlace& place, const SecretBytes& key,
                 const PlaintextSink& plain);

// Told after each item has been proven: `verified` of `total`.
using ProgressReport = std::function<void(std::size_t verified, std::size_t total)>;

// A whole archive, every check passed. Each payload can be opened again, one at a time, from
// the file; the keys found while checking are kept (wiped at the end), so that costs no
// second derivation. The passcode itself is not kept.
class VerifiedArchive {
 public:
  // `file` reads the archive file, which must stay open and unchanged while this is used.
  static VerifiedArchive verify(ReadAt file, const ArchiveHeader& header, std::string_view passcode,
                                const ProgressReport& progress = {});

  const std::string& vaultName() const { return body_.vaultName; }
  const std::string& exportedAt() const { return body_.exportedAt; }
  const std::vector<ArchiveItem>& items() const { return body_.items; }

  // The item's plaintext, held once; Damaged if it no longer opens.
  SecretBytes open(const ArchiveItem& item) const;

 private:
  VerifiedArchive() = default;
  const SecretBytes* keyFor(const PayloadPlace& place, std::string_view passcode);

  ReadAt bodyReader_;
  ArchiveBody body_;
  std::map<std::vector<std::uint8_t>, SecretBytes> keys_;  // by the payload's salt
};

}  // namespace tavrin::archive
