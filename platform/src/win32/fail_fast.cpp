// The fail-fast end: the process stops at once, nothing unwinds and no exit handler runs.
#include <windows.h>

#include "platform/fail_fast.hpp"

namespace platform {

void fail_fast_exit(int code) {
  // The system's fail-fast path (FAST_FAIL_FATAL_APP_EXIT is 7): no handler of the process can
  // intercept it. Should the processor lack it, terminate the process with the code itself.
  // (__fastfail is "int 0x29" with the code in ecx; mingw-w64 does not declare the intrinsic.)
  if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    asm volatile("int $0x29" : : "c"(static_cast<unsigned>(code)) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);  // TerminateProcess on our own process does not return
}

}  // namespace platform
