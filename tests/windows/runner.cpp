// Runs every registered case (or those whose name contains argv[1]) in order.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "check.hpp"

namespace wintest {
namespace {
int failures_in_case = 0;
}

std::vector<Case>& registry() {
  static std::vector<Case> cases;
  return cases;
}

void record_failure(const char* file, int line, const std::string& what) {
  ++failures_in_case;
  std::printf("    %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stdout);
}

}  // namespace wintest

int main(int argc, char** argv) {
  // No error boxes: a crash or a missing DLL must fail the run, not wait for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const std::string filter = argc > 1 ? argv[1] : "";
  int passed = 0, failed = 0;
  for (const auto& c : wintest::registry()) {
    if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
    wintest::failures_in_case = 0;
    std::printf("[ RUN  ] %s\n", c.name);
    std::fflush(stdout);
    try {
      c.body();
    } catch (const wintest::Stop&) {
    } catch (const std::exception& e) {
      wintest::record_failure(__FILE__, __LINE__, std::string("exception: ") + e.what());
    } catch (...) {
      wintest::record_failure(__FILE__, __LINE__, "unknown exception");
    }
    const bool ok = wintest::failures_in_case == 0;
    std::printf("[ %s ] %s\n", ok ? " OK " : "FAIL", c.name);
    (ok ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
