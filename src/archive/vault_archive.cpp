#include "archive/vault_archive.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tavrin::archive {
namespace {

using nlohmann::json;

constexpr std::string_view kMacAlgorithm = "HMAC-SHA-256";
constexpr std::string_view kKeyDerivation = "PBKDF2-HMAC-SHA-256";
constexpr std::size_t kMacSaltBytes = 16;
constexpr std::size_t kMacBytes = 32;
constexpr double kLargestSafeInteger = 9007199254740991.0;  // 2^53 - 1
const std::vector<std::string_view> kCategories = {"Credential", "Text", "File", "Image", "Video"};

[[noreturn]] void refuseAsDamaged() {
  throw ArchiveRefused(Refusal::Damaged, std::string(kDamagedMessage));
}

// The page reads numbers as doubles: 1 and 1.0 are the same number there, so they are here.
bool isNumberEqualTo(const json& value, double expected) {
  return value.is_number() && value.get<double>() == expected;
}

bool isSafeInteger(const json& value) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  return std::trunc(number) == number && std::fabs(number) <= kLargestSafeInteger;
}

const json& member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) refuseAsDamaged();
  return *found;
}

// Moves a text member out of the parsed body, so the archive's bytes are held once.
std::string takeText(json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) refuseAsDamaged();
  return std::move(found->get_ref<std::string&>());
}

std::vector<std::uint8_t> lowerHexMember(const json& object, const char* key, std::size_t bytes) {
  const json& value = member(object, key);
  if (!value.is_string()) refuseAsDamaged();
  const auto& text = value.get_ref<const std::string&>();
  const bool lowerHex = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (text.size() != bytes * 2 || !lowerHex) refuseAsDamaged();
  return *fromHex(text);
}

SealedPayload takePayload(json& holder, const char* key) {
  const auto found = holder.find(key);
  if (found == holder.end() || !found->is_object()) refuseAsDamaged();
  json& payload = *found;
  if (!isSafeInteger(member(payload, "iterations")) || !isSafeInteger(member(payload, "tagLength")))
    refuseAsDamaged();
  if (!member(payload, "algorithm").is_string()) refuseAsDamaged();
  SealedPayload result;
  result.ciphertext = takeText(payload, "ciphertext");
  result.salt = takeText(payload, "salt");
  result.iv = takeText(payload, "iv");
  return result;
}

ArchiveItem takeItem(json& value, const std::string& vaultName) {
  if (!value.is_object()) refuseAsDamaged();
  const json& size = member(value, "size");
  if (!isSafeInteger(size) || size.get<double>() < 0) refuseAsDamaged();
  ArchiveItem item;
  item.id = takeText(value, "id");
  if (takeText(value, "vaultName") != vaultName) refuseAsDamaged();
  item.name = takeText(value, "name");
  item.category = takeText(value, "category");
  if (std::find(kCategories.begin(), kCategories.end(), item.category) == kCategories.end())
    refuseAsDamaged();
  item.mimeType = takeText(value, "mimeType");
  item.size = static_cast<std::uint64_t>(size.get<double>());
  item.payload = takePayload(value, "encryptedPayload");
  item.createdAt = takeText(value, "createdAt");
  return item;
}

// A UTF-8 text as UTF-16 code units; the parser has already refused malformed UTF-8.
std::u16string toUtf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    for (int k = 1; k < length && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    if (point >= 0x10000) {
      point -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (point >> 10));
      units += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      units += static_cast<char16_t>(point);
    }
  }
  return units;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hexDigit(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The page's JSON writer escapes a lone surrogate in a text (a name pasted from somewhere odd)
// as "\ud800"; the parser here insists on whole characters. Each lone one becomes "\ufffd",
// the replacement character, in place (the same six bytes), as the page's own UTF-8 encoder
// would. Runs only on a body whose code has held.
void replaceLoneSurrogateEscapes(std::string& json, std::size_t from) {
  for (std::size_t i = from; i < json.size(); ++i) {
    if (json[i] != '\\') continue;
    const int unit = escapedUnit(json, i);
    if (unit < 0) {
      ++i;  // some other escape: skip its second character, which may be a backslash
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(json, i + 6))) {
      i += 11;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      json.replace(i + 2, 4, "fffd");
      i += 5;
    } else {
      i += 5;
    }
  }
}

}  // namespace

bool precedesInCodeUnits(std::string_view a, std::string_view b) {
  return toUtf16(a) < toUtf16(b);
}

ArchiveHeader readArchiveHeader(std::string_view text) {
  if (!text.starts_with(kSignature)) {
    throw ArchiveRefused(Refusal::NotAnArchive, std::string(kNotAnArchiveMessage));
  }
  // looked for only within the first few kilobytes: a huge first line is damage, not work
  const auto lineEnd = text.substr(0, kMaxHeaderLength + 1).find('\n');
  if (lineEnd == std::string_view::npos) refuseAsDamaged();

  const json header = json::parse(text.substr(0, lineEnd), nullptr, false);
  if (!header.is_object()) refuseAsDamaged();
  const auto version = header.find("version");
  if (version == header.end()) refuseAsDamaged();
  if (!isNumberEqualTo(*version, 1)) {
    if (!version->is_number()) refuseAsDamaged();
    throw ArchiveRefused(Refusal::UnsupportedVersion,
                         "unsupported archive version: " + version->dump());
  }
  const auto integrity = header.find("integrity");
  if (integrity == header.end() || !integrity->is_object()) refuseAsDamaged();
  if (member(*integrity, "algorithm") != kMacAlgorithm ||
      member(*integrity, "keyDerivation") != kKeyDerivation ||
      !isNumberEqualTo(member(*integrity, "iterations"), kPbkdf2Iterations)) {
    refuseAsDamaged();
  }
  ArchiveHeader result;
  result.salt = lowerHexMember(*integrity, "salt", kMacSaltBytes);
  result.mac = lowerHexMember(*integrity, "hmac", kMacBytes);
  result.bodyOffset = lineEnd + 1;
  return result;
}

VerifiedArchive VerifiedArchive::verify(std::string text, std::string_view passcode,
                                        const ProgressReport& progress) {
  const ArchiveHeader header = readArchiveHeader(text);
  const std::string_view body = std::string_view(text).substr(header.bodyOffset);
  if (passcode.empty()) refuseAsDamaged();
  if (!hmacMatches(deriveKey(passcode, header.salt), body, header.mac)) refuseAsDamaged();

  replaceLoneSurrogateEscapes(text, header.bodyOffset);
  json parsed = json::parse(std::string_view(text).substr(header.bodyOffset), nullptr, false);
  // from here on the parsed records hold the archive; the file's text goes
  std::string().swap(text);
  if (!parsed.is_object() || !member(parsed, "items").is_array()) refuseAsDamaged();

  VerifiedArchive archive;
  archive.passcode_ = std::string(passcode);
  archive.exportedAt_ = takeText(parsed, "exportedAt");
  const auto vault = parsed.find("vault");
  if (vault == parsed.end() || !vault->is_object()) refuseAsDamaged();
  archive.vaultName_ = takeText(*vault, "name");
  if (archive.vaultName_.empty() || !member(*vault, "biometricEnrollment").is_boolean())
    refuseAsDamaged();
  takeText(*vault, "createdAt");
  const SealedPayload canary = takePayload(*vault, "canary");

  json& items = parsed["items"];
  archive.items_.reserve(items.size());
  for (json& value : items) {
    archive.items_.push_back(takeItem(value, archive.vaultName_));
    value = nullptr;
  }
  json().swap(parsed);

  const auto canaryText = archive.tryOpen(canary);
  if (!canaryText || canaryText->view() != kCanaryText) refuseAsDamaged();

  const auto& all = archive.items_;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // strictly ascending ids: no two alike, none out of place
    if (i > 0 && !precedesInCodeUnits(all[i - 1].id, all[i].id)) refuseAsDamaged();
    if (!archive.tryOpen(all[i].payload)) refuseAsDamaged();
    if (progress) progress(i + 1, all.size());
  }
  return archive;
}

std::optional<SecretBytes> VerifiedArchive::tryOpen(const SealedPayload& payload) const {
  if (payload.ciphertext.empty() || payload.salt.empty() || payload.iv.empty()) return std::nullopt;
  const auto salt = fromHex(payload.salt);
  const auto iv = fromHex(payload.iv);
  const auto sealed = fromBase64(payload.ciphertext);
  if (!salt || !iv || !sealed) return std::nullopt;
  auto key = keys_.find(payload.salt);
  if (key == keys_.end()) key = keys_.emplace(payload.salt, deriveKey(passcode_, *salt)).first;
  return openAesGcm(key->second, *iv, *sealed);
}

SecretBytes VerifiedArchive::open(const ArchiveItem& item) const {
  auto plain = tryOpen(item.payload);
  if (!plain) refuseAsDamaged();
  return std::move(*plain);
}

VerifiedArchive::~VerifiedArchive() {
  if (!passcode_.empty()) OPENSSL_cleanse(passcode_.data(), passcode_.size());
}

}  // namespace tavrin::archive
