// Reference counting for interface objects: one intrusive pointer type and an atomic count base.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "plu/automation.h"

namespace plu::platform::automation {

// Holds one counted reference to an interface (or any class with AddRef/Release).
template <class T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U> ComPtr(const ComPtr<U>& o) : ComPtr(o.get()) {}
  ComPtr& operator=(const ComPtr& o) {
    ComPtr copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr moved(std::move(o));
    std::swap(p_, moved.p_);
    return *this;
  }
  ~ComPtr() { reset(); }
  // Adopts a reference the caller already owns.
  [[nodiscard]] static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  [[nodiscard]] T* get() const { return p_; }
  [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases the current reference first.
  T** put() {
    reset();
    return &p_;
  }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
  T* p_ = nullptr;
};

// QueryInterface into a ComPtr; empty when the object does not answer iid.
template <class T> [[nodiscard]] ComPtr<T> queryInterface(IUnknown* unk, const IID& iid) {
  ComPtr<T> out;
  if (unk) {
    void* p = nullptr;
    if (Succeeded(unk->QueryInterface(iid, &p)) && p) out = ComPtr<T>::adopt(static_cast<T*>(p));
  }
  return out;
}

// QueryInterface of an object that answers each of iids with the interface pointer itf.
template <class Itf>
[[nodiscard]] HRESULT answerQuery(Itf* itf, const IID& iid, void** out,
                                  std::initializer_list<IID> iids) {
  if (!out) return E_POINTER;
  for (const IID& answered : iids) {
    if (iid == answered) {
      *out = itf;
      itf->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// An atomic reference count; the object deletes itself when the decrement itself reached 0.
class RefCount {
public:
  uint32_t addRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the new count; the caller destroys the object when it is 0.
  uint32_t release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  [[nodiscard]] uint32_t count() const { return count_.load(std::memory_order_acquire); }

private:
  std::atomic<uint32_t> count_{0};
};

// Implements AddRef/Release for a final class Derived with a virtual destructor.
#define PLU_IMPLEMENT_REFCOUNT(Derived)                                                            \
  uint32_t AddRef() override {                                                                     \
    return refcount_.addRef();                                                                     \
  }                                                                                                \
  uint32_t Release() override {                                                                    \
    uint32_t n = refcount_.release();                                                              \
    if (n == 0) delete this;                                                                       \
    return n;                                                                                      \
  }                                                                                                \
  ::plu::platform::automation::RefCount refcount_

} // namespace plu::platform::automation
