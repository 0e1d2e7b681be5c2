// Which addresses may leave the application for the system's default handler.
#pragma once

#include <string>

namespace tpv::desktop {

// True for http:, https:, mailto: and tel: addresses (scheme case-insensitive)
// that carry something after the scheme and no control characters.
bool isExternalAddressAllowed(const std::string& uri);

// Spanish refusal text for an address that is not allowed.
std::string externalAddressRefusal(const std::string& uri);

}  // namespace tpv::desktop
