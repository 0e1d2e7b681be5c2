// Changes announced to every open terminal over server-sent events
// (GET /api/events): after each successful write the server publishes the
// kind of record and its id, and each terminal re-reads what changed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tpv::server {

struct Change {
  std::string kind;     // "orders", "products", ... or "all" (reload everything)
  std::string action;   // "create", "update", "delete" or "reload"
  nlohmann::json id;    // the record's id, or null
};

// The change a successful write request made, if it changed stored records:
// REST paths (/api/{kind}[/{id}]) and store commands (/api/invoke/...).
std::optional<Change> changeForRequest(const std::string& method, const std::string& path, const std::string& body);

class EventHub {
 public:
  struct Event {
    std::uint64_t id = 0;
    std::string data;  // JSON of the Change
  };

  // Events kept for a terminal that reconnects with Last-Event-ID.
  static constexpr std::size_t kBacklog = 512;

  void publish(const Change& change);

  // Events after `lastId`, waiting until one comes, the deadline passes or
  // the hub closes. `missed` is set when events older than the backlog were
  // asked for (the terminal must re-read everything).
  std::vector<Event> waitAfter(std::uint64_t lastId, std::chrono::steady_clock::time_point deadline, bool& missed);

  std::uint64_t lastId() const;

  // Wakes every waiter; streams end.
  void close();
  bool closed() const { return closed_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> backlog_;
  std::uint64_t nextId_ = 1;
  std::atomic<bool> closed_{false};
};

struct EventStreamSettings {
  std::chrono::milliseconds heartbeat{15000};
  std::size_t maxStreams = 32;  // each holds a server thread
};

// GET /api/events: text/event-stream with "change" events, a heartbeat
// comment every `heartbeat`, and replay from Last-Event-ID.
class EventStreams {
 public:
  EventStreams(EventHub& hub, EventStreamSettings settings) : hub_(hub), settings_(settings) {}
  // `stillAllowed` (when given) is asked before each write: a stream whose
  // device was revoked meanwhile ends instead of announcing more changes.
  void serve(const httplib::Request& req, httplib::Response& res, std::function<bool()> stillAllowed = {});
  std::size_t open() const { return open_; }

 private:
  EventHub& hub_;
  EventStreamSettings settings_;
  std::atomic<std::size_t> open_{0};
};

}  // namespace tpv::server
