#include "lib/resolve_asset.h"

#include <array>

namespace tavrin {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendReplacement(std::string& out) {
  out += "\xEF\xBF\xBD";
}

// UTF-8 decoding with replacement, as the web platform does it: each maximal invalid
// subpart becomes one U+FFFD, so the result is always valid UTF-8.
std::string sanitizeUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      appendReplacement(out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = (k == 0) ? lower : 0x80;
      const unsigned char hi = (k == 0) ? upper : 0xBF;
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes, i, j - i);
    } else {
      appendReplacement(out);
    }
    i = j;  // resume at the byte that broke the sequence (or after the whole sequence)
  }
  return out;
}

std::string_view extensionOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kMediaTypes{
    MediaType{".html", "text/html"},    MediaType{".js", "text/javascript"},
    MediaType{".css", "text/css"},      MediaType{".woff2", "font/woff2"},
    MediaType{".svg", "image/svg+xml"}, MediaType{".png", "image/png"},
    MediaType{".ico", "image/x-icon"},  MediaType{".json", "application/json"},
    MediaType{".txt", "text/plain"},    MediaType{".map", "application/json"},
};

// "text/html" for a path without an extension, the known type for a known one, else empty.
std::string_view mediaTypeFor(std::string_view path) {
  const auto ext = extensionOf(path);
  if (ext.empty()) return "text/html";
  for (const auto& m : kMediaTypes) {
    if (m.extension == ext) return m.type;
  }
  return {};
}

AssetResponse serverError(AssetResponse response, const std::string& message) {
  response.status = 500;
  response.mediaType = "text/plain";
  response.body.assign(message.begin(), message.end());
  return response;
}

}  // namespace

std::string percentDecodeUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return sanitizeUtf8(bytes);
}

AssetResponse resolveAsset(std::span<const EmbeddedAsset> table, const PageOrigin& origin,
                           std::string_view requestPath) {
  // 1. query and fragment are ignored
  const auto cut = requestPath.find_first_of("?#");
  std::string_view raw = requestPath.substr(0, cut);
  // 2. one trailing "/" goes
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // 3. percent-decoding
  std::string path = percentDecodeUtf8(raw);
  // 4. the root is the page; otherwise drop a leading "/"
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 5. the fallback chain, ending in the page itself
  const std::array candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                              std::string("/index.html")};
  const EmbeddedAsset* asset = nullptr;
  for (const auto& key : candidates) {
    if ((asset = findAsset(table, key))) break;
  }

  AssetResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", origin.text());
  response.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  // Only a broken build gets here: the table always holds "index.html" and streams the packer
  // wrote itself. Say so in the answer rather than serve an empty page that looks like success.
  if (!asset)
    return serverError(std::move(response), "index.html is missing from the embedded page files");
  auto bytes = decompressAsset(*asset);
  if (!bytes) {
    return serverError(std::move(response),
                       "the embedded file " + std::string(asset->key) + " is damaged");
  }
  response.body = std::move(*bytes);

  // 6. the media type follows the requested path's extension; a path without one is a page.
  // An extension we do not know takes the type of the file actually served, so a mistyped
  // address still shows the page instead of offering it as a download.
  response.mediaType = std::string(mediaTypeFor(path));
  if (response.mediaType.empty()) response.mediaType = std::string(mediaTypeFor(asset->key));
  if (response.mediaType.empty()) response.mediaType = "application/octet-stream";
  return response;
}

}  // namespace tavrin
