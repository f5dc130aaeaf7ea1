/*
 * Reads a vault archive in three stages. readArchiveHeader parses the first line as JSON to tell a
 * later version from damage, then matches it byte for byte against the one fixed version-1 text to
 * take the salt and code. readArchiveBody reads the body's JSON through Member slots, which keep
 * the last value of each name as JSON.parse does, and keeps each payload only as a PayloadPlace.
 * VerifiedArchive::verify derives the code's key, reads the body while feeding the HMAC, checks
 * the code, then opens the canary and every item with openPayload, caching derived keys by salt in
 * keys_ for later open calls. openPayload chains CiphertextText, Base64Decoder and SealedBytes
 * into a GcmOpener.
 */
#include "archive/vault_archive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tavrin::archive {
namespace {

using Kind = JsonReader::Kind;

// Together with kHeaderBeforeMac and kHeaderEnd, this is the whole version-1 first line except its
// 32 hex digits of salt and 64 of code, so any other spacing or member order is refused as damage.
constexpr std::string_view kHeaderBeforeSalt =
    R"({"format":"tavrin-kelmire-vault-archive","version":1,"integrity":{"algorithm":"HMAC-SHA-256",)"
    R"("keyDerivation":"PBKDF2-HMAC-SHA-256","iterations":100000,"salt":")";
constexpr std::string_view kHeaderBeforeMac = R"(","hmac":")";
constexpr std::string_view kHeaderEnd = R"("}})";
constexpr double kLargestSafeInteger = 9007199254740991.0;  // 2^53 - 1
// The hex texts are twice these sizes, and readPayload caps salt at 32 characters and iv at 24, so
// a longer text is cut and refused rather than held.
constexpr std::size_t kPayloadSaltBytes = 16;
constexpr std::size_t kPayloadIvBytes = 12;
// The only categories an item may have; the category is read with a cap of 16, above the longest
// here (10), so a longer text is refused before it is compared.
const std::vector<std::string_view> kCategories = {"Credential", "Text", "File", "Image", "Video"};

// The pieces in which a payload's text is read again and opened.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// Shape faults, a bad code and a failed opening all end here with one kind and message, the same
// as for a wrong passcode.
[[noreturn]] void refuseAsDamaged() {
  throw ArchiveRefused(Refusal::Damaged, std::string(kDamagedMessage));
}

// Number.isSafeInteger, as the page checks its numbers
bool isSafeInteger(double number) {
  // Examples: 3.0 passes; 3.5 fails the trunc test; 2^53 fails the bound; NaN and infinity fail
  // isfinite; -0.0 passes, as trunc keeps it and fabs gives 0.
  return std::isfinite(number) && std::trunc(number) == number &&
         std::fabs(number) <= kLargestSafeInteger;
}

// Uppercase digits are refused, so the header's hex must be lowercase; an empty text passes, but
// callers pass only slices of 32 or 64 characters.
bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A member's last value, as JSON.parse keeps the last of two members of one name; `valid`
// says whether it had the type the shape wants.
template <class T>
struct Member {
  bool seen = false;
  bool valid = false;
  T value{};

  // A later member of the same name replaces an earlier one either way: {"size":1,"size":"x"} ends
  // invalid, {"size":"x","size":1} ends valid.
  void set(T given) {
    seen = valid = true;
    value = std::move(given);
  }
  void setInvalid() {
    seen = true;
    valid = false;
    // Dropping the earlier value frees it, for example a long text, since only the latest member
    // may count.
    value = T{};
  }
  bool holds() const { return seen && valid; }
};

// A text longer than `cap` comes back cut and is marked invalid, so an oversize salt or iv is
// never held whole; a value of any other kind is skipped so the reader stays in step.
void readText(JsonReader& json, Member<std::string>& member, std::size_t cap = std::string::npos) {
  if (json.peekKind() != Kind::Text) {
    json.skipValue();
    member.setInvalid();
    return;
  }
  std::string text;
  bool cut = false;
  json.readText(text, cap, cut);
  if (cut) {
    member.setInvalid();
  } else {
    member.set(std::move(text));
  }
}

// Only a JSON number counts, so a numeric text such as "5" is invalid; whether it is a safe
// integer is the caller's check.
void readNumber(JsonReader& json, Member<double>& member) {
  if (json.peekKind() != Kind::Number) {
    json.skipValue();
    member.setInvalid();
    return;
  }
  member.set(json.readNumber());
}

// The ciphertext is never read into memory here: skipText gives only where its text lies, so a
// payload of any size costs one TextSpan, and openPayload reads it again later.
std::optional<PayloadPlace> readPayload(JsonReader& json) {
  if (json.peekKind() != Kind::Object) {
    json.skipValue();
    return std::nullopt;
  }
  Member<TextSpan> ciphertext;
  Member<std::string> salt, iv;
  Member<bool> algorithm;
  Member<double> iterations, tagLength;
  json.beginObject();
  bool first = true;
  std::string name;
  while (json.nextMember(first, name)) {
    if (name == "ciphertext") {
      if (json.peekKind() == Kind::Text) {
        ciphertext.set(json.skipText());
      } else {
        json.skipValue();
        ciphertext.setInvalid();
      }
    } else if (name == "salt") {
      readText(json, salt, kPayloadSaltBytes * 2);
    } else if (name == "iv") {
      readText(json, iv, kPayloadIvBytes * 2);
    } else if (name == "algorithm") {
      // The algorithm must be a text, but its content is not compared; iterations and tagLength
      // must be safe integers, and their values are not used here.
      const bool isText = json.peekKind() == Kind::Text;
      json.skipValue();
      if (isText) {
        algorithm.set(true);
      } else {
        algorithm.setInvalid();
      }
    } else if (name == "iterations") {
      readNumber(json, iterations);
    } else if (name == "tagLength") {
      readNumber(json, tagLength);
    } else {
      json.skipValue();
    }
  }
  if (!ciphertext.holds() || !salt.holds() || !iv.holds() || !algorithm.holds() ||
      !iterations.holds() || !tagLength.holds() || !isSafeInteger(iterations.value) ||
      !isSafeInteger(tagLength.value) || ciphertext.value.length == 0 ||
      salt.value.size() != kPayloadSaltBytes * 2 || iv.value.size() != kPayloadIvBytes * 2) {
    return std::nullopt;
  }
  // The lengths were checked above; fromHex may still give nullopt, and the payload is then
  // refused like any other shape fault.
  auto saltBytes = fromHex(salt.value);
  auto ivBytes = fromHex(iv.value);
  if (!saltBytes || !ivBytes) return std::nullopt;
  return PayloadPlace{std::move(*saltBytes), std::move(*ivBytes), ciphertext.value};
}

void readPayload(JsonReader& json, Member<PayloadPlace>& member) {
  auto payload = readPayload(json);
  if (payload) {
    member.set(std::move(*payload));
  } else {
    member.setInvalid();
  }
}

// An item as written: its texts still WTF-8, its vault's name kept for the check.
struct ItemRecord {
  std::string vaultName;
  ArchiveItem item;
};

// Member names are matched exactly and unknown ones skipped; a missing or mistyped member makes
// the whole item nullopt, which in turn fails the items list.
std::optional<ItemRecord> readItem(JsonReader& json) {
  if (json.peekKind() != Kind::Object) {
    json.skipValue();
    return std::nullopt;
  }
  Member<std::string> id, vaultName, name, category, mimeType, createdAt;
  Member<double> size;
  Member<PayloadPlace> payload;
  json.beginObject();
  bool first = true;
  std::string member;
  while (json.nextMember(first, member)) {
    if (member == "id") {
      readText(json, id);
    } else if (member == "vaultName") {
      readText(json, vaultName);
    } else if (member == "name") {
      readText(json, name);
    } else if (member == "category") {
      readText(json, category, 16);
    } else if (member == "mimeType") {
      readText(json, mimeType);
    } else if (member == "size") {
      readNumber(json, size);
    } else if (member == "encryptedPayload") {
      readPayload(json, payload);
    } else if (member == "createdAt") {
      readText(json, createdAt);
    } else {
      json.skipValue();
    }
  }
  // a size of -0 is a safe integer no less than 0, as the page sees it
  if (!id.holds() || !vaultName.holds() || !name.holds() || !category.holds() ||
      !mimeType.holds() || !createdAt.holds() || !size.holds() || !payload.holds() ||
      !isSafeInteger(size.value) || size.value < 0 ||
      std::find(kCategories.begin(), kCategories.end(), category.value) == kCategories.end()) {
    return std::nullopt;
  }
  ItemRecord record;
  record.vaultName = std::move(vaultName.value);
  record.item.id = std::move(id.value);
  record.item.name = std::move(name.value);
  record.item.category = std::move(category.value);
  record.item.mimeType = std::move(mimeType.value);
  // Exact, as size is a non-negative safe integer: -0.0 becomes 0, and values up to 2^53-1 fit in
  // a uint64_t.
  record.item.size = static_cast<std::uint64_t>(size.value);
  record.item.createdAt = std::move(createdAt.value);
  record.item.payload = std::move(payload.value);
  return record;
}

// The items list; nullopt when any element is not an item (the rest is still read as JSON).
void readItems(JsonReader& json, Member<std::vector<ItemRecord>>& member) {
  if (json.peekKind() != Kind::Array) {
    json.skipValue();
    member.setInvalid();
    return;
  }
  std::vector<ItemRecord> items;
  bool allItems = true;
  json.beginArray();
  bool first = true;
  while (json.nextElement(first)) {
    // After the first bad element the rest are still consumed, so the reader stays in step and a
    // JSON error further on still surfaces as damage.
    if (!allItems) {
      json.skipValue();
      continue;
    }
    auto item = readItem(json);
    if (item) {
      items.push_back(std::move(*item));
    } else {
      allItems = false;
      // Swapping with an empty vector frees the items read so far at once, as the list is already
      // lost.
      std::vector<ItemRecord>().swap(items);
    }
  }
  if (allItems) {
    member.set(std::move(items));
  } else {
    member.setInvalid();
  }
}

// Only the name and canary are kept; createdAt and biometricEnrollment must be present with the
// right types, but their values are dropped.
struct VaultRecord {
  std::string name;
  PayloadPlace canary;
};

void readVault(JsonReader& json, Member<VaultRecord>& member) {
  if (json.peekKind() != Kind::Object) {
    json.skipValue();
    member.setInvalid();
    return;
  }
  Member<std::string> name, createdAt;
  Member<PayloadPlace> canary;
  Member<bool> biometricEnrollment;
  json.beginObject();
  bool first = true;
  std::string key;
  while (json.nextMember(first, key)) {
    if (key == "name") {
      readText(json, name);
    } else if (key == "canary") {
      readPayload(json, canary);
    } else if (key == "biometricEnrollment") {
      if (json.peekKind() == Kind::Boolean) {
        biometricEnrollment.set(json.readBoolean());
      } else {
        json.skipValue();
        biometricEnrollment.setInvalid();
      }
    } else if (key == "createdAt") {
      readText(json, createdAt);
    } else {
      json.skipValue();
    }
  }
  // An empty vault name is refused here; every item must later name this vault exactly.
  if (!name.holds() || name.value.empty() || !createdAt.holds() || !canary.holds() ||
      !biometricEnrollment.holds()) {
    member.setInvalid();
    return;
  }
  member.set(VaultRecord{std::move(name.value), std::move(canary.value)});
}

// Reads the body's ciphertext text a piece at a time and undoes its JSON escapes. The text was
// checked when the body was read; it is checked again, as the file may have changed since.
class CiphertextText {
 public:
  // The ReadAt is held by reference, so the caller's function must outlive this reader;
  // openPayload keeps both on its own stack.
  CiphertextText(const ReadAt& body, const TextSpan& span) : body_(body), span_(span) {}

  // The next piece of characters, empty at the end; nullopt for anything Base64 cannot hold.
  std::optional<std::string_view> next() {
    // Loops because a piece that holds only the start of an escape yields no characters; reading
    // goes on until some come out or the span ends.
    while (done_ < span_.length) {
      // For a span of 600000 bytes and full reads, the asks are 262144, 262144, then 75712.
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(span_.length - done_, kPieceBytes));
      raw_.resize(want);
      const std::size_t got = body_(span_.offset + done_, raw_.data(), want);
      if (got == 0) return std::nullopt;  // the file is shorter than it was
      // A short read only advances done_ by what came, and the next loop asks again from there.
      done_ += got;
      const std::string_view raw(reinterpret_cast<const char*>(raw_.data()), got);
      // most texts have no escape: the piece goes as it is (the Base64 decoder refuses a
      // quote or anything outside ASCII, and control characters are refused here)
      if (pendingEscape_.empty() && std::none_of(raw.begin(), raw.end(), [](char c) {
            return c == '\\' || static_cast<unsigned char>(c) < 0x20;
          })) {
        // The view points into raw_ or chars_, so it stays valid only until the next call.
        return raw;
      }
      chars_.clear();
      for (char c : raw) {
        if (!take(c)) return std::nullopt;
      }
      if (!chars_.empty()) return std::string_view(chars_);
    }
    // The span ended inside an escape, which no whole JSON text can do.
    if (!pendingEscape_.empty()) return std::nullopt;
    // An empty view marks the end of the text; openPayload stops on it.
    return std::string_view();
  }

 private:
  // One character of the text; escapes are gathered until whole.
  bool take(char c) {
    if (pendingEscape_.empty()) {
      if (c == '\\') {
        pendingEscape_ += c;
        return true;
      }
      // Raw bytes 0x00 to 0x1F cannot stand in a JSON text, so they are refused outside an escape.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      chars_ += c;
      return true;
    }
    pendingEscape_ += c;
    if (pendingEscape_.size() == 2) {
      static constexpr std::string_view kEscapes = "\"\\/bfnrt";
      static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
      const auto found = kEscapes.find(c);
      // 'u' is not in kEscapes, so it is caught before the lookup result is used, and gathering
      // goes on for four hex digits.
      if (c == 'u') return true;
      if (found == std::string_view::npos) return false;
      chars_ += kMeanings[found];
      pendingEscape_.clear();
      return true;
    }
    if (pendingEscape_.size() < 6) return true;
    unsigned unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      const char digit = pendingEscape_[k];
      unit *= 16;
      if (digit >= '0' && digit <= '9') {
        unit += static_cast<unsigned>(digit - '0');
      } else if (digit >= 'a' && digit <= 'f') {
        unit += static_cast<unsigned>(digit - 'a' + 10);
      } else if (digit >= 'A' && digit <= 'F') {
        unit += static_cast<unsigned>(digit - 'A' + 10);
      } else {
        return false;
      }
    }
    pendingEscape_.clear();
    if (unit >= 0x80) return false;  // no Base64 character
    chars_ += static_cast<char>(unit);
    return true;
  }

  // done_ counts the span's bytes read so far; raw_ holds the last raw piece, chars_ the last
  // unescaped characters, and pendingEscape_ an escape still being gathered across pieces.
  const ReadAt& body_;
  TextSpan span_;
  std::uint64_t done_ = 0;
  std::vector<std::uint8_t> raw_;
  std::string chars_;
  std::string pendingEscape_;
};

// The sealed bytes pass through; the last 16 seen are held back, for they may be the tag.
class SealedBytes {
 public:
  SealedBytes(GcmOpener& opener, const PlaintextSink& plain) : opener_(opener), plain_(plain) {}

  void add(std::span<const std::uint8_t> bytes) {
    // While the total stays within kTagBytes, the bytes only fill the tail, as all of them may
    // still be the tag.
    if (held_ + bytes.size() <= kTagBytes) {
      std::copy(bytes.begin(), bytes.end(), tail_.begin() + static_cast<std::ptrdiff_t>(held_));
      held_ += bytes.size();
      return;
    }
    // what goes through: first from the held bytes, then from the new ones
    const std::size_t through = held_ + bytes.size() - kTagBytes;
    const std::size_t fromHeld = std::min(through, held_);
    open({tail_.data(), fromHeld});
    // The remaining held bytes move to the front, keeping their order ahead of the new ones.
    std::copy(tail_.begin() + static_cast<std::ptrdiff_t>(fromHeld),
              tail_.begin() + static_cast<std::ptrdiff_t>(held_), tail_.begin());
    held_ -= fromHeld;
    const std::size_t fromNew = through - fromHeld;
    open(bytes.first(fromNew));
    bytes = bytes.subspan(fromNew);
    std::copy(bytes.begin(), bytes.end(), tail_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += bytes.size();
  }

  bool finish() {
    // Fewer than kTagBytes in all means the text had no room for a tag; otherwise the held bytes
    // are the tag.
    if (held_ < kTagBytes) return false;
    return opener_.finish(std::span<const std::uint8_t, kTagBytes>(tail_));
  }

 private:
  // plainPiece_ is reused and grows to the largest piece; each piece goes to the sink before the
  // next call overwrites it.
  void open(std::span<const std::uint8_t> sealed) {
    if (sealed.empty()) return;
    plainPiece_.resize(sealed.size());
    opener_.update(sealed, plainPiece_.data());
    plain_(std::span<const std::uint8_t>(plainPiece_.data(), sealed.size()));
  }

  GcmOpener& opener_;
  const PlaintextSink& plain_;
  std::array<std::uint8_t, kTagBytes> tail_{};
  std::size_t held_ = 0;
  SecretBytes plainPiece_;
};

}  // namespace

// Checks before any passcode: the signature, the first line within kMaxHeaderLength, JSON shape,
// the version, then an exact text match for version 1.
ArchiveHeader readArchiveHeader(std::string_view prefix) {
  std::size_t skipped = 0;
  // A leading mark is skipped but still counted in bodyOffset.
  if (prefix.starts_with(kByteOrderMark)) skipped = kByteOrderMark.size();
  const std::string_view text = prefix.substr(skipped);
  if (!text.starts_with(kSignature)) {
    throw ArchiveRefused(Refusal::NotAnArchive, std::string(kNotAnArchiveMessage));
  }
  // looked for only within the first few kilobytes: a huge first line is damage, not work
  const auto lineEnd = text.substr(0, kMaxHeaderLength + 1).find('\n');
  // The line feed must lie within the first 4097 bytes after any mark; otherwise the archive
  // counts as damaged.
  if (lineEnd == std::string_view::npos) refuseAsDamaged();
  const std::string_view line = text.substr(0, lineEnd);

  // a JSON object first; its version, the last one given as JSON.parse keeps it, next
  std::optional<double> version;
  bool versionIsNumber = false;
  try {
    std::size_t given = 0;
    // The line is served to the JSON reader from memory, with `given` tracking how much has been
    // handed out so far.
    ByteReader in(
        [&](std::uint8_t* buffer, std::size_t capacity) {
          const std::size_t count = std::min(capacity, line.size() - given);
          std::memcpy(buffer, line.data() + given, count);
          given += count;
          return count;
        },
        line.size());
    JsonReader json(in);
    if (json.peekKind() != Kind::Object) refuseAsDamaged();
    json.beginObject();
    bool first = true;
    std::string name;
    while (json.nextMember(first, name)) {
      if (name == "version") {
        versionIsNumber = json.peekKind() == Kind::Number;
        // A non-number version is recorded with versionIsNumber false, so a later numeric member
        // can still replace it and the last one wins.
        version = versionIsNumber ? json.readNumber() : 0.0;
        if (!versionIsNumber) json.skipValue();
      } else {
        json.skipValue();
      }
    }
    // Anything after the object on this line makes it damaged.
    json.expectEnd();
  } catch (const JsonError&) {
    refuseAsDamaged();
  }
  if (!version || !versionIsNumber) refuseAsDamaged();
  // Version 2 gives UnsupportedVersion with "unsupported archive version: 2"; 1.5, 0 or -3 count
  // as damage.
  if (*version != 1) {
    // versions are counted 1, 2, 3, ...: anything else is no version at all
    if (!isSafeInteger(*version) || *version < 1) refuseAsDamaged();
    throw ArchiveRefused(
        Refusal::UnsupportedVersion,
        "unsupported archive version: " + std::to_string(static_cast<std::uint64_t>(*version)));
  }

  // this version's header is exactly one text: only the salt and the code vary
  const std::size_t saltAt = kHeaderBeforeSalt.size();
  // Salt at saltAt for 32 hex digits, then kHeaderBeforeMac, then 64 hex digits of code at macAt,
  // then kHeaderEnd; the length test makes the parts meet exactly.
  const std::size_t macAt = saltAt + 32 + kHeaderBeforeMac.size();
  if (line.size() != macAt + 64 + kHeaderEnd.size() || !line.starts_with(kHeaderBeforeSalt) ||
      line.substr(saltAt + 32, kHeaderBeforeMac.size()) != kHeaderBeforeMac ||
      !line.ends_with(kHeaderEnd) || !isLowerHex(line.substr(saltAt, 32)) ||
      !isLowerHex(line.substr(macAt, 64))) {
    refuseAsDamaged();
  }
  ArchiveHeader header;
  const auto salt = fromHex(line.substr(saltAt, 32));
  const auto mac = fromHex(line.substr(macAt, 64));
  std::copy(salt->begin(), salt->end(), header.salt.begin());
  std::copy(mac->begin(), mac->end(), header.mac.begin());
  // It counts the skipped mark, the line and its line feed; for example, no mark and a 200-byte
  // line give 201.
  header.bodyOffset = skipped + lineEnd + 1;
  return header;
}

// exportedAt, vault and items must all be present and valid; any JSON error, even after an invalid
// item, becomes Damaged.
ArchiveBody readArchiveBody(ByteReader& in) {
  JsonReader json(in);
  Member<std::string> exportedAt;
  Member<VaultRecord> vault;
  Member<std::vector<ItemRecord>> items;
  try {
    if (json.peekKind() != Kind::Object) refuseAsDamaged();
    json.beginObject();
    bool first = true;
    std::string name;
    while (json.nextMember(first, name)) {
      if (name == "exportedAt") {
        readText(json, exportedAt);
      } else if (name == "vault") {
        readVault(json, vault);
      } else if (name == "items") {
        readItems(json, items);
      } else {
        json.skipValue();
      }
    }
    json.expectEnd();
  } catch (const JsonError&) {
    refuseAsDamaged();
  }
  if (!exportedAt.holds() || !vault.holds() || !items.holds()) refuseAsDamaged();

  auto& records = items.value;
  // Ids must rise strictly in code-unit order, which also rules out duplicates; the comparisons
  // use the archive's own bytes, before wellFormed runs.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].vaultName != vault.value.name) refuseAsDamaged();
    // strictly ascending ids: no two alike, none out of place
    if (i > 0 && !precedesInCodeUnits(records[i - 1].item.id, records[i].item.id))
      refuseAsDamaged();
  }
  ArchiveBody body;
  body.exportedAt = wellFormed(exportedAt.value);
  body.vaultName = wellFormed(vault.value.name);
  body.canary = std::move(vault.value.canary);
  body.items.reserve(records.size());
  for (auto& record : records) {
    ArchiveItem& item = body.items.emplace_back(std::move(record.item));
    for (std::string* text :
         {&item.id, &item.name, &item.category, &item.mimeType, &item.createdAt}) {
      *text = wellFormed(*text);
    }
    // Each record's vault name equals the vault's own, so it is freed as the records are moved.
    std::string().swap(record.vaultName);
  }
  return body;
}

// Text pieces flow from CiphertextText through the Base64Decoder into SealedBytes and the
// GcmOpener, then to `plain`; the result is false for a bad escape, a short file, bad Base64 or a
// failed tag.
bool openPayload(const ReadAt& body, const PayloadPlace& place, const SecretBytes& key,
                 const PlaintextSink& plain) {
  GcmOpener opener(key, place.iv);
  SealedBytes sealed(opener, plain);
  CiphertextText text(body, place.ciphertext);
  Base64Decoder decoder;
  std::vector<std::uint8_t> decoded;
  for (;;) {
    const auto chars = text.next();
    if (!chars) return false;
    if (chars->empty()) break;
    // Room for chars/4*3+3 bytes; for example, 10 characters give 9.
    decoded.resize(chars->size() / 4 * 3 + 3);
    const std::size_t count = decoder.update(*chars, decoded.data());
    sealed.add({decoded.data(), count});
  }
  return decoder.finish() && sealed.finish();
}

VerifiedArchive VerifiedArchive::verify(ReadAt file, const ArchiveHeader& header,
                                        std::string_view passcode, const ProgressReport& progress) {
  // An empty passcode is refused before any key is derived.
  if (passcode.empty()) refuseAsDamaged();
  const auto macKey = deriveKey(passcode, header.salt);
  if (!macKey) refuseAsDamaged();

  // one pass over the body: the code computed over exactly the bytes that are read as JSON
  HmacSha256 mac(*macKey);
  // The HMAC is fed exactly the bytes the JSON reader takes, from the body's first byte on.
  std::uint64_t position = header.bodyOffset;
  ByteReader in([&](std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t got = file(position, buffer, capacity);
    position += got;
    mac.update({buffer, got});
    return got;
  });
  VerifiedArchive archive;
  archive.body_ = readArchiveBody(in);
  // The code is checked only after the whole body has been read, and before any payload key is
  // derived.
  if (!mac.matches(header.mac)) refuseAsDamaged();

  const std::uint64_t bodyOffset = header.bodyOffset;
  // From here on, offsets count from the body's start, matching the TextSpan places read from the
  // body.
  archive.bodyReader_ = [file = std::move(file), bodyOffset](
                            std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    return file(bodyOffset + offset, buffer, capacity);
  };

  // the canary proves the passcode before any item is opened
  const SecretBytes* canaryKey = archive.keyFor(archive.body_.canary, passcode);
  std::string canary;
  const bool canaryOpened = canaryKey && openPayload(archive.bodyReader_, archive.body_.canary,
                                                     *canaryKey, [&](auto piece) {
                                                       // Appending stops once past the canary's length, so
                                                       // a long plaintext is not held, and the comparison
                                                       // below then fails.
                                                       if (canary.size() <= kCanaryText.size())
                                                         canary.append(piece.begin(), piece.end());
                                                     });
  if (!canaryOpened || canary != kCanaryText) refuseAsDamaged();

  const auto& all = archive.body_.items;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SecretBytes* key = archive.keyFor(all[i].payload, passcode);
    // Each item's plaintext is dropped; this pass only proves that every tag holds.
    if (!key || !openPayload(archive.bodyReader_, all[i].payload, *key, [](auto) {}))
      refuseAsDamaged();
    if (progress) progress(i + 1, all.size());
  }
  return archive;
}

// Derives at most once per salt, so payloads sharing a salt share a key. The returned pointer
// stays valid, as std::map nodes do not move when others are inserted.
const SecretBytes* VerifiedArchive::keyFor(const PayloadPlace& place, std::string_view passcode) {
  auto found = keys_.find(place.salt);
  if (found == keys_.end()) {
    auto key = deriveKey(passcode, place.salt);
    if (!key) return nullptr;
    found = keys_.emplace(place.salt, std::move(*key)).first;
  }
  return &found->second;
}

SecretBytes VerifiedArchive::open(const ArchiveItem& item) const {
  const auto key = keys_.find(item.payload.salt);
  // Only keys cached by verify are used; a salt not met there is refused rather than derived
  // again.
  if (key == keys_.end()) refuseAsDamaged();
  // room for the most the text can decode to; the plaintext is held once, in place
  SecretBytes plain(static_cast<std::size_t>(item.payload.ciphertext.length / 4 * 3 + 3));
  std::size_t filled = 0;
  bool overflowed = false;
  const bool opened =
      openPayload(bodyReader_, item.payload, key->second, [&](std::span<const std::uint8_t> piece) {
        // Once a piece would overflow, it and all later pieces are dropped, and the result is
        // refused below.
        overflowed = overflowed || piece.size() > plain.size() - filled;
        if (overflowed) return;
        std::copy(piece.begin(), piece.end(), plain.data() + filled);
        filled += piece.size();
      });
  if (!opened || overflowed) refuseAsDamaged();
  // Trims to the bytes actually handed over, which Base64 padding can leave below the room set
  // aside.
  plain.resize(filled);
  return plain;
}

}  // namespace tavrin::archive
