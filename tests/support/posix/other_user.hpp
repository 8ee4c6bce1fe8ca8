#pragma once
// A second user of the machine for the tests that stage what such a user could plant: root hands
// the files it makes to `nobody`; a test run by anyone else skips those cases and says so.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

inline constexpr uid_t kOtherUid = 65534;  // nobody
inline constexpr gid_t kOtherGid = 65534;  // nogroup
inline constexpr const char* kNeedsOtherUser = "needs root to act as a second user";

inline bool can_act_as_other_user() { return ::geteuid() == 0; }

// Hands `path` itself (a link, not its target) to the second user.
inline bool give_to_other_user(const std::filesystem::path& path) {
  return ::lchown(path.c_str(), kOtherUid, kOtherGid) == 0;
}

}  // namespace test_support
