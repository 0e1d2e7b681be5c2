// Benchmark stores, generated once per run in a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "internals.h"  // the raw connection and the audit query, for the tool comparisons

namespace tpv::bench {

struct Stores {
  std::filesystem::path dir;
  std::filesystem::path ordersPath;  // 10,000 orders of 5 lines + catalogue
  std::filesystem::path auditPath;   // 1,000,000 audit entries
  std::filesystem::path emptyPath;   // nothing yet
  std::filesystem::path bigPath;     // 40,000 orders = 200,000 lines
  std::shared_ptr<store::Database> orders, audit, empty, big;
  std::int64_t auditUserId = 7;      // the user the filtered query asks for
};

// Builds every store; prints how long each took.
Stores& stores();

store::Order makeOrder(std::int64_t id);

}  // namespace tpv::bench
