/*
 * Owns one kernel handle and closes it once. Copying is deleted, moves and reset close whatever
 * was held, and INVALID_HANDLE_VALUE is stored as null, so one null test covers both failure
 * values. release gives up ownership without closing.
 */
#pragma once
// Owner of a kernel HANDLE: closed when dropped.
#include <windows.h>

#include <utility>

namespace platform::win32 {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE release() { return std::exchange(h_, nullptr); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace platform::win32
