// Handlers that turn HTTP requests into dispatcher commands: the generic
// /api/invoke/{command} endpoint and the REST resources of the "http"
// storage mode.
#pragma once

#include <string>

#include "api_router.h"
#include "command_fn.h"

namespace tpv::server {

// HTTP status for a command outcome: 200, 404 unknown command, 400 invalid
// arguments, 500 store failure.
int httpStatusFor(host::CommandStatus status);

// POST /api/invoke/{command}: body is the argument object (empty means {}).
ApiRouter::Handler invokeHandler(CommandFn invoke);

// One REST resource, e.g. plural "products", singular "product": the
// dispatcher commands get_products, create_product {"product": body},
// update_product {"product": body}, delete_product {"id": n}.
struct RestResource {
  std::string plural;
  std::string singular;
};

ApiRouter::Handler listHandler(CommandFn invoke, RestResource resource);
ApiRouter::Handler createHandler(CommandFn invoke, RestResource resource);
ApiRouter::Handler updateHandler(CommandFn invoke, RestResource resource);  // match[1] is the id
ApiRouter::Handler deleteHandler(CommandFn invoke, RestResource resource);  // match[1] is the id

}  // namespace tpv::server
