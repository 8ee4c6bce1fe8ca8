#pragma once
// Ends the process at once: no destructor, atexit handler or stream flush runs.

namespace platform {

inline constexpr int fatal_app_exit_code = 7;
[[noreturn]] void fail_fast_exit(int code = fatal_app_exit_code);

}  // namespace platform
