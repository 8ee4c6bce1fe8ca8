// Environment changes on Linux, through the C library the program reads them with.
#include "scoped_env.hpp"

#include <stdlib.h>

#include <utility>

namespace test_support {

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : ScopedEnv(std::move(name)) {
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace test_support
