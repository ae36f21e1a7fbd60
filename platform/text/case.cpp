// Case rules on ICU: full case folding for comparison, the Russian locale for upper and lower case
// and for the order of unequal texts.
#include "platform/text/case.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace plu::platform::text {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

const icu::Locale& russian() {
  static const icu::Locale locale("ru", "RU");
  return locale;
}

// One collator for every thread: comparing is a const operation, safe to share. (A thread's own
// copy would keep the module loaded past its unloading and be lost with it.)
const icu::Collator* collator() {
  static const std::unique_ptr<icu::Collator> c = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(russian(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return c.get();
}

// Simple folding of the Basic Multilingual Plane as a table, and the code points whose full
// folding is more than that (ß to "ss" and the like): where such a one differs, only the full
// folding of the whole texts decides.
struct FoldTable {
  std::vector<char16_t> simple = std::vector<char16_t>(0x10000);
  std::bitset<0x10000> folds_to_more;
};

const FoldTable& foldTable() {
  static const FoldTable table = [] {
    FoldTable t;
    for (UChar32 c = 0; c < 0x10000; ++c) {
      const UChar32 simple = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      t.simple[static_cast<size_t>(c)] = static_cast<char16_t>(simple);
      if (U_IS_SURROGATE(c) || simple > 0xFFFF) {
        t.folds_to_more.set(static_cast<size_t>(c));
        continue;
      }
      const UChar in = static_cast<UChar>(c);
      UChar out[4];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = u_strFoldCase(out, 4, &in, 1, U_FOLD_CASE_DEFAULT, &status);
      if (U_FAILURE(status) || n != 1 || out[0] != simple)
        t.folds_to_more.set(static_cast<size_t>(c));
    }
    return t;
  }();
  return table;
}

} // namespace

std::string foldCase(std::string_view s) {
  return toUtf8(fromUtf8(s).foldCase());
}

// Member names are looked up by this on every host call: code point by code point it stops at the
// first difference, and folds whole texts only where simple folding cannot decide.
bool equalsNoCase(std::string_view a, std::string_view b) {
  const FoldTable& fold = foldTable();
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  const auto na = static_cast<int32_t>(a.size());
  const auto nb = static_cast<int32_t>(b.size());
  int32_t i = 0;
  int32_t j = 0;
  while (i < na && j < nb) {
    UChar32 ca = 0;
    UChar32 cb = 0;
    U8_NEXT(pa, i, na, ca);
    U8_NEXT(pb, j, nb, cb);
    if (ca == cb && ca >= 0) continue;
    if (ca < 0 || cb < 0 || ca > 0xFFFF || cb > 0xFFFF ||
        fold.folds_to_more[static_cast<size_t>(ca)] || fold.folds_to_more[static_cast<size_t>(cb)])
      return fromUtf8(a).foldCase() == fromUtf8(b).foldCase();
    if (fold.simple[static_cast<size_t>(ca)] != fold.simple[static_cast<size_t>(cb)]) return false;
  }
  return i == na && j == nb;
}

int compareNoCase(std::string_view a, std::string_view b) {
  const icu::UnicodeString fa = fromUtf8(a).foldCase();
  const icu::UnicodeString fb = fromUtf8(b).foldCase();
  if (fa == fb) return 0;
  if (const icu::Collator* c = collator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = c->compare(fa, fb, status);
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  }
  // Texts the collation cannot tell apart still differ: fall back to code point order.
  return fa.compareCodePointOrder(fb) < 0 ? -1 : 1;
}

std::string toUpper(std::string_view s) {
  return toUtf8(fromUtf8(s).toUpper(russian()));
}
std::string toLower(std::string_view s) {
  return toUtf8(fromUtf8(s).toLower(russian()));
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return asciiUpper(c); });
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return asciiLower(c); });
  return out;
}

bool asciiEqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiUpper(x) == asciiUpper(y);
         });
}

} // namespace plu::platform::text
