// A GET whose name lookup stalls ends by its own limits. This program stands in
// for the system's resolver with a lookup that stalls for one name, so it has a
// test program of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "FailingGet.h"
#include "ruv/platform/Exception.h"
#include "ruv/platform/Http.h"

namespace {

constexpr const char* kSlowHost = "slow.invalid";
// Far longer than any limit below, and than the margin the test leaves them.
constexpr auto kStall = std::chrono::seconds(15);
std::atomic<int> g_slowLookups{0};

}  // namespace

// The name lookups of this program: kSlowHost stalls as a lookup whose name server
// never answers; every other name goes on to the system's resolver.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept {
  if (node != nullptr && std::strcmp(node, kSlowHost) == 0) {
    ++g_slowLookups;
    std::this_thread::sleep_for(kStall);
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}

namespace ruv::http {
namespace {

// The name lookup is part of connecting: a lookup that stalls ends the GET at the
// connect limit, at its deadline, or at a stop, whichever comes first; the GET
// does not wait for the lookup to end.
TEST(SlowLookup, EndsAtTheLimitsOfTheGet) {
  using namespace std::chrono_literals;
  const ruv::testing::GiveUp cases[] = {
      {"the connect limit", 2000ms, std::nullopt, std::nullopt, ""},
      {"the GET's deadline", 60s, 1000ms, std::nullopt, "took too long"},
      {"a stop", 60s, std::nullopt, 300ms, "was stopped"},
  };
  int lookups = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferLimits limits;
    limits.connectTimeout = c.connectTimeout;
    SetTransferLimitsForTesting(limits);
    const auto ended =
        ruv::testing::FailingGet(std::string("http://") + kSlowHost + "/a.txt", false, 1 << 20, c.deadline, c.stopAfter);
    EXPECT_TRUE(ended.failed) << "the GET succeeded";
    EXPECT_NE(ended.error.find(c.error), std::string::npos) << ended.error;
    EXPECT_LT(ended.took, 6s);
    EXPECT_EQ(g_slowLookups.load(), ++lookups) << "the stalling lookup was not reached";
  }
  SetTransferLimitsForTesting(std::nullopt);
}

}  // namespace
}  // namespace ruv::http
