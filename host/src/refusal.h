// A command refused for who is asking or with what: the status, the stable
// code the transports send ({"error", "code", ...details}) and the details
// (the role needed, the seconds until a locked PIN may be tried again).
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "host/dispatcher.h"

namespace tpv::host {

struct Refusal : std::runtime_error {
  Refusal(CommandStatus status_, std::string code_, const std::string& text,
          nlohmann::ordered_json details_ = nlohmann::ordered_json::object())
      : std::runtime_error(text), status(status_), code(std::move(code_)), details(std::move(details_)) {}
  CommandStatus status;
  std::string code;
  nlohmann::ordered_json details;
};

}  // namespace tpv::host
