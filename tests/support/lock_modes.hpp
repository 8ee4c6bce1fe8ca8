#pragma once
// Which lock mode another holder is granted beside a held one: the cases the file lock's tests
// on both systems go through.
#include <array>

#include "platform/file_lock.hpp"

namespace test_support {

struct LockModeCase {
  platform::LockMode held, asked;
  bool granted;
};

inline constexpr std::array<LockModeCase, 4> kLockModeCases = {{
    {platform::LockMode::shared, platform::LockMode::shared, true},
    {platform::LockMode::shared, platform::LockMode::exclusive, false},
    {platform::LockMode::exclusive, platform::LockMode::shared, false},
    {platform::LockMode::exclusive, platform::LockMode::exclusive, false},
}};

}  // namespace test_support
