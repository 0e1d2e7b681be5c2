// Stored form of a PIN, the same text the web client wrote before sign-in
// moved here: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>"
// (PBKDF2-HMAC-SHA256, 16-byte salt, 32-byte hash). A stored text without
// the tag is legacy digits of an older store; empty means no PIN yet.
#pragma once

#include <string>
#include <string_view>

#include "host/installation.h"  // kPinIterations

namespace tpv::host {

// Hashes with a fresh random salt.
std::string hashPin(std::string_view pin, int iterations = kPinIterations);

// Hashes with the given salt (fixed salts are for tests).
std::string hashPinWithSalt(std::string_view pin, std::string_view salt, int iterations);

struct PinCheck {
  bool matches = false;
  bool legacy = false;  // matched digits stored in the clear: store it hashed now
};

// Compares without an early exit. A malformed hash, or an empty stored
// text, never matches.
PinCheck verifyPin(std::string_view typed, std::string_view stored);

// Four digits, nothing else.
bool isPinFormat(std::string_view pin);

}  // namespace tpv::host
