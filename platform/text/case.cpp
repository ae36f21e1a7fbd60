// Case rules on ICU: full case folding for comparison, the Russian locale for upper and lower case
// and for the order of unequal texts.
#include "platform/text/case.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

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

} // namespace

std::string foldCase(std::string_view s) {
  return toUtf8(fromUtf8(s).foldCase());
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return fromUtf8(a).foldCase() == fromUtf8(b).foldCase();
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
