// Fixed identity of the desktop application, shared by every platform backend.
#pragma once

namespace tpv::desktop {

inline constexpr const char* kProductName = "TPV El Velmor";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "com.elvelmor.tpv";
inline constexpr const char* kWindowTitle = "TPV: El Velmor";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;

// The page origin the host trusts with window.__TPV_HOST__.
inline constexpr const char* kAppScheme = "tpv";
inline constexpr const char* kAppOrigin = "tpv://app";
inline constexpr const char* kEntryUrl = "tpv://app/index.html";

// WebKit's own storage (local storage, IndexedDB, caches) lives here, inside
// the application data directory, so it survives restarts and upgrades.
inline constexpr const char* kWebDataFolder = "webview";

}  // namespace tpv::desktop
