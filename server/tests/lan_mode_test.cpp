// LAN mode: the counter and the devices, pairing, revocation, the event
// stream, the fiscal bridge under the server's origin and HTTPS. The tablet
// is played from 127.0.0.2 (a loopback peer that does not name the server
// the counter's way); no traffic leaves loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace tpv::server::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A documentation address (RFC 5737) standing for the machine's LAN
// address; it is only ever written in Host headers.
const std::string kLanName = "192.0.2.10";

// Runs a TpvServer in LAN mode on its own thread for as long as the object lives. The constructor
// overrides the network settings of the config it is given, so callers choose just the rest:
// devices, events, bridge, staff.
class LanServer {
 public:
  LanServer(ServerConfig config, CommandFn invoke) {
    config.host = "0.0.0.0";
    config.port = 0;
    config.lan = true;
    config.lanNames = {kLanName};
    config.logLine = [](const std::string&) {};
    if (!config.staff) config.staff = std::make_shared<FakeStaff>();
    server_ = std::make_unique<TpvServer>(std::move(config), std::move(invoke));
    // Port 0 lets the system choose a free port, and bind() reports which. Binding here, before
    // the thread starts, means port() is valid as soon as the constructor returns; a result of 0
    // is treated as failure.
    port_ = server_->bind();
    if (port_ == 0) throw std::runtime_error("no port");
    thread_ = std::thread([this] { server_->run(); });
  }
  ~LanServer() {
    // stop() has to come before join(): the thread sits in run() and would not end otherwise. The
    // join also keeps server_ alive until run() has returned.
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  TpvServer& server() { return *server_; }

  // A client connecting from `address` (127.0.0.1 is the counter's own
  // page), signed in with the test session.
  std::unique_ptr<httplib::Client> from(const std::string& address) const {
    // The address is the host the client dials, and httplib also writes it with the port into the
    // Host header unless a request sets its own. That header is what tells the counter from a
    // device in the tests below.
    auto cli = std::make_unique<httplib::Client>(address, port_);
    // The time limits turn a server that does not answer into a failed test instead of a hang.
    cli->set_connection_timeout(5);
    cli->set_read_timeout(5);
    // With the session on each request by default, a 401 in the pairing tests is about the device
    // and not about a missing sign-in.
    cli->set_default_headers({{"X-TPV-Session", kTestSession}});
    return cli;
  }

 private:
  std::unique_ptr<TpvServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Gives each test a running LAN server, a counter client and a tablet client. A test that needs
// other bridge settings fills bridge_ and calls start() again.
class LanModeTest : public ::testing::Test {
 protected:
  LanModeTest() { start(); }

  // Starts the server, or restarts it. The port changes with each start, so both clients are
  // rebuilt and port() has to be read again afterwards.
  void start() {
    // The old server is stopped first, so that two registries do not work on the same devices.json
    // at once.
    server_.reset();
    ServerConfig config;
    // The path is the same at each start, which is how pairings carry over a restart within one
    // test.
    config.devices = std::make_shared<DeviceRegistry>(tmp_.path() / "devices.json");
    // A short heartbeat lets the stream tests see one well inside their 5 s waits. It also bounds
    // how long a StreamReader needs to notice that it should stop.
    config.events.heartbeat = 300ms;
    // The settings are copied into the config here, so assigning bridge_ later has no effect until
    // the next start().
    config.bridge = bridge_;
    server_ = std::make_unique<LanServer>(std::move(config), fake_.fn());
    counter_ = server_->from("127.0.0.1");
    tablet_ = server_->from("127.0.0.2");
  }

  std::string port() const { return std::to_string(server_->port()); }

  // Pairs a tablet through the HTTP endpoints; returns its token.
  std::string pair(const std::string& name) {
    // The counter asks for the code and the tablet exchanges it, as the two roles require. The
    // checks are EXPECT because ASSERT can be used just in functions returning void.
    auto code = counter_->Post("/api/devices/pairing-code", "", "application/json");
    EXPECT_TRUE(code && code->status == 200);
    auto paired = tablet_->Post("/api/devices/pair", json{{"code", bodyJson(code)["code"]}, {"name", name}}.dump(),
                                "application/json");
    EXPECT_TRUE(paired && paired->status == 200) << (paired ? paired->body : "");
    return bodyJson(paired)["token"].get<std::string>();
  }

  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  // Members are destroyed in reverse order, so the server stops before the directory holding its
  // registry file and the fake dispatcher go away.
  TempDir tmp_;
  FakeDispatcher fake_;
  std::optional<BridgeSettings> bridge_;
  std::unique_ptr<LanServer> server_;
  std::unique_ptr<httplib::Client> counter_;
  std::unique_ptr<httplib::Client> tablet_;
};

TEST_F(LanModeTest, TheCounterIsALoopbackPeerNamingTheServerByItsLocalNames) {
  fake_.respond = [](std::string_view, const json&) { return okResult(json::array()); };
  const std::string p = port();
  const struct {
    const char* from;
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:" + p, 200},
      {"127.0.0.1", "localhost:" + p, 200},
      {"127.0.0.2", "127.0.0.1:" + p, 200},  // loopback peer and a counter name
      {"127.0.0.2", "127.0.0.2:" + p, 401},  // a page opened at http://127.0.0.2:PORT/
      {"127.0.0.1", "127.0.0.2:" + p, 401},
      {"127.0.0.1", kLanName + ":" + p, 401},  // the LAN address is a device's name for the server
      {"127.0.0.3", "127.0.0.3:" + p, 401},
      {"127.0.0.2", "rebind.evil.example:" + p, 421},
      {"127.0.0.2", "127.0.0.2:1", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " as " + c.host);
    auto cli = server_->from(c.from);
    // The explicit Host replaces the one httplib would derive from the dialled address.
    auto res = cli->Get("/api/products", httplib::Headers{{"Host", c.host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 401) {
      const json body = bodyJson(res);
      EXPECT_EQ(body["code"], "DEVICE_NOT_PAIRED");
      // The stem matches whatever ending the Spanish word takes in the message.
      EXPECT_NE(body["error"].get<std::string>().find("emparejad"), std::string::npos);
    }
  }
  // Three rows expect 200, so a fourth call would mean that a refused request had still reached
  // the dispatcher.
  EXPECT_EQ(fake_.calls().size(), 3u);  // only the counter's reads ran
}

TEST_F(LanModeTest, AnUnpairedDeviceReadsAndWritesNothing) {
  const std::string record = json{{"id", 1}, {"name", "x"}}.dump();
  // The list mixes data, commands, device management, events, printer and bridge. The unknown
  // route is there too: it must give 401 and not 404, so an unpaired device does not learn which
  // routes exist.
  const struct {
    const char* method;
    const char* path;
  } cases[] = {
      {"GET", "/api/orders"},        {"POST", "/api/orders"},           {"PUT", "/api/orders/1"},
      {"DELETE", "/api/orders/1"},   {"POST", "/api/invoke/export_data"}, {"POST", "/api/invoke/clear_all_data"},
      {"GET", "/api/devices"},       {"POST", "/api/devices/pairing-code"}, {"GET", "/api/events"},
      {"POST", "/api/printer/open-drawer"}, {"POST", "/api/aeat/facturas/alta"}, {"GET", "/api/nothing"},
  };
  // Both a missing token and one that was not issued are tried, giving 24 requests over the 12
  // routes.
  for (const auto& token : {std::string(), std::string("0123456789abcdef")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.path + " token '" + token + "'");
      httplib::Headers headers;
      if (!token.empty()) headers = bearer(token);
      const std::string method = c.method;
      // httplib has one function per verb, so the method text picks the call; anything other than
      // GET, PUT or POST falls through to Delete.
      auto res = method == "GET"    ? tablet_->Get(c.path, headers)
                 : method == "PUT"  ? tablet_->Put(c.path, headers, record, "application/json")
                 : method == "POST" ? tablet_->Post(c.path, headers, record, "application/json")
                                    : tablet_->Delete(c.path, headers, record, "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401);
    }
  }
  EXPECT_TRUE(fake_.calls().empty());
  // The page itself and the pairing exchange stay open.
  auto info = tablet_->Get("/api/server-info");
  ASSERT_TRUE(info);
  // A device without a token is still answered here, and the role tells its page that it has to
  // pair.
  EXPECT_EQ(bodyJson(info)["role"], "unpaired");
}

TEST_F(LanModeTest, PairingGivesATokenUntilTheCounterRevokesIt) {
  fake_.respond = [](std::string_view, const json&) { return okResult(json::array()); };
  auto info = counter_->Get("/api/server-info");
  ASSERT_TRUE(info);
  // The counter gets its role without any token, from the way it names the server.
  EXPECT_EQ(bodyJson(info)["role"], "counter");

  const std::string token = pair("Terraza 1");
  EXPECT_GE(token.size(), 64u);
  auto res = tablet_->Get("/api/products", bearer(token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The same request that answers "unpaired" without a token names the device once the token is
  // sent.
  info = tablet_->Get("/api/server-info", bearer(token));
  EXPECT_EQ(bodyJson(info)["role"], "device");
  EXPECT_EQ(bodyJson(info)["device"]["name"], "Terraza 1");

  // A paired device is still not the counter.
  for (const char* path : {"/api/devices"}) {
    res = tablet_->Get(path, bearer(token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  res = tablet_->Post("/api/devices/pairing-code", bearer(token), "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  // A used or wrong code pairs nobody.
  res = tablet_->Post("/api/devices/pair", json{{"code", "000000"}, {"name", "Intruso"}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  auto list = counter_->Get("/api/devices");
  ASSERT_TRUE(list);
  const json devices = bodyJson(list);
  // A single entry also shows that the refused attempt left nothing in the registry.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["name"], "Terraza 1");
  EXPECT_TRUE(devices[0]["lastSeenAt"].is_number());
  // The list must not hand out the stored hash of a token.
  EXPECT_FALSE(devices[0].contains("tokenHash"));

  // Pairings survive a restart of the server.
  start();
  // start() has replaced tablet_ and the registry object, so this token can be recognised only
  // from what was saved in devices.json.
  res = tablet_->Get("/api/products", bearer(token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // The id was read before the restart and is used after it, so ids have to survive in the file as
  // well as tokens.
  res = tablet_->Delete(("/api/devices/" + devices[0]["id"].get<std::string>()).c_str(), bearer(token), "",
                        "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);  // a device cannot revoke
  res = counter_->Delete(("/api/devices/" + devices[0]["id"].get<std::string>()).c_str(), httplib::Headers{}, "",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Revocation applies to the very next request. The answer is 401 and not 403, because the token
  // no longer stands for any device.
  res = tablet_->Get("/api/products", bearer(token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(bodyJson(counter_->Get("/api/devices")), json::array());
}

TEST_F(LanModeTest, OriginsOfTheServersLanNamesAreOwnOrigins) {
  fake_.respond = [](std::string_view, const json&) { return okResult(json::array()); };
  const std::string token = pair("Barra");
  const struct {
    std::string origin;
    int status;
  } cases[] = {
      {"http://127.0.0.2:" + port(), 200},
      {"http://" + kLanName + ":" + port(), 200},
      {"http://127.0.0.1:" + port(), 200},
      {"https://127.0.0.2:" + port(), 403},  // not served over TLS
      {"http://192.0.2.11:" + port(), 403},
      {"http://evil.example", 403},
  };
  for (const auto& c : cases) {
    // The tablet is properly paired, so a 403 here can come from the Origin alone.
    auto res = tablet_->Get("/api/products", {{"Origin", c.origin}, {"Authorization", "Bearer " + token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.origin;
  }
}

// Reads an event stream on its own thread.
class StreamReader {
 public:
  StreamReader(const LanServer& server, const std::string& from, const std::string& path,
               httplib::Headers headers = {}) {
    // The server is captured by reference but used just once, to make the client. It may therefore
    // be destroyed after the stream has connected, as the stop test does; the other arguments are
    // copied.
    thread_ = std::thread([this, &server, from, path, headers] {
      auto cli = server.from(from);
      // This is longer than the 5 s waits below, so a quiet stream fails in the waiting test
      // before the read gives up.
      cli->set_read_timeout(10);
      // Get blocks for the life of the stream. The first callback runs when the headers are in,
      // the second for each piece of the body.
      auto res = cli->Get(
          path.c_str(), headers,
          [this](const httplib::Response& r) {
            std::lock_guard lock(mutex_);
            status_ = r.status;
            contentType_ = r.get_header_value("Content-Type");
            return true;
          },
          [this](const char* data, std::size_t length) {
            std::lock_guard lock(mutex_);
            // A piece may end in the middle of an event, so the text is gathered and searched as a
            // whole.
            text_.append(data, length);
            changed_.notify_all();
            // Returning false makes httplib abandon the request, the one way to leave a stream
            // that has no end of its own.
            return !stop_;
          });
      // This is reached after a refusal or a failed connection too, so waiters wake up instead of
      // sitting out their limit.
      std::lock_guard lock(mutex_);
      finished_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    {
      // The lock is released before the join. Held across it, it would block the reader in its
      // callback and neither thread could go on. The reader sees stop_ when the next piece
      // arrives, at the latest with a heartbeat on a live stream.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    thread_.join();
  }
  // Waits until the text read so far contains `needle` (5 s at most).
  bool waitFor(const std::string& needle) {
    std::unique_lock lock(mutex_);
    // The wait also ends when the stream does, so the text is searched again to tell a match from
    // a stream that closed without one.
    return changed_.wait_for(lock, 5s, [&] { return text_.find(needle) != std::string::npos || finished_; }) &&
           text_.find(needle) != std::string::npos;
  }
  bool waitFinished() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return finished_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Stays 0 until the headers arrive. Since they come before any text, the value is settled once
  // waitFor() has succeeded.
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::string contentType() {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

 private:
  // Guards the fields below except thread_, which just the constructor and destructor touch.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::string contentType_;
  int status_ = 0;
  bool stop_ = false;
  bool finished_ = false;
  std::thread thread_;
};

TEST_F(LanModeTest, EveryWriteIsAnnouncedToEveryTerminalWithAHeartbeatBetween) {
  const std::string token = pair("Terraza");
  // The counter offers compression as a browser would, and its events must still arrive promptly
  // enough for the waits below.
  StreamReader counterStream(*server_, "127.0.0.1", "/api/events", {{"Accept-Encoding", "gzip, deflate, br"}});
  // The token travels in the query because a browser's EventSource cannot set an Authorization
  // header.
  StreamReader tabletStream(*server_, "127.0.0.2", "/api/events?token=" + token);
  // Both streams must be open before the first write, or its announcement could be missed.
  ASSERT_TRUE(counterStream.waitFor(": conectado"));
  ASSERT_TRUE(tabletStream.waitFor(": conectado"));
  EXPECT_EQ(counterStream.contentType(), "text/event-stream");
  EXPECT_EQ(tabletStream.status(), 200);

  // A write from the tablet, then one from the counter.
  auto res = tablet_->Put("/api/orders/1700000000123", bearer(token), R"({"id":1700000000123})", "application/json");
  ASSERT_TRUE(res && res->status == 200);
  res = counter_->Post("/api/invoke/create_product", R"({"product":{"id":27,"name":"Agua"}})", "application/json");
  ASSERT_TRUE(res && res->status == 200);
  // A refused write announces nothing.
  fake_.respond = [](std::string_view, const json&) { return errorResult(host::CommandStatus::Failed, "no"); };
  // Any reply will do here; what matters is the later check that no event carries id 5.
  ASSERT_TRUE(counter_->Delete("/api/products/5", httplib::Headers{}, "", "application/json"));

  // nlohmann::json writes object keys in alphabetical order, so the whole line can be compared as
  // text.
  const std::string order = R"(data: {"action":"update","id":1700000000123,"kind":"orders"})";
  const std::string product = R"(data: {"action":"create","id":27,"kind":"products"})";
  for (auto* stream : {&counterStream, &tabletStream}) {
    // The product was written last, so once it is here the order must be here as well.
    ASSERT_TRUE(stream->waitFor(product)) << stream->text();
    const std::string text = stream->text();
    // A missing order fails too: find() then gives npos, which is larger than any position.
    EXPECT_LT(text.find(order), text.find(product));
    EXPECT_NE(text.find("event: change\n"), std::string::npos);
    EXPECT_EQ(text.find(R"("id":5)"), std::string::npos);
    // Quiet streams still carry a heartbeat.
    EXPECT_TRUE(stream->waitFor(": latido\n\n")) << stream->text();
  }

  // A revoked device's stream is refused at its next connection.
  const std::string id = bodyJson(counter_->Get("/api/devices"))[0]["id"].get<std::string>();
  ASSERT_EQ(counter_->Delete(("/api/devices/" + id).c_str(), httplib::Headers{}, "", "application/json")->status, 200);
  // Its stream already open ends at its next write (the heartbeat here) instead of announcing more.
  ASSERT_TRUE(tabletStream.waitFinished()) << tabletStream.text();
  StreamReader revoked(*server_, "127.0.0.2", "/api/events?token=" + token);
  ASSERT_TRUE(revoked.waitFinished());
  EXPECT_EQ(revoked.status(), 401);
}

TEST_F(LanModeTest, AReconnectingTerminalGetsWhatItMissed) {
  // These writes happen with no stream open. They become events 1 and 2, the numbers the resumed
  // stream counts from.
  counter_->Post("/api/orders", R"({"id":1})", "application/json");
  counter_->Post("/api/orders", R"({"id":2})", "application/json");
  // Naming event 1 as the last one seen asks for what came after it, which is the order with id 2.
  StreamReader resumed(*server_, "127.0.0.1", "/api/events", {{"Last-Event-ID", "1"}});
  ASSERT_TRUE(resumed.waitFor(R"("id":2)")) << resumed.text();
  // The comma ends the number, so an id that merely begins with 1 would not match.
  EXPECT_EQ(resumed.text().find(R"("id":1,)"), std::string::npos);
  // An id from another run of the server: re-read everything.
  StreamReader stale(*server_, "127.0.0.1", "/api/events", {{"Last-Event-ID", "999999"}});
  EXPECT_TRUE(stale.waitFor(R"(data: {"action":"reload","id":null,"kind":"all"})")) << stale.text();
}

TEST_F(LanModeTest, EventStreamsEndWhenTheServerStops) {
  StreamReader stream(*server_, "127.0.0.1", "/api/events");
  ASSERT_TRUE(stream.waitFor(": conectado"));
  const auto started = std::chrono::steady_clock::now();
  // Runs the LanServer destructor, which joins the server's thread. A stream that kept run() from
  // returning would show up in the time measured.
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(stream.waitFinished());
}

// A stand-in for aeat-bridge with its access rules: only its loopback Host
// and no foreign Origin.
class FakeBridge {
 public:
  FakeBridge() {
    // Runs ahead of the routes, so a refused request is not counted in calls. It reads port_ per
    // request, by which time the constructor has set it.
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Being this strict makes the fake prove the forwarding: a 202 can come back only if the
      // server rewrote Host and dropped Origin and Authorization.
      if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(port_) || req.has_header("Origin") ||
          req.has_header("Authorization")) {
        res.status = 403;
        res.set_content(R"({"success":false})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      ++calls;
      // A status other than 200 lets the tests see that the bridge's own answer is passed on.
      res.status = 202;
      res.set_content(json{{"success", true}, {"target", req.target}, {"body", req.body}}.dump(), "application/json");
    };
    http_.Get(".*", echo);
    http_.Post(".*", echo);
    // Bound before the thread starts, so port() is usable at once and early connections wait in
    // the queue.
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
  }
  ~FakeBridge() {
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  // Atomic because httplib's worker threads increase it while the test reads it.
  std::atomic<int> calls{0};

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(LanModeTest, TheFiscalBridgeIsReachedThroughTheServerWithTheDeviceRule) {
  FakeBridge bridge;
  bridge_ = BridgeSettings{"127.0.0.1", bridge.port()};
  start();
  const std::string token = pair("Terraza");

  // Sends the two headers the fake refuses, so the 202 shows they stopped at the server.
  auto res = tablet_->Post("/api/aeat/facturas/alta", {{"Authorization", "Bearer " + token},
                                                       {"Origin", "http://127.0.0.2:" + port()}},
                           R"({"numero":"F-1"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 202);
  // The /api/aeat prefix becomes /api and the rest of the path is kept.
  EXPECT_EQ(bodyJson(res)["target"], "/api/facturas/alta");
  EXPECT_EQ(bodyJson(res)["body"], R"({"numero":"F-1"})");

  // The %2F must arrive as it was sent; decoded, it would turn into a slash inside the invoice
  // number.
  res = counter_->Get("/api/aeat/facturas/qr?NumSerieFactura=F%2F1&IDEmisorFactura=B1");
  ASSERT_TRUE(res);
  EXPECT_EQ(bodyJson(res)["target"], "/api/facturas/qr?NumSerieFactura=F%2F1&IDEmisorFactura=B1");

  res = server_->from("127.0.0.2")->Post("/api/aeat/facturas/alta", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  // The tablet's POST and the counter's GET make two; the request without a token was refused
  // before it reached the bridge.
  EXPECT_EQ(bridge.calls, 2);
}

TEST_F(LanModeTest, ABridgeThatDoesNotAnswerIsABadGateway) {
  bridge_ = BridgeSettings{"127.0.0.1", 1};
  start();
  auto res = counter_->Get("/api/aeat/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  // Here the error is an object with a message, unlike the plain text in the pairing refusals, and
  // it names the host and port that were tried.
  EXPECT_EQ(bodyJson(res)["error"]["message"].get<std::string>(),
            "No se puede contactar con el puente fiscal en 127.0.0.1:1 (no está en marcha o rechaza la conexión)");
}

TEST_F(LanModeTest, TheBridgeTheStoreNamesIsTheOneThePagesReach) {
  FakeBridge chosen;
  std::string storeUrl = "http://127.0.0.1:" + std::to_string(chosen.port()) + "/";
  bridge_ = BridgeSettings{"127.0.0.1", 1};  // the start-up default: nothing listens there
  // Captured by reference, so a change to storeUrl is seen without a restart. The test changes it
  // just between answered requests, as the server may read it from its own threads.
  bridge_->storeChoice = [&storeUrl] { return parseBridgeUrl(storeUrl); };
  start();
  auto res = counter_->Get("/api/aeat/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 202);
  EXPECT_EQ(chosen.calls, 1);

  storeUrl.clear();  // no bridge in the store: back to the start-up default
  // The same server now answers 502, which shows that the choice is looked up again and not fixed
  // by the first request.
  res = counter_->Get("/api/aeat/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
}

TEST(BridgeUrl, TakesTheStoresFormsAndRefusesTheRest) {
  // The scheme may be left out but must otherwise be http, the port is required, and no path
  // beyond a single slash is accepted. The brackets of an IPv6 address are not part of the host.
  const struct {
    std::string text;
    std::optional<std::pair<std::string, int>> expected;
  } cases[] = {
      {"127.0.0.1:3001", std::pair<std::string, int>{"127.0.0.1", 3001}},
      {"http://127.0.0.1:3005", std::pair<std::string, int>{"127.0.0.1", 3005}},
      {"http://puente.local:3001/", std::pair<std::string, int>{"puente.local", 3001}},
      {"http://[::1]:3001", std::pair<std::string, int>{"::1", 3001}},
      {"", std::nullopt},
      {"https://127.0.0.1:3001", std::nullopt},
      {"http://127.0.0.1:3001/api", std::nullopt},
      {"http://127.0.0.1", std::nullopt},
      {"ftp://127.0.0.1:21", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseBridgeUrl(c.text);
    // Comparing presence first makes it certain that both sides hold a value when they are read
    // below.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->host, c.expected->first) << c.text;
      EXPECT_EQ(parsed->port, c.expected->second) << c.text;
    }
  }
}

TEST(TlsServer, ServesHttpsWithTheGivenCertificate) {
  TempDir tmp;
  const auto cert = tmp.path() / "cert.pem";
  const auto key = tmp.path() / "key.pem";
  // Makes a self-signed certificate. With -nodes the key has no passphrase, so the server can load
  // it unattended. The test needs the openssl tool on the path.
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" +
                              key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  FakeDispatcher fake;
  fake.respond = [](std::string_view, const json&) { return okResult(json::array({{{"id", 1}}})); };
  ServerConfig config;
  config.tls = ServerConfig::Tls{cert, key};
  RunningServer server(std::move(config), fake.fn());

  httplib::SSLClient cli("127.0.0.1", server.port());
  // Nobody vouches for a self-signed certificate, so verification would end the connection before
  // any request.
  cli.enable_server_certificate_verification(false);
  cli.set_default_headers({{"X-TPV-Session", kTestSession}});
  // Over TLS the https form is the server's own origin, the reverse of the plain HTTP case above.
  auto res = cli.Get("/api/products", {{"Origin", "https://127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(bodyJson(res), json::parse(R"([{"id":1}])"));
  res = cli.Get("/api/server-info");
  ASSERT_TRUE(res);
  EXPECT_EQ(bodyJson(res)["secure"], true);

  ServerConfig broken;
  broken.tls = ServerConfig::Tls{key, cert};  // swapped
  // The mistake has to surface in the constructor, before any port is bound.
  EXPECT_THROW(TpvServer(std::move(broken), fake.fn()), TlsSetupError);
}

}  // namespace
}  // namespace tpv::server::test
