/*
 * Ends the process through _exit, bypassing the C library's exit path.
 */
#include <unistd.h>

#include "platform/fail_fast.hpp"

namespace platform {

void fail_fast_exit(int code) { ::_exit(code); }

}  // namespace platform
