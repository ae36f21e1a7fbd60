// In-process class registry, shared by every module of the process.
#include "platform/automation/class_registry.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/unknown.h"

namespace plu::platform::automation {
namespace {

// Maps ProgIDs and CLSIDs to factories in one process-wide list guarded by a single mutex.
// Registration replaces the entry with the same ProgID. Creation by ProgID first resolves the
// CLSID, then takes the path by CLSID, which finds the factory, calls it and asks the new object
// for the wanted interface.
struct Entry {
  std::string prog_id;
  CLSID clsid;
  ClassFactory factory;
};

struct Registry {
  std::mutex lock;
  std::vector<Entry> entries;
};

Registry& registry() {
  // Built on first use, so registration also works from static initialisers in other source files.
  static Registry r;
  return r;
}

bool sameProgId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

} // namespace

void registerClass(std::string_view prog_id, const CLSID& clsid, ClassFactory factory) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.entries, [&](const Entry& e) { return sameProgId(e.prog_id, prog_id); });
  r.entries.push_back(Entry{std::string(prog_id), clsid, std::move(factory)});
}

void unregisterClass(std::string_view prog_id) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.entries, [&](const Entry& e) { return sameProgId(e.prog_id, prog_id); });
}

HRESULT clsidFromProgId(std::string_view prog_id, CLSID* out) {
  if (!out) return E_POINTER;
  auto& r = registry();
  std::lock_guard guard(r.lock);
  for (const auto& e : r.entries) {
    if (sameProgId(e.prog_id, prog_id)) {
      *out = e.clsid;
      return S_OK;
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT createInstance(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The factory is copied out under the lock and called after it is released, because a factory
  // that uses the registry itself would otherwise deadlock on the non-recursive mutex.
  ClassFactory factory;
  {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& e : r.entries) {
      if (e.clsid == clsid) {
        factory = e.factory;
        break;
      }
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Adopts the factory's one reference. QueryInterface adds the caller's own, and this one is
  // dropped on return, so a refused iid leaves no reference behind.
  auto object = ComPtr<IUnknown>::adopt(factory());
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);
}

HRESULT createInstance(std::string_view prog_id, const IID& iid, void** out) {
  CLSID clsid;
  // The lock is taken separately for lookup and creation, so a class unregistered in between still
  // ends in REGDB_E_CLASSNOTREG.
  HRESULT hr = clsidFromProgId(prog_id, &clsid);
  if (Failed(hr)) {
    if (out) *out = nullptr;
    return hr;
  }
  return createInstance(clsid, iid, out);
}

} // namespace plu::platform::automation
