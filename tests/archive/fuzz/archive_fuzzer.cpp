// libFuzzer target over everything in tavrin-kelmire-archive that an archive's bytes reach
// before a passcode is of any use: the header, the body's JSON and its records, a payload's
// text on its way to AES-GCM (under a fixed key, so no derivation slows the search), the
// Base64 decoder against a plain rendering of the browsers' algorithm, and what becomes of
// names when they are shown or written. Built with AddressSanitizer and UndefinedBehavior-
// Sanitizer by scripts/fuzz.sh; any crash, sanitizer report or broken promise is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_crypto.h"
#include "archive/extract_names.h"
#include "archive/json_reader.h"
#include "archive/vault_archive.h"

using namespace tavrin::archive;

namespace {

[[noreturn]] void broken(const char* promise, std::string_view about) {
  std::fprintf(stderr, "broken promise: %s\n  [%.*s]\n", promise, static_cast<int>(about.size()),
               about.data());
  std::abort();
}

// The length of the well-formed UTF-8 character at `at`, or 0.
std::size_t characterAt(std::string_view text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return point = lead, 1;
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  point = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(k) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool hidesText(char32_t point) {
  return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
         point == 0x200E || point == 0x200F || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// Well-formed UTF-8 with nothing that steers a terminal or hides text.
bool showsPlainly(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    const std::size_t length = characterAt(text, at, point);
    if (length == 0 || hidesText(point)) return false;
    at += length;
  }
  return true;
}

void checkName(std::string_view name, std::string_view category, std::string_view id) {
  const std::string shown = printable(name);
  if (!showsPlainly(shown)) broken("a printed name shows plainly", shown);
  const std::string file = plainFileName(name, category, id);
  if (file.empty() || file == "." || file == "..") broken("a file name is a name", file);
  if (file.size() > 240) broken("a file name leaves room for a number", file);
  if (numberedName(file, 99999).size() > 255) broken("a numbered file name fits", file);
  if (file.find_first_of("/\\") != std::string::npos) broken("a file name is one component", file);
  if (file.front() == '.' || file.front() == ' ') broken("a file name is not hidden", file);
  if (!showsPlainly(file)) broken("a file name shows plainly", file);
}

// The browsers' forgiving Base64 decode, written as its specification reads.
std::optional<std::string> forgivingBase64(std::string_view text) {
  std::string data;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') data += c;
  }
  if (data.size() % 4 == 0) {
    if (data.ends_with("==")) {
      data.resize(data.size() - 2);
    } else if (data.ends_with("=")) {
      data.resize(data.size() - 1);
    }
  }
  if (data.size() % 4 == 1) return std::nullopt;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const auto value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

void checkBase64(std::string_view text, std::size_t cut) {
  const auto expected = forgivingBase64(text);
  const auto whole = fromBase64(text);
  const auto asText = [](const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                 : std::nullopt;
  };
  if (asText(whole) != expected) broken("Base64 is read as atob reads it", text);
  std::vector<std::uint8_t> out(text.size() + 8);
  Base64Decoder decoder;
  cut = std::min(cut, text.size());
  std::size_t count = decoder.update(text.substr(0, cut), out.data());
  count += decoder.update(text.substr(cut), out.data() + count);
  const auto pieces =
      decoder.finish() ? std::optional<std::string>(std::string(out.begin(), out.begin() + count))
                       : std::nullopt;
  if (pieces != expected) broken("Base64 in pieces is read as in one", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = size ? 1 + data[size - 1] % 97 : 1;

  // the header, and where the body would begin
  std::size_t bodyOffset = 0;
  try {
    bodyOffset = readArchiveHeader(input.substr(0, kHeaderPrefixBytes)).bodyOffset;
    if (bodyOffset > size) broken("the body begins inside the file", input.substr(0, 64));
  } catch (const ArchiveRefused& refused) {
    const std::string_view message = refused.what();
    if (message != kDamagedMessage && message != kNotAnArchiveMessage &&
        !message.starts_with("unsupported archive version: "))
      broken("a header is refused with one of three messages", message);
    const auto lineEnd = input.find('\n');
    bodyOffset = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  }

  // the body, in pieces of a size the input chooses, then every payload opened from it
  const std::string_view body = input.substr(bodyOffset);
  std::size_t given = 0;
  ByteReader in(
      [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min(capacity, body.size() - given);
        std::memcpy(buffer, body.data() + given, count);
        given += count;
        return count;
      },
      piece);
  try {
    const ArchiveBody parsed = readArchiveBody(in);
    if (given != body.size()) broken("a body is read to its end", body.substr(0, 64));
    const ReadAt bodyAt = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
      if (offset >= body.size()) return std::size_t{0};
      const std::size_t count =
          std::min<std::size_t>(capacity, body.size() - static_cast<std::size_t>(offset));
      std::memcpy(buffer, body.data() + offset, count);
      return count;
    };
    SecretBytes key(kKeyBytes);
    std::vector<const PayloadPlace*> payloads = {&parsed.canary};
    for (const auto& item : parsed.items) {
      checkName(item.name, item.category, item.id);
      if (!showsPlainly(printable(item.id))) broken("a printed id shows plainly", item.id);
      payloads.push_back(&item.payload);
    }
    for (const PayloadPlace* place : payloads) {
      if (place->ciphertext.offset + place->ciphertext.length > body.size())
        broken("a ciphertext lies inside the body", body.substr(0, 64));
      std::size_t opened = 0;
      openPayload(bodyAt, *place, key,
                  [&](std::span<const std::uint8_t> plain) { opened += plain.size(); });
      if (opened > place->ciphertext.length) broken("a payload opens to no more than its text", "");
    }
  } catch (const ArchiveRefused& refused) {
    if (std::string_view(refused.what()) != kDamagedMessage)
      broken("a body is refused as damaged", refused.what());
  }

  // the bytes themselves as a name, an id and Base64
  const std::string_view name = input.substr(0, 1000);
  checkName(name, size % 2 ? "Text" : "Credential", input.substr(size / 2, 40));
  checkBase64(input.substr(0, 4000), piece);
  return 0;
}
