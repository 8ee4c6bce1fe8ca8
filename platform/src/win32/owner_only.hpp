#pragma once
// Security descriptors that grant the current user alone, and the user's identities from the
// process token.
#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/error.hpp"

namespace platform::win32 {

struct LocalDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalSecurityDescriptor = std::unique_ptr<void, LocalDeleter>;

// One piece of the process token's information (TokenUser, TokenOwner, …) in a buffer of its
// own; its structure is read from the buffer's start.
std::expected<std::string, SysError> token_information(TOKEN_INFORMATION_CLASS what);

// What an owner-only access list covers: the object alone, or (for a folder) also what is made
// inside it, which inherits the same single entry.
enum class OwnerOnlyScope { object, folder_and_contents };

// A protected access list (no entries inherited from the parent) that grants the current user
// alone full access.
std::expected<LocalSecurityDescriptor, SysError> owner_only_descriptor(OwnerOnlyScope scope);

}  // namespace platform::win32
