#pragma once
// A GET that a test expects to fail, given up on in one of the ways a caller has:
// a stop requested some time after the start, a deadline some time after it, or
// neither (the transfer limits alone).
//
//   const auto ended = ruv::testing::FailingGet(url, false, 1 << 20, 1000ms, std::nullopt);
//   EXPECT_LT(ended.took, 6s);

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "ruv/platform/Exception.h"
#include "ruv/platform/Http.h"

namespace ruv::testing {

// One way of giving up, as a row of a test's table: the connect limit to set, the
// deadline and the stop to give FailingGet, and a part of the message expected (at
// the connect limit, libcurl's or ours, so none).
struct GiveUp {
  const char* name;
  std::chrono::milliseconds connectTimeout;
  std::optional<std::chrono::milliseconds> deadline;
  std::optional<std::chrono::milliseconds> stopAfter;
  const char* error;
};

struct EndedGet {
  bool failed = false;
  std::string error;  // the failure's message
  std::chrono::steady_clock::duration took{};
};

inline EndedGet FailingGet(const std::string& url, bool tls, std::int64_t maxBytes,
                           std::optional<std::chrono::milliseconds> deadline,
                           std::optional<std::chrono::milliseconds> stopAfter) {
  std::stop_source stop;
  std::jthread stopper;
  if (stopAfter)
    stopper = std::jthread([&stop, after = *stopAfter] {
      std::this_thread::sleep_for(after);
      stop.request_stop();
    });
  EndedGet ended;
  const auto start = std::chrono::steady_clock::now();
  try {
    http::Get(url, tls, maxBytes, stop.get_token(),
              deadline ? http::Deadline(start + *deadline) : http::Deadline());
  } catch (const EIdException& e) {
    ended.failed = true;
    ended.error = e.what();
  }
  ended.took = std::chrono::steady_clock::now() - start;
  return ended;
}

}  // namespace ruv::testing
