// Records how this program was started, then exits.
// The record goes to the file named by RUV_RECORD_FILE, else to
// "ruv_record_args.txt" in the working directory. Its first line is the working
// directory, then every argv entry from argv[0] on, each followed by "\n",
// bytes exactly as received. When RUV_RECORD_ENVIRONMENT names a file, its
// environment goes there too: every entry as received, each followed by "\n".
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "WriteRecord.h"

extern char** environ;

int main(int argc, char** argv) {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 1;
  std::string record = std::string(cwd) + "\n";
  for (int i = 0; i < argc; ++i) record += std::string(argv[i]) + "\n";

  const char* environmentFile = std::getenv("RUV_RECORD_ENVIRONMENT");
  if (environmentFile != nullptr && environmentFile[0] != '\0') {
    std::string environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment += std::string(*entry) + "\n";
    if (!WriteRecord(environmentFile, environment)) return 1;
  }

  const char* named = std::getenv("RUV_RECORD_FILE");
  const std::string target = named != nullptr && named[0] != '\0' ? named : "ruv_record_args.txt";
  return WriteRecord(target, record) ? 0 : 1;
}
