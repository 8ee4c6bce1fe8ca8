// Typed application state: one shared value per type, set once.
#include "webshell/app.hpp"

namespace webshell::detail {

bool StateMap::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mu_);
  return values_.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateMap::find(std::type_index type) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace webshell::detail
