// The handle table: two maps kept in step under one lock.
#include "src/base/kvHandles.h"

namespace plu {

uint32_t HandleTableBase::Issue(const void* object) {
  std::lock_guard guard(lock_);
  if (auto it = handles_.find(object); it != handles_.end()) return it->second;
  // Skips 0 and any handle still live after the counter wrapped, so a stale handle never
  // reaches a newer object before 2^32 issues.
  do {
    ++last_;
  } while (last_ == 0 || objects_.contains(last_));
  objects_.emplace(last_, object);
  handles_.emplace(object, last_);
  return last_;
}

void* HandleTableBase::Find(uint32_t handle) const {
  std::lock_guard guard(lock_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : const_cast<void*>(it->second);
}

uint32_t HandleTableBase::HandleOf(const void* object) const {
  std::lock_guard guard(lock_);
  auto it = handles_.find(object);
  return it == handles_.end() ? 0 : it->second;
}

void HandleTableBase::Revoke(const void* object) {
  std::lock_guard guard(lock_);
  auto it = handles_.find(object);
  if (it == handles_.end()) return;
  objects_.erase(it->second);
  handles_.erase(it);
}

size_t HandleTableBase::Size() const {
  std::lock_guard guard(lock_);
  return objects_.size();
}

} // namespace plu
