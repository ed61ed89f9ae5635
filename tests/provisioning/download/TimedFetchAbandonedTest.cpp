// A timed fetch that is given up on stops: the waiter gets its empty stream at
// the limit as before, and the worker it left behind closes its connection, frees
// what it had read and ends, without trying the templates that remain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestHttpServer.h"
#include "UnansweredPort.h"
#include "ruv/platform/Http.h"
#include "ruv/provisioning/Download.h"
#include "ruv/provisioning/ResourceStrings.h"

namespace ruv::provisioning {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long ThreadsOfThisProcess() {
  long n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Where the worker is when its waiter gives up.
enum class Phase { kReadingAnEndlessBody, kConnecting };

struct Case {
  const char* name;
  Phase phase;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TimedFetchAbandoned : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    resources::SetUrlTemplatesForTesting(std::nullopt);
    http::SetTransferLimitsForTesting(std::nullopt);
  }
};

TEST_P(TimedFetchAbandoned, WorkerStopsWithoutTryingTheOtherTemplates) {
  ruv::testing::TestHttpServer server;
  // Both templates would keep a worker busy, or serve the file, if it went on to them.
  server.PutFile("plik.xml", "<ruv_virad/>");
  server.PutFile("other/plik.xml", "<ruv_virad/>");
  // About 1.3 MiB/s: in the 5 s the body stays far below the configuration's bound.
  const ruv::testing::HttpRule endless{.trickle = 64 * 1024, .trickleInterval = 0.05, .endless = true};
  // A port whose full queue drops the connection attempt: a connect to it hangs
  // in its handshake.
  ruv::testing::UnansweredPort listener(ruv::testing::UnansweredPort::Mode::kDropsConnections);
  if (GetParam().phase == Phase::kReadingAnEndlessBody) {
    server.SetRule("/plik.xml", endless);
    server.SetRule("/other/plik.xml", endless);
    resources::SetUrlTemplatesForTesting(server.Url() + "/%s;" + server.Url() + "/other/%s");
  } else {
    ASSERT_EQ(listener.Problem(), "");
    // Connecting may take longer than the wait, so that the wait ends while the
    // worker still connects.
    http::SetTransferLimitsForTesting(http::TransferLimits{.connectTimeout = 15s});
    resources::SetUrlTemplatesForTesting(listener.Url() + "/%s;" + server.Url() + "/other/%s");
  }

  // While the caller waits, a watcher notes when it last saw the worker's thread.
  // (The caller itself cannot look once the wait is over: the stopped worker may
  // end before a busy machine lets the caller count.) The watcher is made before
  // the count, so that the count holds it, and a sanitizer runtime's own thread,
  // which comes with the first thread made.
  std::atomic<bool> watching{false};
  std::atomic<bool> done{false};
  std::atomic<long> threadsBefore{0};
  std::atomic<double> lastSeenRunning{-1};
  Clock::time_point start;
  std::thread watcher([&] {
    while (!watching) std::this_thread::sleep_for(1ms);
    while (!done) {
      if (ThreadsOfThisProcess() > threadsBefore) lastSeenRunning = SecondsSince(start);
      std::this_thread::sleep_for(10ms);
    }
  });
  threadsBefore = ThreadsOfThisProcess();
  start = Clock::now();
  watching = true;
  const auto s = downloadWithTimeout("plik.xml");
  const double waited = SecondsSince(start);
  const auto gaveUp = Clock::now();
  done = true;
  watcher.join();
  RecordProperty("worker_last_seen_s", std::to_string(lastSeenRunning));

  // The caller's side is as for any fetch that did not end in time.
  EXPECT_GE(waited, 5.0);
  EXPECT_LT(waited, 6.5);
  EXPECT_EQ(s.Size(), 0);
  // The worker ran on until near the limit: seen in the wait's last two seconds
  // (a fetch that failed early ends within milliseconds).
  ASSERT_GE(lastSeenRunning, 3.0) << "the worker had ended before the limit";
  const long threadsWithoutWatcher = threadsBefore - 1;

  // Soon after, the worker's thread ends, its stream gone with it, and the
  // server sees the endless body's connection closed.
  const bool endlessBody = GetParam().phase == Phase::kReadingAnEndlessBody;
  std::optional<double> workerEnded;
  std::optional<double> connectionClosed;
  while ((!workerEnded || (endlessBody && !connectionClosed)) && Clock::now() < gaveUp + 4s) {
    if (!workerEnded && ThreadsOfThisProcess() <= threadsWithoutWatcher) workerEnded = SecondsSince(gaveUp);
    if (!connectionClosed && !server.ClosedTransfers().empty()) connectionClosed = SecondsSince(gaveUp);
    std::this_thread::sleep_for(10ms);
  }
  if (workerEnded) RecordProperty("worker_ended_after_s", std::to_string(*workerEnded));
  if (connectionClosed) RecordProperty("connection_closed_after_s", std::to_string(*connectionClosed));
  ASSERT_TRUE(workerEnded.has_value()) << "the worker was still running 4 s after the limit";
  EXPECT_LE(*workerEnded, 2.0);

  if (endlessBody) {
    ASSERT_TRUE(connectionClosed.has_value()) << "the connection was still open 4 s after the limit";
    EXPECT_LE(*connectionClosed, 2.0);
    // Once closed, the server sends nothing more: the byte count it logged is final.
    const auto closed = server.ClosedTransfers();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].path, "/plik.xml");
    EXPECT_GT(closed[0].bytes, 0);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"/plik.xml"});
  } else {
    EXPECT_EQ(server.Requests(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, TimedFetchAbandoned,
                         ::testing::Values(Case{"ReadingAnEndlessBody", Phase::kReadingAnEndlessBody},
                                           Case{"Connecting", Phase::kConnecting}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace ruv::provisioning
