// What a printer request may do without an encargado: the first ticket of
// an order, and the first drawer opening of a paid cash order (the store
// remembers both). Anything else (a reprint, a report, a drawer opened for
// no sale) needs an encargado, or an encargado's authorization token.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/dispatcher.h"

namespace tpv::server {

class PrinterPermission {
 public:
  struct Wants {
    bool ticket = false;
    bool drawer = false;
  };

  // Claims what is the order's first (body "orderId"), then asks for an
  // encargado for the rest. nullopt when refused: the answer (400 for a bad
  // orderId, 401/403) is set and nothing stays claimed.
  static std::optional<PrinterPermission> ask(const std::shared_ptr<host::StaffAccess>& staff,
                                              const httplib::Request& req, httplib::Response& res,
                                              const nlohmann::json& body, Wants wants);

  // The printer did not do it: the claims go back, so the camarero may try again.
  void giveBack() const;

 private:
  std::shared_ptr<host::StaffAccess> staff_;
  std::int64_t orderId_ = 0;
  bool ticket_ = false;
  bool drawer_ = false;
};

}  // namespace tpv::server
