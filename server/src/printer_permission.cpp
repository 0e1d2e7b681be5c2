#include "printer_permission.h"

#include <cstdint>

#include "command_handlers.h"
#include "json_response.h"
#include "staff_gate.h"

namespace tpv::server {

using nlohmann::json;

std::optional<PrinterPermission> PrinterPermission::ask(const std::shared_ptr<host::StaffAccess>& staff,
                                                        const httplib::Request& req, httplib::Response& res,
                                                        const json& body, Wants wants) {
  PrinterPermission permission;
  permission.staff_ = staff;
  const json orderId = body.value("orderId", json());
  if (!orderId.is_null()) {
    if (!orderId.is_number_integer() ||
        (orderId.is_number_unsigned() && orderId.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      sendError(res, 400, "\"orderId\" debe ser el número del pedido");
      return std::nullopt;
    }
    permission.orderId_ = orderId.get<std::int64_t>();
    permission.ticket_ = wants.ticket && staff->claimOrderOnce(host::OrderOnceKind::TicketPrint, permission.orderId_);
    permission.drawer_ =
        wants.drawer && staff->claimOrderOnce(host::OrderOnceKind::DrawerOpening, permission.orderId_);
  }
  if ((wants.ticket && !permission.ticket_) || (wants.drawer && !permission.drawer_)) {
    const auto permitted = staff->permit(tokensOf(req), host::Role::Encargado, req.method + " " + req.path);
    if (!permitted.ok()) {
      permission.giveBack();
      sendFailure(res, permitted);
      return std::nullopt;
    }
  }
  return permission;
}

void PrinterPermission::giveBack() const {
  if (ticket_) staff_->releaseOrderOnce(host::OrderOnceKind::TicketPrint, orderId_);
  if (drawer_) staff_->releaseOrderOnce(host::OrderOnceKind::DrawerOpening, orderId_);
}

}  // namespace tpv::server
