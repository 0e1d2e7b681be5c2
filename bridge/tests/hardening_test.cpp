// What the bridge refuses at its door: oversized and non-JSON bodies, a port
// or a record book already in use, a certificate it could not use.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_support.h"

using namespace aeat;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open
// when the connection is refused.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the data. False means the peer stopped accepting it,
// which postChunked expects when the bridge answers early.
bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one HTTP answer (headers and a Content-Length body) from the socket.
struct RawAnswer {
  // Stays 0 when the connection ends before the headers are complete, so it can't be mistaken for
  // an HTTP status.
  int status = 0;
  std::string body;
};

RawAnswer readAnswer(int fd) {
  std::string data;
  char buffer[4096];
  RawAnswer answer;
  // Headers and body may arrive split at any byte, so each pass looks at everything received so
  // far and reads more only if the answer is still incomplete.
  while (true) {
    const auto headerEnd = data.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      const std::string head = data.substr(0, headerEnd);
      // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
      answer.status = std::atoi(head.substr(9, 3).c_str());
      std::size_t length = 0;
      std::istringstream lines(head);
      // Without a Content-Length header, spelled exactly so, the length stays 0 and the body comes
      // back empty.
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("Content-Length:", 0) == 0) length = std::stoul(line.substr(15));
      if (data.size() >= headerEnd + 4 + length) {
        answer.body = data.substr(headerEnd + 4, length);
        return answer;
      }
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // On a close or an error the status is kept if the headers had arrived, but a partial body is
    // dropped.
    if (n <= 0) return answer;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// Frames a body as HTTP chunks, each preceded by its size in hexadecimal. A body of 70000 bytes
// becomes a chunk of 65536 (10000), one of 4464 (1170) and the closing 0 chunk; an empty body
// gives only the closing chunk.
std::string chunked(const std::string& body, std::size_t chunk = 64 * 1024) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// POST with a chunked body over a raw socket (httplib's client would send
// a Content-Length).
RawAnswer postChunked(int port, const std::string& path, const std::string& body) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The bridge may answer before the whole body is out: write from another thread.
  std::thread writer([&] { sendAll(fd, head + chunked(body)); });
  RawAnswer answer = readAnswer(fd);
  // Must come before the join: if the bridge answered without reading the rest, the writer may be
  // blocked in send, and shutting the socket down wakes it.
  shutdown(fd, SHUT_RDWR);
  writer.join();
  // Closed only after the join, so the descriptor's number can't be reused while the writer still
  // sends on it.
  close(fd);
  return answer;
}

// Counts the book's records for 2025, the year of the invoices that test::altaRequest builds; a
// record dated in another year would not show up here.
std::size_t recordsInBook(RecordBook& book) {
  return book.byPeriod("2025", "", "").size();
}

}  // namespace

TEST(Hardening, BodiesAreLimitedWhateverTheirFramingAndOversizeAnswersInTheEnvelope) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  // A valid request padded past the limit with blanks JSON allows.
  const std::string huge = test::altaRequest("VLM2025-000001").dump() + std::string(2 * 1024 * 1024, ' ');
  // Each row holds a deferred send, so the requests go out one by one inside the loop, under their
  // own trace name.
  struct Case {
    std::string name;
    std::function<RawAnswer()> send;
    int status;
  };
  std::vector<Case> cases = {
      {"Content-Length over the limit",
       [&] {
         httplib::Client client("127.0.0.1", bridge.port);
         auto res = client.Post("/api/facturas/alta", huge, "application/json");
         return res ? RawAnswer{res->status, res->body} : RawAnswer{};
       },
       413},
      {"chunked over the limit", [&] { return postChunked(bridge.port, "/api/facturas/alta", huge); }, 413},
      {"chunked over the limit, another path",
       [&] { return postChunked(bridge.port, "/api/facturas/consultar", huge); }, 413},
      {"chunked under the limit is a normal request",
       [&] { return postChunked(bridge.port, "/api/facturas/alta", test::altaRequest("VLM2025-000002").dump()); },
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer answer = c.send();
    EXPECT_EQ(answer.status, c.status);
    // With exceptions turned off, a body that is not JSON gives a discarded value, and the next
    // assertion can print what came instead.
    json body = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << "not the JSON envelope: " << answer.body.substr(0, 200);
    EXPECT_EQ(body["success"], c.status == 200);
    if (c.status == 413) {
      EXPECT_NE(body["error"]["message"].get<std::string>().find("demasiado grande"), std::string::npos);
    }
  }
  // The oversized text was valid JSON for a valid invoice, so only the size limit can have kept it
  // out of the book. The small chunked request shows that chunked framing itself is accepted.
  EXPECT_FALSE(bridge.book.latestBySerie("VLM2025-000001"));
  EXPECT_TRUE(bridge.book.latestBySerie("VLM2025-000002"));
  // Still serving after all that.
  httplib::Client client("127.0.0.1", bridge.port);
  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST(Hardening, RequestsThatAreNotJsonAreRefused) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  const std::string body = test::altaRequest("VLM2025-000001").dump();
  // application/jsonp is here because it begins with the accepted type: a comparison by prefix
  // alone would let it through.
  for (const std::string type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                                 "application/jsonp", ""}) {
    SCOPED_TRACE(type);
    httplib::Client client("127.0.0.1", bridge.port);
    auto res = client.Post("/api/facturas/alta", body, type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 415);
    json answer = json::parse(res->body, nullptr, false);
    EXPECT_EQ(answer["success"], false);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("application/json"), std::string::npos);
  }
  // The refusal has to come before the invoice is recorded or submitted, so neither count may
  // move.
  EXPECT_EQ(recordsInBook(bridge.book), 0u);
  EXPECT_EQ(bridge.simulator.submissions(), 0);
  httplib::Client client("127.0.0.1", bridge.port);
  // Media types ignore case and may carry parameters, so this spelling must pass with the same
  // body that was refused above.
  auto ok = client.Post("/api/facturas/alta", body, "Application/JSON; charset=utf-8");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
}

TEST(Hardening, AnAcceptedNumberWithOtherContentIsRefusedNotAnsweredWithTheOldCsv) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  json first = bridge.post("/api/facturas/alta", test::altaRequest("VLM2025-000001").dump());
  ASSERT_EQ(first["success"], true);
  int status = 0;
  // Same number and issuer, but a total of 24.20 where the accepted invoice had 12.10.
  json other = bridge.post("/api/facturas/alta",
                           test::altaRequest("VLM2025-000001", "B12345674", 24.20, 20.00, 4.20).dump(), &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(other["success"], false);
  const std::string message = other["error"]["message"];
  EXPECT_NE(message.find("VLM2025-000001 ya está registrado en AEAT con otro contenido"), std::string::npos) << message;
  // That CSV belongs to the first content, so the refusal must not hand it out for the second.
  EXPECT_EQ(message.find(first["data"]["RegistroFactura"][0]["CSV"].get<std::string>()), std::string::npos);
  // The same content again is the same record (a resend after an error).
  json again = bridge.post("/api/facturas/alta", test::altaRequest("VLM2025-000001").dump());
  EXPECT_EQ(again["data"]["RegistroFactura"][0]["CSV"], first["data"]["RegistroFactura"][0]["CSV"]);
  // Three posts leave one record and one submission: the refused one stored nothing and the
  // repeated one was answered from the existing record.
  EXPECT_EQ(recordsInBook(bridge.book), 1u);
  EXPECT_EQ(bridge.simulator.submissions(), 1);
}

// The server's end of each accepted connection sends without Nagle's delay.
TEST(Hardening, AcceptedSocketsUseTcpNoDelay) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  int client = connectTo(bridge.port);
  ASSERT_GE(client, 0);
  const std::string request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port) + "\r\n\r\n";
  ASSERT_TRUE(sendAll(client, request));
  // A complete answer proves the bridge has accepted the connection. Before that, its end of the
  // socket might not exist yet for the search below.
  ASSERT_EQ(readAnswer(client).status, 200);  // accepted and served; the connection stays open
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  // The port the kernel gave this client is what the bridge's socket sees as its peer port, and it
  // tells this connection from others.
  getsockname(client, reinterpret_cast<sockaddr*>(&mine), &length);

  // Find the bridge's socket for this connection among this process's descriptors.
  int checked = 0;
  // This works because test::Bridge runs inside the test process. Closed descriptors and files
  // fail getsockname, and the listening socket fails getpeername, so they are skipped.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t l1 = sizeof local, l2 = sizeof peer;
    if (fd == client || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l1) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &l2) != 0 || local.sin_family != AF_INET)
      continue;
    if (ntohs(local.sin_port) != bridge.port || peer.sin_port != mine.sin_port) continue;
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_NE(nodelay, 0);
    ++checked;
  }
  // Without this count the test would pass even if the loop had found no socket to check.
  EXPECT_EQ(checked, 1);
  close(client);
}

namespace {

// A child process and the file that receives its error output. Whoever starts it must also wait
// for the pid.
struct Started {
  pid_t pid = -1;
  std::filesystem::path log;
};

// The real executable with a simulated AEAT unless a certificate is given.
Started startBridge(int port, const std::filesystem::path& dataDir, const std::filesystem::path& log,
                    const std::string& pfxPath = "", const std::string& pfxPassword = "") {
  // Built before the fork, so the child's copy of memory already holds the strings whose pointers
  // execl receives.
  const std::string p = std::to_string(port), data = dataDir.string(), schemas = test::schemaDir().string();
  pid_t pid = fork();
  if (pid == 0) {
    // The child inherits the tester's environment; a certificate set there would change what the
    // simulated and the no-certificate runs exercise.
    unsetenv("PFX_PATH");
    unsetenv("PFX_PASSWORD");
    if (!pfxPath.empty()) {
      setenv("PFX_PATH", pfxPath.c_str(), 1);
      setenv("PFX_PASSWORD", pfxPassword.c_str(), 1);
    }
    // The log is opened in the child, so only its stderr is redirected and the test's own stays as
    // it was.
    if (!freopen(log.c_str(), "w", stderr)) _exit(126);
    if (pfxPath.empty())
      execl(AEAT_BRIDGE_EXE, AEAT_BRIDGE_EXE, "--port", p.c_str(), "--data-dir", data.c_str(), "--schema-dir",
            schemas.c_str(), "--simulate", static_cast<char*>(nullptr));
    else  // a certificate: AEAT's test address, never reached in these tests
      execl(AEAT_BRIDGE_EXE, AEAT_BRIDGE_EXE, "--port", p.c_str(), "--data-dir", data.c_str(), "--schema-dir",
            schemas.c_str(), "--endpoint", "https://127.0.0.1:9/soap", static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  return {pid, log};
}

// Polls until the bridge answers, pausing 50 ms up to 100 times, so a slow start gets about five
// seconds before this gives up.
bool healthy(int port) {
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 100; ++i) {
    if (auto res = client.Get("/api/health"); res && res->status == 200) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Exit code of a process expected to stop by itself; -1 if it kept running.
int exitCode(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    // Death by a signal also yields -1, so a crash doesn't pass for an orderly refusal.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  // After about ten seconds the process is killed and reaped, so it can't keep a port or a book
  // from later cases.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A file that can't be opened reads as an empty string.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a one-day self-signed certificate and packs it with its key into c.p12; true only if both
// openssl commands succeed. The directory and password enter the shell line unquoted, so they must
// contain no blanks or shell characters.
bool makePkcs12(const std::filesystem::path& dir, const std::string& password) {
  const std::string d = dir.string();
  return std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                      "/c.key -out " + d + "/c.crt -days 1 -subj /CN=12345678Z >/dev/null 2>&1 && openssl pkcs12 "
                      "-export -inkey " + d + "/c.key -in " + d + "/c.crt -out " + d + "/c.p12 -passout pass:" +
                      password + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

}  // namespace

TEST(Hardening, RefusesToStartOnABusyPortABookInUseOrAnUnusableCertificate) {
  test::TempDir dir;
  ASSERT_TRUE(makePkcs12(dir.path, "clave-buena")) << "openssl CLI needed";
  std::ofstream(dir.path / "no-es-p12.pfx") << "-----BEGIN CERTIFICATE-----\nno\n-----END CERTIFICATE-----\n";

  const int port = test::freePort();
  const auto bookDir = dir.path / "libro";
  Started running = startBridge(port, bookDir, dir.path / "primero.log");
  // The first two cases need this bridge to be holding its port and its book already, so nothing
  // else starts until it answers.
  ASSERT_TRUE(healthy(port)) << readFile(running.log);

  struct Case {
    std::string name;
    int port;  // 0: a free one
    std::filesystem::path dataDir;
    std::string pfxPath, pfxPassword;
    std::string says;  // in its error output
  };
  // Each row clashes in one thing only: the busy port comes with a book of its own, the busy book
  // with a free port, and each certificate row with its own directory.
  const std::vector<Case> cases = {
      {"port already in use", port, dir.path / "otro-libro", "", "", "no se puede escuchar en 127.0.0.1:" + std::to_string(port)},
      {"record book in use by another bridge", 0, bookDir, "", "", "ya está usando este libro de registros"},
      {"certificate file is not PKCS#12", 0, dir.path / "c1", (dir.path / "no-es-p12.pfx").string(), "x-clave-x",
       "no es un certificado PKCS#12"},
      {"wrong certificate password", 0, dir.path / "c2", (dir.path / "c.p12").string(), "x-clave-mala-x",
       "contraseña del certificado (PFX_PASSWORD) no es correcta"},
      {"missing certificate file", 0, dir.path / "c3", (dir.path / "no-existe.p12").string(), "x-clave-x",
       "no se encuentra el certificado"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto log = dir.path / ("refused-" + std::to_string(n++) + ".log");
    Started second = startBridge(c.port ? c.port : test::freePort(), c.dataDir, log, c.pfxPath, c.pfxPassword);
    const int code = exitCode(second.pid);
    // Zero would be a normal end and -1 a bridge still running or killed by a signal. A failed
    // launch also exits above zero, which is why the message is checked too.
    EXPECT_GT(code, 0) << "it should have refused to start";
    const std::string output = readFile(log);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    // The test passwords are odd enough not to occur in ordinary message text, so finding one
    // means it was printed.
    if (!c.pfxPassword.empty()) {
      EXPECT_EQ(output.find(c.pfxPassword), std::string::npos) << "password leaked";
    }
  }
  // The first bridge kept its port and its book all along.
  json answer;
  {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto res = client.Post("/api/facturas/alta", test::altaRequest().dump(), "application/json");
    ASSERT_TRUE(res);
    answer = json::parse(res->body);
  }
  EXPECT_EQ(answer["success"], true) << answer.dump();

  // The right password passes the check: that bridge starts (and would send to AEAT).
  const int certPort = test::freePort();
  Started withCertificate = startBridge(certPort, dir.path / "c4", dir.path / "cert.log",
                                        (dir.path / "c.p12").string(), "clave-buena");
  EXPECT_TRUE(healthy(certPort)) << readFile(withCertificate.log);
  // Both children are stopped and reaped before the temporary directory they write to goes out of
  // scope.
  for (pid_t pid : {withCertificate.pid, running.pid}) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

TEST(Hardening, DeeplyNestedBodiesAreRefusedAndTheBridgeKeepsAnswering) {
  test::TempDir dir;
  const int port = test::freePort();
  // Run as a separate process because recursion this deep could exhaust the stack, and that would
  // end the test program along with an in-process bridge.
  Started running = startBridge(port, dir.path / "libro", dir.path / "bridge.log");
  ASSERT_TRUE(healthy(port)) << readFile(running.log);

  constexpr std::size_t kLevels = 100000;
  std::string objects;
  for (std::size_t i = 0; i < kLevels; ++i) objects += "{\"aeat\":";
  // The braces balance, so the text is well-formed JSON and only its depth gives a reason to
  // refuse it.
  objects += "1" + std::string(kLevels, '}');
  const std::string arrays = std::string(kLevels, '[') + std::string(kLevels, ']');
  // A real request carrying one deep field.
  std::string alta = test::altaRequest("VLM2025-000001").dump();
  // Inserted just before the closing brace of the dump, which leaves a valid request with one
  // extra field.
  alta.insert(alta.size() - 1, ",\"Extra\":" + objects);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  for (const char* path : {"/api/facturas/alta", "/api/facturas/anulacion", "/api/facturas/consultar",
                           "/api/facturas/qr"}) {
    const std::string* const bodies[] = {&objects, &arrays, &alta};
    for (const std::string* body : bodies) {
      SCOPED_TRACE(std::string(path) + " " + body->substr(0, 20));
      auto res = client.Post(path, *body, "application/json");
      // No response at all would mean the connection broke, so the bridge's log is printed with
      // the error.
      ASSERT_TRUE(res) << httplib::to_string(res.error()) << "\n" << readFile(running.log);
      EXPECT_EQ(res->status, 400);
      const json answer = json::parse(res->body, nullptr, false);
      EXPECT_EQ(answer["success"], false);
      EXPECT_NE(answer["error"]["message"].get<std::string>().find("niveles"), std::string::npos) << res->body;
      auto health = client.Get("/api/health");
      ASSERT_TRUE(health) << "the bridge stopped answering\n" << readFile(running.log);
      EXPECT_EQ(health->status, 200);
    }
  }
  // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
  // ended.
  EXPECT_EQ(waitpid(running.pid, nullptr, WNOHANG), 0) << "the bridge ended";
  kill(running.pid, SIGTERM);
  waitpid(running.pid, nullptr, 0);
}
