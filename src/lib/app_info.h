// Fixed facts about the program, set at build time. The scheme, host and application
// identifier key the web view's profile: changing any of them loses every stored vault.
#pragma once

#include <string_view>

namespace tavrin {

inline constexpr std::string_view kProductName = "Tavrin Kelmire";
inline constexpr std::string_view kVersion = "2.1.0";
inline constexpr std::string_view kApplicationId = "com.tavrinkelmire.Vault";
inline constexpr std::string_view kCompanyName = "tavrinkelmire";

// The page's one origin: a custom scheme registered as secure and CORS-enabled,
// with a host under the special-use domain localhost.
inline constexpr std::string_view kPageScheme = "tavrin";
inline constexpr std::string_view kPageHost = "app.localhost";
inline constexpr std::string_view kStartPath = "/index.html";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;
// Painted before the page's first frame, so the window opens dark like the page, not white.
inline constexpr unsigned kWindowBackgroundRgb = 0x1a1a2e;

}  // namespace tavrin
