#pragma once
// Ends the process at once: no destructor, atexit handler or stream flush runs.

namespace platform {

inline constexpr int kFatalAppExitCode = 7;
[[noreturn]] void fail_fast_exit(int code = kFatalAppExitCode);

}  // namespace platform
