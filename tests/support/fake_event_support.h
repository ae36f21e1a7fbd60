// The host's event interface as tests play it.
#pragma once

#include "plu/event_support.h"
#include "src/base/kvSafeArray.h"

namespace plu::test {

// Every slot of the host's event interface answering E_NOTIMPL; fakes override what they play.
class EventSupportStub : public IEventSupport2 {
public:
  // Refuses each interface, and clears the result first, as COM expects of a failed query.
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The constant means that nothing is counted: the stub's lifetime belongs to whoever created it,
  // and no Release ends it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }
  // clang-format off
#define PLU_FAKE_RESERVED(n) HRESULT Reserved##n() override { return E_NOTIMPL; }
  // The number is pasted into the method name as text, so the leading zero counts: 01 makes
  // Reserved01. The run leaves out 17, and since each method is marked override, a name the
  // interface lacks does not compile.
  PLU_FAKE_RESERVED(01) PLU_FAKE_RESERVED(02) PLU_FAKE_RESERVED(03) PLU_FAKE_RESERVED(04)
  PLU_FAKE_RESERVED(05) PLU_FAKE_RESERVED(06) PLU_FAKE_RESERVED(07) PLU_FAKE_RESERVED(08)
  PLU_FAKE_RESERVED(09) PLU_FAKE_RESERVED(10) PLU_FAKE_RESERVED(11) PLU_FAKE_RESERVED(12)
  PLU_FAKE_RESERVED(13) PLU_FAKE_RESERVED(14) PLU_FAKE_RESERVED(15) PLU_FAKE_RESERVED(16)
  PLU_FAKE_RESERVED(18) PLU_FAKE_RESERVED(19) PLU_FAKE_RESERVED(20) PLU_FAKE_RESERVED(21)
  PLU_FAKE_RESERVED(22) PLU_FAKE_RESERVED(23) PLU_FAKE_RESERVED(24) PLU_FAKE_RESERVED(25)
  PLU_FAKE_RESERVED(26) PLU_FAKE_RESERVED(27) PLU_FAKE_RESERVED(28) PLU_FAKE_RESERVED(29)
  PLU_FAKE_RESERVED(30)
#undef PLU_FAKE_RESERVED
      // clang-format on
      HRESULT NewSafeArray(IDispatch** table) override {
    *table = nullptr;
    return E_NOTIMPL;
  }
};

// Counts its references and makes table objects of the module's own class on NewSafeArray.
class FakeEventSupport final : public EventSupportStub {
public:
  // The four identifiers share one pointer, and a successful query adds a reference that the
  // caller must release. A refused one returns null and leaves the count alone.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    const bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IEventSupport ||
                       iid == IID_IEventSupport2;
    *out = known ? static_cast<IEventSupport2*>(this) : nullptr;
    if (!known) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  // Reaching zero does not delete the object, so a test can still read the count after the code
  // under test has let go.
  uint32_t Release() override { return --refs; }
  HRESULT NewSafeArray(IDispatch** table) override {
    // Counts calls; the table made next is detached from its holder, so its reference passes to
    // the caller.
    ++made;
    *table = CreateSafeArray().detach();
    return S_OK;
  }

  // Starts at 0 instead of the usual 1, so the count shows only references taken by others and is
  // back at 0 once they are all released.
  uint32_t refs = 0;
  int made = 0;
};

} // namespace plu::test
