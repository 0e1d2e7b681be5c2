// The command dispatcher: the one entry point through which every transport
// (the desktop window, tpv-server) reaches the store and the file commands.
// It knows nothing of windows or HTTP.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tpv::host {

class DbState;  // the mutex-guarded optional Database (db_state.h)

enum class CommandStatus {
  Ok,           // `value` holds the JSON result
  NotFound,     // no command of that name; `error` says so
  InvalidArgs,  // an argument is missing or undecodable; nothing reached the store
  Failed,       // the command ran and failed; `error` is its text
  RecordNotFound,  // an update or delete named a record that does not exist;
                   // `error` reads "Registro no encontrado: <kind> <id>"
  Conflict,        // an order write refused against the stored order ("Conflicto
                   // de versión: ..." or "Conflicto de id: ..."); `current` holds it
};

struct CommandResult {
  CommandStatus status = CommandStatus::Ok;
  // The result (null for commands that return nothing). Records keep their
  // keys in the store's fixed order, hence ordered_json.
  nlohmann::ordered_json value;
  std::string error;  // set unless status is Ok

  // Conflict only: the stored record.
  nlohmann::ordered_json current;

  bool ok() const { return status == CommandStatus::Ok; }

  // The JSON text a transport sends back for an Ok result; any invalid
  // UTF-8 is replaced so the dump never throws.
  std::string dumpValue() const { return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }
};

// Folders the file commands write into; the transport decides them.
struct HostPaths {
  std::filesystem::path appDataDir;    // holds the database, "screenshots", "printerSettings.json"
  std::filesystem::path downloadsDir;  // the user's downloads folder
};

// Where a command must run: store commands and write_json_config on a worker
// pool, greet and the two screenshot commands on the UI (main) thread.
enum class CommandThread { Worker, Main };

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<DbState> state, HostPaths paths);

  // Runs one command to completion on the calling thread. Safe to call from
  // several threads at once.
  CommandResult dispatch(std::string_view command, const nlohmann::json& args);

  // The same for arguments still as JSON text (an empty text means no
  // arguments). Text that is not JSON, not an object, or larger than
  // kMaxArgsBytes gives InvalidArgs without running anything.
  CommandResult dispatchText(std::string_view command, std::string_view argsJson);
  static constexpr std::size_t kMaxArgsBytes = 32 * 1024 * 1024;

  // nullopt for a name that is not one of the commands.
  static std::optional<CommandThread> threadFor(std::string_view command);

 private:
  std::shared_ptr<DbState> state_;
  HostPaths paths_;
};

}  // namespace tpv::host
