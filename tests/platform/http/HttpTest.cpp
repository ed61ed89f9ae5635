#include "ruv/platform/Http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <stop_token>
#include <thread>

#include "FailingGet.h"
#include "TestHttpServer.h"
#include "UnansweredPort.h"
#include "ruv/platform/Exception.h"

namespace ruv::http {
namespace {

using ruv::testing::HttpRule;
using ruv::testing::TestCertificates;
using ruv::testing::TestHttpServer;

// A bound no body of these tests comes near.
constexpr std::int64_t kFar = std::int64_t{1} << 30;
std::string Fetch(const std::string& url, bool tls, std::stop_token stop = {}) {
  return Get(url, tls, kFar, std::move(stop));
}

// Waits up to 2 s for the server to see its endless responses closed.
std::vector<ruv::testing::ClosedTransfer> ClosedSoon(const TestHttpServer& server) {
  for (int i = 0; i < 200 && server.ClosedTransfers().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.ClosedTransfers();
}

// Shortened limits so that stalls show within a second.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTransferLimitsForTesting(TransferLimits{std::chrono::milliseconds(2000), 1, std::chrono::seconds(1), 5});
  }
  void TearDown() override {
    SetTransferLimitsForTesting(std::nullopt);
    SetCaFileForTesting(std::nullopt);
  }
};

TEST_F(HttpTest, ServerFaults) {
  TestHttpServer server;
  const std::string body(300000, 'b');
  server.PutFile("f.bin", body);
  server.PutFile("dir/x y.txt", "spaced");
  struct Case {
    const char* name;
    HttpRule rule;
    bool ok;
  };
  const Case cases[] = {
      {"plain", {}, true},
      {"chunked", {.chunked = true}, true},
      {"redirected", {.redirect = "/dir/x y.txt"}, true},
      {"not found", {.status = 404}, false},
      {"server error", {.status = 500}, false},
      {"no content", {.status = 204}, true},
      {"final redirect without location", {.status = 301}, false},
      {"redirect loop", {.redirect = "/loop"}, false},
      {"cut short", {.cut = 1000}, false},
      {"broken chunking", {.brokenChunk = 1000}, false},
      {"stalled", {.stall = 1}, false},
      {"slow but moving", {.body = "01234", .trickle = 1, .trickleInterval = 0.3}, true},
  };
  server.SetRule("/loop", {.redirect = "/loop"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.PutFile(path.substr(1), body);
    server.SetRule(path, c.rule);
    if (!c.ok) {
      EXPECT_THROW(Fetch(server.Url() + path, false), EIdException);
      continue;
    }
    std::string expected = c.rule.body ? *c.rule.body : c.rule.redirect ? "spaced" : body;
    if (c.rule.status) expected.clear();
    EXPECT_EQ(Fetch(server.Url() + path, false), expected);
  }
  EXPECT_EQ(Fetch(server.Url() + "/f.bin", false), body);
  // Five redirects in a row are followed, a sixth is not.
  for (int i = 1; i <= 6; ++i)
    server.SetRule("/chain/" + std::to_string(i), {.redirect = i == 1 ? "/f.bin" : "/chain/" + std::to_string(i - 1)});
  EXPECT_EQ(Fetch(server.Url() + "/chain/5", false), body);
  EXPECT_THROW(Fetch(server.Url() + "/chain/6", false), EIdException);
}

TEST_F(HttpTest, RefusedConnectionFails) {
  int port = 0;
  {
    TestHttpServer gone;
    port = gone.Port();
  }
  EXPECT_THROW(Fetch("http://127.0.0.1:" + std::to_string(port) + "/a", false), EIdException);
}

TEST_F(HttpTest, StopRequestEndsTheTransfer) {
  TestHttpServer server;
  const std::string body(300000, 'b');
  server.PutFile("f.bin", body);
  server.SetRule("/endless.bin", {.body = "endless", .trickle = 64 * 1024, .trickleInterval = 0.01, .endless = true});

  // A stop that is never requested leaves the transfer as it is.
  std::stop_source unused;
  EXPECT_EQ(Fetch(server.Url() + "/f.bin", false, unused.get_token()), body);

  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Fetch(server.Url() + "/endless.bin", false, stop.get_token()), EIdException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The connection is closed, not just left unread.
  const auto closed = ClosedSoon(server);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].path, "/endless.bin");
}

// What a GET hands its sink.
struct RecordingSink final : BodySink {
  std::optional<std::int64_t> announced;
  std::string body;
  int writes = 0;
  int failOnWrite = 0;  // raise on this write (1 = the first); 0: never
  void Announced(std::int64_t length) override { announced = length; }
  void Write(std::string_view bytes) override {
    if (++writes == failOnWrite) throw std::runtime_error("Disk full");
    body.append(bytes);
  }
};

TEST_F(HttpTest, ABodyPastItsBoundEndsTheTransferAtOnce) {
  TestHttpServer server;
  constexpr std::int64_t kBound = 100000;
  server.PutFile("at.bin", std::string(kBound, 'a'));
  server.PutFile("over.bin", std::string(kBound + 1, 'o'));
  struct Case {
    const char* name;
    const char* path;
    HttpRule rule;
    bool ok;
  };
  const Case cases[] = {
      {"announced, exactly at the bound", "/at.bin", {}, true},
      {"chunked, exactly at the bound", "/at.bin", {.chunked = true}, true},
      {"announced above the bound", "/over.bin", {}, false},
      {"chunked past the bound", "/over.bin", {.chunked = true}, false},
      {"without end", "/endless.bin", {.body = "x", .endless = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetRule(c.path, c.rule);
    RecordingSink sink;
    if (c.ok) {
      Get(server.Url() + c.path, false, sink, kBound);
      EXPECT_EQ(sink.body.size(), static_cast<std::size_t>(kBound));
      EXPECT_EQ(sink.announced, c.rule.chunked ? std::nullopt : std::optional<std::int64_t>(kBound));
      continue;
    }
    EXPECT_THROW(Get(server.Url() + c.path, false, sink, kBound), EBodyTooLarge);
    EXPECT_LE(sink.body.size(), static_cast<std::size_t>(kBound));
    // An announced length above the bound is refused before any of the body.
    if (!c.rule.chunked && !c.rule.endless) {
      EXPECT_EQ(sink.writes, 0);
    }
  }
  // The endless body's connection is closed, not left to run.
  const auto closed = ClosedSoon(server);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].path, "/endless.bin");
  // A bound of nothing still takes an empty body.
  server.SetRule("/empty", {.body = ""});
  EXPECT_EQ(Get(server.Url() + "/empty", false, 0), "");
  EXPECT_THROW(Get(server.Url() + "/at.bin", false, 0), EBodyTooLarge);
}

// An announced length above the bound ends the GET as soon as the headers of a
// response whose body would be read are in (the successful one, or a redirect),
// rather than waiting for a body the server may never send; a failure's length
// does not count, nor does one response's length count for the next.
TEST_F(HttpTest, AnAnnouncedLengthAboveTheBoundIsRefusedAtTheHeaders) {
  // A stall limit long enough that a GET waiting for the body could not pass.
  const TransferLimits limits{std::chrono::milliseconds(2000), 1, std::chrono::seconds(12), 5};
  SetTransferLimitsForTesting(limits);
  TestHttpServer server;
  constexpr std::int64_t kBound = 1000;
  constexpr long kHuge = 1L << 40;
  server.PutFile("small.bin", "small");
  server.SetRule("/huge", {.body = "", .length = kHuge, .stall = 0, .stallSeconds = 60});
  server.SetRule("/huge redirect",
                 {.redirect = "/small.bin", .body = "", .length = kHuge, .stall = 0, .stallSeconds = 60});
  for (const char* path : {"/huge", "/huge redirect"}) {
    SCOPED_TRACE(path);
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Get(server.Url() + path, false, sink, kBound), EBodyTooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, limits.lowSpeedTime / 4);
    EXPECT_EQ(sink.writes, 0);
    EXPECT_EQ(sink.announced, std::nullopt);
  }

  server.SetRule("/chunked.bin", {.body = "chunked", .chunked = true});
  enum class Outcome { kServed, kTooLarge, kFailed };  // kFailed: but not for its size
  struct Case {
    const char* name;
    HttpRule rule;
    Outcome outcome;
    std::string body = {};
  };
  const Case cases[] = {
      {"redirect announcing a huge length", {.redirect = "/small.bin", .length = kHuge}, Outcome::kTooLarge},
      {"redirect at the bound, to a body without a length",
       {.redirect = "/chunked.bin", .body = std::string(kBound, 'r')},
       Outcome::kServed,
       "chunked"},
      {"not found, announcing a huge length", {.status = 404, .length = kHuge}, Outcome::kFailed},
      {"final redirect, announcing a huge length", {.status = 301, .length = kHuge}, Outcome::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.SetRule(path, c.rule);
    try {
      const std::string body = Get(server.Url() + path, false, kBound);
      EXPECT_EQ(c.outcome, Outcome::kServed);
      EXPECT_EQ(body, c.body);
    } catch (const EBodyTooLarge& e) {
      EXPECT_EQ(c.outcome, Outcome::kTooLarge) << e.what();
    } catch (const EIdException& e) {
      EXPECT_EQ(c.outcome, Outcome::kFailed) << e.what();
    }
  }
}

// The body bytes the server sent on path before its connection closed; none when
// it has not closed within 10 s.
std::optional<long long> SentBeforeClose(const TestHttpServer& server, const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& closed : server.ClosedTransfers())
      if (closed.path == path) return closed.bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A redirect's body counts against the bound like any other, whatever its framing:
// past the bound, or announced above it, the GET ends there with EBodyTooLarge and
// closes the connection, and nothing of it reaches the sink. A redirect whose body
// ends within the bound is followed.
TEST_F(HttpTest, ARedirectsBodyCountsAgainstTheBound) {
  TestHttpServer server;
  constexpr std::int64_t kBound = std::int64_t{1} << 20;
  // What the sockets of both ends may hold beyond what the client has read.
  constexpr long long kSocketBuffers = 64LL << 20;
  // Where the server itself gives up on a body without end, so that a GET that
  // reads on still ends.
  constexpr long long kGiveUp = 1LL << 30;
  server.PutFile("file.bin", std::string(kBound, 'f'));
  const auto endless = [&](HttpRule rule) {
    rule.redirect = "/file.bin";
    rule.body = "r";
    rule.endless = true;
    rule.endlessLimit = kGiveUp;
    return rule;
  };
  struct Case {
    const char* name;
    HttpRule rule;
    bool ok;
  };
  const Case cases[] = {
      {"302, chunked, without end", endless({.chunked = true, .keepAlive = true}), false},
      {"302, announcing more than the bound, without end", endless({.length = 1L << 40, .keepAlive = true}), false},
      {"302 without a length, until the server closes", endless({}), false},
      {"301 whose body ends at the bound, then the file",
       {.redirect = "/file.bin", .redirectStatus = 301, .body = std::string(kBound, 'r'), .keepAlive = true},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.SetRule(path, c.rule);
    RecordingSink sink;
    if (c.ok) {
      EXPECT_NO_THROW(Get(server.Url() + path, false, sink, kBound));
      EXPECT_EQ(sink.body, std::string(kBound, 'f'));
      continue;
    }
    EXPECT_THROW(Get(server.Url() + path, false, sink, kBound), EBodyTooLarge);
    EXPECT_EQ(sink.writes, 0);
    const auto sent = SentBeforeClose(server, path);
    ASSERT_TRUE(sent.has_value()) << "the connection was left open";
    EXPECT_LE(*sent, kBound + kSocketBuffers);
  }
}

TEST_F(HttpTest, OnlyTheBodyOfASuccessfulResponseReachesTheSink) {
  TestHttpServer server;
  server.PutFile("f.bin", "the file");
  for (const int status : {301, 302, 404, 500}) {
    SCOPED_TRACE(status);
    server.SetRule("/f.bin", {.status = status});
    RecordingSink sink;
    EXPECT_THROW(Get(server.Url() + "/f.bin", false, sink, kFar), EIdException);
    EXPECT_EQ(sink.writes, 0);
  }
}

TEST_F(HttpTest, ASinkThatFailsEndsTheTransferWithItsOwnError) {
  TestHttpServer server;
  server.SetRule("/endless.bin", {.body = "x", .endless = true});
  RecordingSink sink;
  sink.failOnWrite = 3;
  try {
    Get(server.Url() + "/endless.bin", false, sink, kFar);
    ADD_FAILURE() << "the GET went on past its sink's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Disk full");
  }
  EXPECT_EQ(sink.writes, 3);
  const auto closed = ClosedSoon(server);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].path, "/endless.bin");
}

TEST_F(HttpTest, TlsVerifiesAgainstTrustedAuthority) {
  TestHttpServer plain;
  const auto certs = TestCertificates::Make(plain.Root());
  TestHttpServer trusted(TestHttpServer::Tls{certs.serverCert, certs.serverKey});
  TestHttpServer selfSigned(TestHttpServer::Tls{certs.selfSignedCert, certs.selfSignedKey});
  for (auto* s : {&trusted, &selfSigned}) s->PutFile("a.txt", "secret");
  plain.SetRule("/up", {.redirect = trusted.Url() + "/a.txt"});

  // The system's store does not know the throw-away authority.
  EXPECT_THROW(Fetch(trusted.Url() + "/a.txt", true), EIdException);
  SetCaFileForTesting(certs.caCert.string());
  EXPECT_EQ(Fetch(trusted.Url() + "/a.txt", true), "secret");
  EXPECT_EQ(Fetch("https://localhost:" + std::to_string(trusted.Port()) + "/a.txt", true), "secret");
  EXPECT_THROW(Fetch(selfSigned.Url() + "/a.txt", true), EIdException);
  // Without TLS neither an https URL nor a redirect to one is fetched.
  EXPECT_THROW(Fetch(trusted.Url() + "/a.txt", false), EIdException);
  EXPECT_THROW(Fetch(plain.Url() + "/up", false), EIdException);
  EXPECT_EQ(Fetch(plain.Url() + "/up", true), "secret");
  // Once TLS was asked for, a redirect never leads back to plain HTTP.
  plain.PutFile("open.txt", "open");
  trusted.SetRule("/down", {.redirect = plain.Url() + "/open.txt"});
  EXPECT_THROW(Fetch(trusted.Url() + "/down", true), EIdException);
}

// Responses written byte by byte and cut anywhere: only a body that runs to the
// close without a length or chunking may end at the close; every other end before
// the response is complete fails, so that nothing cut reaches a caller as a file.
TEST_F(HttpTest, AResponseCutAnywhereFails) {
  TestHttpServer server;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  struct Case {
    const char* name;
    std::string response;
    std::optional<std::string> body;  // none: the GET fails
  };
  const Case cases[] = {
      {"cut inside the status line", "HTTP/1.1 20", std::nullopt},
      {"cut after the status line", ok, std::nullopt},
      {"cut inside the headers", ok + "Content-Le", std::nullopt},
      {"cut after a header line", ok + "Content-Length: 3\r\n", std::nullopt},
      {"cut after an interim response", "HTTP/1.1 100 Continue\r\n\r\n", std::nullopt},
      {"cut inside a redirect's headers", "HTTP/1.1 302 Found\r\nLocation: /x\r\n", std::nullopt},
      {"cut inside a body of announced length", ok + "Content-Length: 10\r\n\r\nabc", std::nullopt},
      {"cut before the last chunk", chunked + "3\r\nabc\r\n", std::nullopt},
      {"cut inside a chunk", chunked + "a\r\nabc", std::nullopt},
      {"cut inside the trailers", chunked + "3\r\nabc\r\n0\r\nX-Sum: 1\r\n", std::nullopt},
      {"a body that runs to the close", ok + "Content-Type: text/plain\r\n\r\nuntil the close", "until the close"},
      {"an empty body that runs to the close", ok + "Connection: close\r\n\r\n", ""},
      {"a whole chunked body with trailers", chunked + "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", "abc"},
      {"chunked, in capitals", ok + "Transfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", "ab"},
      {"a content coding, kept as sent",
       ok + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n" + gzipped, gzipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.SetRule(path, {.raw = c.response});
    RecordingSink sink;
    if (!c.body) {
      EXPECT_THROW(Get(server.Url() + path, false, sink, kFar), EIdException);
      continue;
    }
    EXPECT_NO_THROW(Get(server.Url() + path, false, sink, kFar));
    EXPECT_EQ(sink.body, *c.body);
  }
}

// A transfer coding the request did not offer fails at the response's headers,
// before any of its body: a stream that decodes to nothing would escape both the
// body's bound and the low-speed rule.
TEST_F(HttpTest, ATransferCodingOtherThanChunkedFailsAtOnce) {
  // A stall limit long enough that only the headers can have ended these GETs.
  SetTransferLimitsForTesting(TransferLimits{std::chrono::milliseconds(2000), 1, std::chrono::seconds(12), 5});
  TestHttpServer server;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string response;
    std::string repeated;  // sent over and over after the response; empty: nothing
  };
  // A zlib header, then empty stored blocks without end.
  const std::string emptyBlock("\x00\x00\x00\xff\xff", 5);
  // A gzip header that says a file name follows, and a name without end.
  const std::string gzipNamed("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10);
  const Case cases[] = {
      {"deflate of empty blocks", ok + "Transfer-Encoding: deflate\r\n\r\n\x78\x01", emptyBlock},
      {"gzip with a name without end", ok + "Transfer-Encoding: gzip\r\n\r\n" + gzipNamed, "a"},
      {"gzip, chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", "1\r\na\r\n"},
      {"chunked twice over, then gzip",
       ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", "1\r\na\r\n"},
      {"identity", ok + "Transfer-Encoding: identity\r\n\r\n", "a"},
      {"a redirect's coding", "HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: deflate\r\n\r\n\x78\x01",
       emptyBlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.SetRule(path, {.endlessLimit = 1LL << 30, .raw = c.response, .rawRepeat = c.repeated});
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Get(server.Url() + path, false, sink, kFar), EIdException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(sink.writes, 0);
    const auto sent = SentBeforeClose(server, path);
    ASSERT_TRUE(sent.has_value()) << "the connection was left open";
    EXPECT_LT(*sent, 4LL << 20);
  }
}

// What a child process that makes one GET shows: whether it failed, and its peak
// resident memory in KiB.
struct ChildGet {
  bool failed = false;
  long peakKiB = 0;
};

ChildGet GetInAChild(const std::string& url) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 2;
    try {
      Get(url, false, kFar);
      code = 0;
    } catch (const EIdException&) {
      code = 1;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
    ADD_FAILURE() << "the child did not end as it should";
    return {};
  }
  return {WEXITSTATUS(status) == 1, usage.ru_maxrss};
}

// Header lines and trailers take a bound of their own, counted over every response
// of a request (interim ones included): a flood of them fails the GET as soon as
// it passes 256 KiB, and the connection is closed there; nothing of it grows
// without bound in memory. Unbounded, the floods below (64 MiB each) cost a GET
// several hundred MiB.
TEST_F(HttpTest, HeaderAndTrailerFloodsFailWithinTheirBound) {
  TestHttpServer server;
  constexpr long long kBound = 256 << 10;
  constexpr long long kFlood = 64LL << 20;
  // What the sockets may hold between the server's count and the client's read.
  constexpr long long kSocketBuffers = 4LL << 20;
  server.PutFile("small.bin", "small");
  const ChildGet plain = GetInAChild(server.Url() + "/small.bin");
  ASSERT_FALSE(plain.failed);
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string response;
    std::string repeated;
  };
  const Case cases[] = {
      {"trailers after a chunked body", ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n", "a:b\r\n"},
      {"header lines", ok, "a:b\r\n"},
      {"interim responses", "", "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/case/") + c.name;
    server.SetRule(path, {.endlessLimit = kFlood, .raw = c.response, .rawRepeat = c.repeated});
    const ChildGet flooded = GetInAChild(server.Url() + path);
    EXPECT_TRUE(flooded.failed);
    const auto sent = SentBeforeClose(server, path);
    ASSERT_TRUE(sent.has_value()) << "the connection was left open";
    EXPECT_LT(*sent, kBound + kSocketBuffers);
    // Far below what the flood, kept, would take.
    EXPECT_LT(flooded.peakKiB - plain.peakKiB, 32L << 10) << "peak " << flooded.peakKiB << " KiB";
  }
}

// A server that takes the connection and never answers, and one whose queue drops
// the connection attempt, each fail the GET at their deadline (connecting, the
// response's start), not at the low-speed rule; an answer that starts in time and
// keeps moving is not cut.
TEST_F(HttpTest, AServerThatDoesNotAnswerFailsAtItsDeadline) {
  using namespace std::chrono_literals;
  SetTransferLimitsForTesting(TransferLimits{.connectTimeout = 1000ms,
                                             .lowSpeedBytesPerSecond = 1,
                                             .lowSpeedTime = 30s,
                                             .maxRedirects = 5,
                                             .responseStartTimeout = 1000ms});
  using ruv::testing::UnansweredPort;
  for (const auto mode : {UnansweredPort::Mode::kSilent, UnansweredPort::Mode::kDropsConnections}) {
    SCOPED_TRACE(mode == UnansweredPort::Mode::kSilent ? "silent" : "drops connections");
    UnansweredPort dead(mode);
    ASSERT_EQ(dead.Problem(), "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Fetch(dead.Url() + "/a.txt", false), EIdException);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
  }
  // An interim (1xx) response is not the start of the answer: after one, silence
  // fails at the deadline of the response's start as well.
  TestHttpServer server;
  for (const std::string interim : {"HTTP/1.1 100 Continue\r\n\r\n",
                                    "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"}) {
    SCOPED_TRACE(interim);
    server.SetRule("/interim", {.stall = static_cast<long>(interim.size()), .raw = interim});
    const auto start = std::chrono::steady_clock::now();
    try {
      Fetch(server.Url() + "/interim", false);
      ADD_FAILURE() << "the GET succeeded";
    } catch (const EIdException& e) {
      EXPECT_NE(std::string(e.what()).find("did not start its response"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
  }
  // Headers at once, then a body at one byte every 0.6 s: slower than the deadline
  // of the response's start, but moving.
  server.SetRule("/slow", {.body = "01234", .trickle = 1, .trickleInterval = 0.6});
  EXPECT_EQ(Fetch(server.Url() + "/slow", false), "01234");
  // A redirect's answer has a deadline of its own.
  server.SetRule("/late", {.delay = 3600});
  server.SetRule("/to late", {.redirect = "/late"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Fetch(server.Url() + "/to late", false), EIdException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The proxy variables a GET reads, set for one test and restored after it.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& httpsProxy) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("https_proxy", httpsProxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                           "NO_PROXY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A proxy on 127.0.0.1 that answers every request (a tunnel request above all)
// with the given header and then floods bytes as fast as the socket takes them, on
// one connection at a time, until the client closes or giveUp has passed. Large
// writes and the kernel's own send buffer keep the client's socket full, so a client
// that reads on never finds it drained.
class FloodingProxy {
 public:
  struct Flood {
    bool closedByClient = false;
    long long sent = 0;
  };
  FloodingProxy(std::string answer, std::chrono::seconds giveUp) : answer_(std::move(answer)), giveUp_(giveUp) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~FloodingProxy() {
    thread_ = {};
    ::close(listener_);
  }
  FloodingProxy(const FloodingProxy&) = delete;
  FloodingProxy& operator=(const FloodingProxy&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The floods ended so far, in order.
  std::vector<Flood> Floods() const {
    std::lock_guard lock(mutex_);
    return floods_;
  }

 private:
  static bool Ready(int fd, short events, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd, events, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void Serve(const std::stop_token& stop) {
    while (Ready(listener_, POLLIN, stop)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const Flood flood = FloodOne(fd, stop);
      ::close(fd);
      std::lock_guard lock(mutex_);
      floods_.push_back(flood);
    }
  }
  Flood FloodOne(int fd, const std::stop_token& stop) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!Ready(fd, POLLIN, stop)) return {};
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {true, 0};
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string block = answer_ + std::string(std::size_t{1} << 20, 'x');
    Flood flood;
    std::size_t from = 0;  // the answer goes out once, then blocks of the body
    const auto end = std::chrono::steady_clock::now() + giveUp_;
    while (std::chrono::steady_clock::now() < end && !stop.stop_requested()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::send(fd, block.data() + from, block.size() - from, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        flood.closedByClient = true;
        break;
      }
      flood.sent += n;
      from += static_cast<std::size_t>(n);
      if (from == block.size()) from = answer_.size();
    }
    return flood;
  }

  std::string answer_;
  std::chrono::seconds giveUp_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Flood> floods_;
  std::jthread thread_;
};

// A proxy that answers the tunnel request of an https URL with a body that never
// ends (here one that announces 100 GB and floods it) never lets the request go
// out, and libcurl reads that body inside a single step of its own: the stop, the
// GET's deadline and the connect limit (the tunnel is part of connecting) must each
// end it there, and the proxy's connection is closed.
TEST_F(HttpTest, AProxyFloodingItsAnswerToATunnelIsGivenUp) {
  using namespace std::chrono_literals;
  // Where the proxy itself gives up, so that a GET that reads on fails rather than
  // hangs.
  FloodingProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 100000000000\r\n\r\n",
                      20s);
  ProxyEnvironment environment(proxy.Url());
  const ruv::testing::GiveUp cases[] = {
      {"the GET's deadline", 60s, 1000ms, std::nullopt, "took too long"},
      {"a stop", 60s, std::nullopt, 300ms, "was stopped"},
      {"the connect limit", 1000ms, std::nullopt, std::nullopt, ""},
  };
  std::size_t floods = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTransferLimitsForTesting(TransferLimits{.connectTimeout = c.connectTimeout,
                                               .lowSpeedBytesPerSecond = 1,
                                               .lowSpeedTime = 30s,
                                               .maxRedirects = 5,
                                               .responseStartTimeout = 1000ms});
    // Never reached: the tunnel is never made.
    const auto ended = ruv::testing::FailingGet("https://127.0.0.1:1/a.txt", true, kFar, c.deadline, c.stopAfter);
    EXPECT_TRUE(ended.failed) << "the GET succeeded";
    EXPECT_NE(ended.error.find(c.error), std::string::npos) << ended.error;
    EXPECT_LT(ended.took, 6s);
    for (int i = 0; i < 500 && proxy.Floods().size() == floods; ++i) std::this_thread::sleep_for(10ms);
    const auto flooded = proxy.Floods();
    ASSERT_EQ(flooded.size(), floods + 1) << "the connection was left open";
    EXPECT_TRUE(flooded.back().closedByClient);
    ++floods;
  }
}

TEST(EncodeUrl, UnsafeCharactersArePercentEncoded) {
  EXPECT_EQ(EncodeUrl("http://h/a b/%41?x=\"1\"#f"), "http://h/a%20b/%41?x=%221%22#f");
  EXPECT_EQ(EncodeUrl("http://h/zażółć\t{|}"), "http://h/za%C5%BC%C3%B3%C5%82%C4%87%09%7B%7C%7D");
}

}  // namespace
}  // namespace ruv::http
