// The host's event-support interfaces. The host implements them; the module calls only
// NewSafeArray, the others hold their slots so that both sides agree on the table.
#pragma once

#include "plu/automation.h"

namespace plu {

inline constexpr IID IID_IEventSupport{
    0x761D2911, 0x3335, 0x478B, {0xA4, 0x81, 0x81, 0xBC, 0x22, 0xAA, 0x96, 0x3F}};
inline constexpr IID IID_IEventSupport2{
    0x761D2911, 0x3335, 0x478B, {0xA4, 0x81, 0x81, 0xBC, 0x22, 0xAA, 0x96, 0x40}};

// 25 methods of its own after IDispatch's; the 17th makes a table object of the host.
struct IEventSupport : IDispatch {
  virtual HRESULT Reserved01() = 0;
  virtual HRESULT Reserved02() = 0;
  virtual HRESULT Reserved03() = 0;
  virtual HRESULT Reserved04() = 0;
  virtual HRESULT Reserved05() = 0;
  virtual HRESULT Reserved06() = 0;
  virtual HRESULT Reserved07() = 0;
  virtual HRESULT Reserved08() = 0;
  virtual HRESULT Reserved09() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  // A new table object with one reference, reached late-bound ("SetBounds", "SetValue" ...).
  virtual HRESULT NewSafeArray(IDispatch** table) = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;

protected:
  ~IEventSupport() = default;
};

// Adds 5 methods, none of which the module calls.
struct IEventSupport2 : IEventSupport {
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;

protected:
  ~IEventSupport2() = default;
};

} // namespace plu
