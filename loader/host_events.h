// The fake host event interface: the loader's IEventSupport2 whose NewSafeArray makes host
// tables, small table objects of the loader answering the same late-bound names as the
// module's own ("GetBounds", "SetBounds", "GetValue", "SetValue" ...).
#pragma once

#include <atomic>
#include <cstdint>

#include "loader/export.h"
#include "platform/automation/dispatch_object.h"
#include "platform/automation/unknown.h"
#include "plu/event_support.h"

namespace plu::loader {

// Answered by a table the loader made, so that the output can tell host tables apart.
inline constexpr IID IID_HostTable{
    0x3F0C2B7A, 0x91D4, 0x4E65, {0xA8, 0x1B, 0x52, 0x6C, 0x0D, 0x7E, 0x33, 0x90}};

// A new host table of rows x cols Empty cells, one reference.
[[nodiscard]] PLU_LOADER_API platform::automation::ComPtr<IDispatch> newHostTable(int32_t rows,
                                                                                  int32_t cols);
[[nodiscard]] PLU_LOADER_API bool isHostTable(IUnknown* object);

// Exported whole: a host's code that checks dynamic types (as UBSan's vptr check does) needs its
// type information.
class PLU_LOADER_API HostEventSupport final
    : public platform::automation::DispatchObject<IEventSupport2, &IID_IEventSupport2> {
public:
  [[nodiscard]] static platform::automation::ComPtr<HostEventSupport> create();

  // Also answers the first version of the interface, which this one extends.
  HRESULT QueryInterface(const IID& iid, void** out) override;

  HRESULT GetIDsOfNames(const IID& iid, char16_t** names, uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, uint32_t* arg_err) override;

  HRESULT NewSafeArray(IDispatch** table) override;
  [[nodiscard]] int tablesMade() const { return tables_made_.load(); }

  // The slots the module never calls.
  HRESULT Reserved01() override { return E_NOTIMPL; }
  HRESULT Reserved02() override { return E_NOTIMPL; }
  HRESULT Reserved03() override { return E_NOTIMPL; }
  HRESULT Reserved04() override { return E_NOTIMPL; }
  HRESULT Reserved05() override { return E_NOTIMPL; }
  HRESULT Reserved06() override { return E_NOTIMPL; }
  HRESULT Reserved07() override { return E_NOTIMPL; }
  HRESULT Reserved08() override { return E_NOTIMPL; }
  HRESULT Reserved09() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT Reserved28() override { return E_NOTIMPL; }
  HRESULT Reserved29() override { return E_NOTIMPL; }
  HRESULT Reserved30() override { return E_NOTIMPL; }

private:
  HostEventSupport() = default;
  ~HostEventSupport() override = default;
  std::atomic<int> tables_made_{0};
};

} // namespace plu::loader
