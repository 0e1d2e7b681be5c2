// Faults a hostile or broken client could provoke: oversized bodies in any
// framing, numbers JSON cannot hold, forged log lines, a second server on
// the same port, and connections that would hold shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "connections.h"
#include "test_support.h"

namespace tpv::server::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kLimit = 64 * 1024;
constexpr std::size_t kDiscard = 1024 * 1024;

// A plain TCP connection for requests httplib's client would not send.
class RawConnection {
 public:
  RawConnection(const char* address, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawConnection() { close(fd_); }

  bool connected() const { return connected_; }

  // False once the server stopped taking data (it refused the body).
  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything the server sent until it closed or went quiet.
  std::string receive() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      if (out.find("\r\n\r\n") != std::string::npos && out.find("}") != std::string::npos) break;
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

int statusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(response.substr(9, 3));
}

std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string chunked(const std::string& body, std::size_t chunkSize) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    const std::string piece = body.substr(at, chunkSize);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A JSON record of about `bytes` bytes.
std::string recordOfSize(std::size_t bytes) {
  return json{{"id", 1}, {"name", std::string(bytes, 'a')}}.dump();
}

class HardeningTest : public ::testing::Test {
 protected:
  HardeningTest() {
    ServerConfig config;
    config.maxBodyBytes = kLimit;
    config.maxDiscardBytes = kDiscard;
    server_ = std::make_unique<RunningServer>(std::move(config), fake_.fn());
  }

  std::string head(const std::string& path, const std::string& extra) const {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
           "\r\nContent-Type: application/json\r\nX-TPV-Session: " + kTestSession + "\r\n" + extra + "\r\n";
  }

  FakeDispatcher fake_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(HardeningTest, BodiesOverTheLimitAreRefusedWhateverTheirFraming) {
  const std::string big = recordOfSize(kLimit * 8);
  const std::string zipped = gzip(big);
  ASSERT_LT(zipped.size(), kLimit);  // small on the wire, large once read
  const std::string port = std::to_string(server_->port());
  const struct {
    const char* label;
    std::string request;
  } cases[] = {
      {"chunked in small pieces", head("/api/products", "Transfer-Encoding: chunked\r\n") + chunked(big, 1000)},
      {"chunked in one piece", head("/api/products", "Transfer-Encoding: chunked\r\n") + chunked(big, big.size())},
      {"declared length", head("/api/products", "Content-Length: " + std::to_string(big.size()) + "\r\n") + big},
      {"gzip with a small length",
       head("/api/products", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(zipped.size()) + "\r\n") +
           zipped},
      {"chunked to a path outside /api", head("/elsewhere", "Transfer-Encoding: chunked\r\n") + chunked(big, 4096)},
      {"length beyond 64 bits", head("/api/products", "Content-Length: 99999999999999999999999\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection conn("127.0.0.1", server_->port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(c.request));
    const std::string answer = conn.receive();
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
    EXPECT_NE(answer.find("\"error\""), std::string::npos);
  }
  EXPECT_TRUE(fake_.calls().empty());

  // A refused body that was read to its end leaves the connection usable.
  RawConnection conn("127.0.0.1", server_->port());
  ASSERT_TRUE(conn.send(head("/api/products", "Transfer-Encoding: chunked\r\n") + chunked(big, 1000)));
  EXPECT_EQ(statusOf(conn.receive()), 413);
  ASSERT_TRUE(conn.send("GET /api/products HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-TPV-Session: " +
                        kTestSession + "\r\n\r\n"));
  EXPECT_EQ(statusOf(conn.receive()), 200);

  // Bodies within the limit arrive whole in every framing.
  const std::string small = recordOfSize(kLimit / 2);
  const std::string requests[] = {
      head("/api/products", "Transfer-Encoding: chunked\r\n") + chunked(small, 1000),
      head("/api/products", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip(small).size()) +
                                "\r\n") +
          gzip(small),
  };
  for (const auto& request : requests) {
    RawConnection conn("127.0.0.1", server_->port());
    ASSERT_TRUE(conn.send(request));
    EXPECT_EQ(statusOf(conn.receive()), 200);
  }
  const auto calls = fake_.calls();
  ASSERT_EQ(calls.size(), 3u);  // the GET lists, the two writes create
  EXPECT_EQ(calls[0].command, "get_products");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(calls[i].command, "create_product");
    EXPECT_EQ(calls[i].args["product"].dump(), small);
  }
}

TEST_F(HardeningTest, ABodyPastTheDiscardLimitCutsTheConnectionAndNothingInItRuns) {
  // A body made of requests: none of them may be read as one once the
  // server gave up on the body.
  const std::string smuggled = "\r\n\r\nPOST /api/orders HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(server_->port()) +
                               "\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"id\":1}";
  std::string body;
  while (body.size() < kDiscard * 4) body += smuggled;
  RawConnection conn("127.0.0.1", server_->port());
  conn.send(head("/api/products", "Transfer-Encoding: chunked\r\n") + chunked(body, 2048));
  const std::string answer = conn.receive();
  // The 413 is written before the cut; a reset may still beat it to the client.
  if (!answer.empty()) EXPECT_EQ(statusOf(answer), 413);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fake_.calls().empty());
  for (const auto& line : server_->logLines()) EXPECT_EQ(line.find("/api/orders 200"), std::string::npos) << line;
  // The server goes on serving.
  auto cli = server_->client();
  auto res = cli->Get("/api/products");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A refusal answered before the body was read (no session here) must not
// leave that body on the connection to be parsed as the next request.
TEST_F(HardeningTest, ARefusedRequestsUnreadBodyIsNeverTakenForTheNextRequest) {
  RawConnection raw("127.0.0.1", server_->port());
  ASSERT_TRUE(raw.connected());
  const std::string body = R"({"id":1,"name":"x"})";
  const std::string withoutSession = "PUT /api/orders/1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_TRUE(raw.send(withoutSession));
  std::this_thread::sleep_for(100ms);  // the body arrives after the headers were judged
  raw.send(body);
  EXPECT_EQ(statusOf(raw.receive()), 401);

  const std::string next = head("/api/invoke/get_products", "Content-Length: 2\r\n") + "{}";
  raw.send(next);
  const std::string answer = raw.receive();
  // Either the connection was closed with the refusal, or the next request is
  // answered as itself; never as a malformed request made of the old body.
  EXPECT_NE(statusOf(answer), 400) << answer;
}

TEST_F(HardeningTest, NumbersJsonCannotHoldAreBadRequests) {
  const struct {
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"POST", "/api/products", R"({"id":1,"price":1e400})"},
      {"PUT", "/api/orders/1", R"({"id":1,"total":-1e400})"},
      {"POST", "/api/invoke/get_audit_logs", R"({"filter":{"limit":1e999}})"},
  };
  auto cli = server_->client();
  for (const auto& c : cases) {
    auto res = std::string(c.method) == "PUT" ? cli->Put(c.path, c.body, "application/json")
                                              : cli->Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << c.path << " " << res->body;
    EXPECT_TRUE(bodyJson(res)["error"].is_string());
  }
  EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(HardeningTest, ControlCharactersInAPathCannotForgeLogLines) {
  auto cli = server_->client();
  ASSERT_TRUE(cli->Get("/api/x%0D%0AGET%20/api/orders%20200%200.1ms%1B[2J%7F\\"));
  const auto lines = server_->waitForLogLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')), R"(GET /api/x\r\nGET /api/orders 200 0.1ms\x1b[2J\x7f\\ 404)");
}

TEST_F(HardeningTest, AcceptedConnectionsSendWithoutDelay) {
  auto cli = server_->client();
  cli->set_keep_alive(true);
  ASSERT_TRUE(cli->Get("/api/products"));
  const auto sockets = acceptedSockets(server_->port());
  ASSERT_FALSE(sockets.empty());
  for (const int fd : sockets) {
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1) << "socket " << fd;
  }
}

TEST_F(HardeningTest, ASecondServerOnTheSamePortDoesNotStart) {
  ServerConfig config;
  config.port = server_->port();
  TpvServer second(std::move(config), fake_.fn());
  EXPECT_EQ(second.bind(), 0);

  ServerConfig everywhere;
  everywhere.host = "0.0.0.0";
  everywhere.port = server_->port();
  TpvServer third(std::move(everywhere), fake_.fn());
  EXPECT_EQ(third.bind(), 0);
}

TEST(ServerStop, IdleKeepAliveConnectionsDoNotHoldShutdown) {
  FakeDispatcher fake;
  ServerConfig config;
  config.keepAliveSeconds = 60;
  TpvServer server(std::move(config), fake.fn());
  const int port = server.bind();
  ASSERT_NE(port, 0);
  std::thread serving([&] { server.run(); });

  RawConnection idle("127.0.0.1", port);  // connected, says nothing
  RawConnection reused("127.0.0.1", port);  // one request, then waits for the next
  ASSERT_TRUE(reused.send("GET /api/products HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  ASSERT_NE(statusOf(reused.receive()), 0);

  const auto started = std::chrono::steady_clock::now();
  server.stop();
  serving.join();
  // Far below the 60 s keep-alive the connections would otherwise wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace tpv::server::test
