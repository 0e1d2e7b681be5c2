// Direct JSON text for the large results (order lists, exports, audit
// lists): the same text as toJson(x).dump(), written straight into one
// string instead of building a tree of small objects first.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"

namespace tpv::store {

std::string toJsonText(const std::vector<User>& list);
std::string toJsonText(const std::vector<Product>& list);
std::string toJsonText(const std::vector<Category>& list);
std::string toJsonText(const std::vector<Table>& list);
std::string toJsonText(const std::vector<Order>& list);
std::string toJsonText(const std::vector<AuditLog>& list);
std::string toJsonText(const std::vector<Customer>& list);
std::string toJsonText(const ExportData& data);
std::string toJsonText(const Order& order);

}  // namespace tpv::store
