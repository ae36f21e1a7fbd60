// 32-bit handles for objects whose address the framework hands out as an integer: only a handle
// that was issued, for an object that is still alive, leads back to the object.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace plu {

// The untyped table; HandleTable gives it a type.
class HandleTableBase {
public:
  // The object's handle, issued on first use; one object keeps one handle while it is listed.
  // Never 0; a revoked handle is not issued again until the 32-bit counter has wrapped.
  [[nodiscard]] uint32_t Issue(const void* object);
  // The object of a live handle, or null.
  [[nodiscard]] void* Find(uint32_t handle) const;
  // The handle of a listed object, or 0.
  [[nodiscard]] uint32_t HandleOf(const void* object) const;
  // Forgets the object: its handle leads nowhere from now on.
  void Revoke(const void* object);
  [[nodiscard]] size_t Size() const;

private:
  mutable std::mutex lock_;
  uint32_t last_ = 0;
  std::unordered_map<uint32_t, const void*> objects_;
  std::unordered_map<const void*, uint32_t> handles_;
};

template <class T> class HandleTable : private HandleTableBase {
public:
  using HandleTableBase::HandleOf;
  using HandleTableBase::Issue;
  using HandleTableBase::Revoke;
  using HandleTableBase::Size;
  [[nodiscard]] T* Find(uint32_t handle) const {
    return static_cast<T*>(HandleTableBase::Find(handle));
  }
};

} // namespace plu
