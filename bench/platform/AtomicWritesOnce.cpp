// Atomic writes into one directory by one process, as a launcher writes a
// terminal's files: one run per process, since a process looks through a directory
// for the temporaries of gone writers at its first write there.
//   bench_atomic_writes DIR COUNT     writes COUNT files of 4 KiB, bench_<i>.dat,
//                                     into DIR through WriteFileAtomically
// Prints "writes N wall_ms W".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ruv/platform/Exception.h"
#include "ruv/platform/Files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string content(4096, 'w');
  const auto start = std::chrono::steady_clock::now();
  try {
    for (int i = 0; i < count; ++i)
      ruv::fs::WriteFileAtomically(dir + "/bench_" + std::to_string(i) + ".dat", content);
  } catch (const ruv::EInOutError& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("writes %d wall_ms %.2f\n", count, ms);
  return 0;
}
