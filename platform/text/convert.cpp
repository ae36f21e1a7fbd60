// Number <-> text conversions over a 15-digit decimal form, independent of the C locale.
#include "platform/text/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/text/utf.h"

namespace plu::platform::text {

namespace {

// Parses and prints integers, floating point values and scaled currency amounts without touching
// the C locale; the decimal separator comes from the caller's FormatSettings. The integer readers
// share parseInteger(), and strToFloat() wraps tryStrToFloat(), so the variants differ only in how
// they report failure. On the way out, floatToStr() and formatFixed() both start from
// decimalForm(), which cuts a value to 15 significant digits before either lays it out.
Error notInteger(std::string_view s) {
  return Error{kConvertError, "'" + std::string(s) + "' is not a valid integer value"};
}

Error notFloat(std::string_view s) {
  return Error{kConvertError, "'" + std::string(s) + "' is not a valid floating point value"};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Signed integer of T's width; hexadecimal fills the unsigned range and wraps.
template <class T> std::optional<T> parseInteger(std::string_view s, bool allow_hex = true) {
  using U = std::make_unsigned_t<T>;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (allow_hex && i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (allow_hex && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Nothing left after the blanks, sign and prefix means no digits: "", "-", "$" and "0x" all fail
  // here.
  if (i == s.size()) return std::nullopt;
  // A negative decimal may reach one further than a positive one, since the lowest value of T has
  // no positive counterpart.
  const U limit = hex ? std::numeric_limits<U>::max()
                      : static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
  const unsigned base = hex ? 16 : 10;
  U value = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? hexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    // Tests before multiplying, so value never wraps. For int32_t, "2147483648" arrives with value
    // 214748364 and digit 8; (2147483647 - 8) / 10 is 214748363, so it is refused. With a minus
    // sign the limit is one higher, the quotient is 214748364 and the text passes.
    if (value > (limit - static_cast<U>(d)) / base) return std::nullopt;
    value = static_cast<U>(value * base + static_cast<U>(d));
  }
  // Negating in the unsigned type is defined even for the lowest value. Hexadecimal wraps in the
  // cast below: "$FFFFFFFF" as int32_t is -1.
  if (negative) value = static_cast<U>(U{0} - value);
  return static_cast<T>(value);
}

// The value rounded to 15 significant digits: digits without trailing zeros and the position of
// the decimal point (value = 0.digits x 10^exponent). Zero has no digits.
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// Needs a finite value, which both callers check first, and drops the sign, which they take from
// v. 123.4 prints as 1.23400000000000e+02, giving digits "1234" and exponent 3, that is 0.1234 x
// 10^3.
DecimalForm decimalForm(double v) {
  DecimalForm d;
  if (v == 0) return d;
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = text.find('e');
  d.digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
  int exp10 = 0;
  const char* first = text.data() + e + 1;
  // from_chars accepts a minus sign but not a plus.
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), exp10);
  d.exponent = exp10 + 1;
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  return d;
}

std::string nonFinite(double v) {
  // NaN must be tested first: it compares false with everything and would come out as INF.
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

} // namespace

Result<int32_t> strToInt(std::string_view s) {
  if (auto v = parseInteger<int32_t>(s)) return *v;
  return notInteger(s);
}

Result<int64_t> strToInt64(std::string_view s) {
  if (auto v = parseInteger<int64_t>(s)) return *v;
  return notInteger(s);
}

int32_t strToIntDef(std::string_view s, int32_t fallback) {
  return parseInteger<int32_t>(s).value_or(fallback);
}

std::optional<int32_t> tryDecimalStrToInt(std::string_view s) {
  // Without the prefixes, "$10" and "0x10" fail at their first character that is not a decimal
  // digit.
  return parseInteger<int32_t>(s, false);
}

std::optional<int32_t> tryStrToInt(std::string_view s) {
  return parseInteger<int32_t>(s);
}

std::optional<double> tryStrToFloat(std::string_view s, const FormatSettings& fs) {
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < s.size() && s[i] == ' ')
      ++i;
  };
  const auto digitsRun = [&](std::string& out) {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      out.push_back(s[i++]);
    return i - start;
  };
  // Rebuilt in the neutral form that from_chars reads.
  std::string neutral;
  skipBlanks();
  bool negative = false;
  // The sign stays out of the neutral text because from_chars rejects a leading plus; it is
  // applied to the result, so "-0" gives negative zero.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  size_t mantissa = digitsRun(neutral);
  const std::string_view sep = fs.decimalSeparator;
  if (!sep.empty() && s.substr(i, sep.size()) == sep) {
    i += sep.size();
    neutral.push_back('.');
    mantissa += digitsRun(neutral);
  }
  // Digits on either side of the separator are enough: ".5" and "5." pass when the separator is a
  // point, while a lone separator or "e5" does not.
  if (mantissa == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    neutral.push_back('e');
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neutral.push_back(s[i++]);
    if (digitsRun(neutral) == 0) return std::nullopt;
  }
  skipBlanks();
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(neutral.data(), neutral.data() + neutral.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is no value.
    const size_t point = neutral.find('.');
    const size_t e = neutral.find('e');
    long scale = static_cast<long>(std::min({point, e, neutral.size()}));
    if (e != std::string::npos) {
      // strtol saturates a huge exponent; the sum saturates too rather than overflow.
      const long exponent = std::strtol(neutral.c_str() + e + 1, nullptr, 10);
      if (__builtin_add_overflow(scale, exponent, &scale)) scale = exponent > 0 ? 1 : 0;
    }
    if (scale > 0) return std::nullopt;
    value = 0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

Result<double> strToFloat(std::string_view s, const FormatSettings& fs) {
  if (auto v = tryStrToFloat(s, fs)) return *v;
  return notFloat(s);
}

std::string floatToStr(double v, const FormatSettings& fs) {
  if (!std::isfinite(v)) return nonFinite(v);
  const DecimalForm d = decimalForm(v);
  if (d.digits.empty()) return "0";
  std::string out = v < 0 ? "-" : "";
  // Fixed notation covers exponents -3 to 15: 0.0001 stays as it is and 0.00001 becomes 1E-5; 1e15
  // has exponent 16 and becomes 1E15.
  if (d.exponent > 15 || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += fs.decimalSeparator + d.digits.substr(1);
    out += "E" + std::to_string(d.exponent - 1);
    return out;
  }
  const auto n = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out +=
        "0" + fs.decimalSeparator + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
  } else if (n <= d.exponent) {
    // The digits lost their trailing zeros, so whole numbers get them back: 1200 is "12" with
    // exponent 4 and needs two.
    out += d.digits + std::string(static_cast<size_t>(d.exponent - n), '0');
  } else {
    out += d.digits.substr(0, static_cast<size_t>(d.exponent)) + fs.decimalSeparator +
           d.digits.substr(static_cast<size_t>(d.exponent));
  }
  return out;
}

std::string intToStr(int64_t v) {
  return std::to_string(v);
}

std::string currToStr(int64_t scaled, const FormatSettings& fs) {
  const bool negative = scaled < 0;
  // scaled counts ten-thousandths. The magnitude is taken unsigned because the lowest int64_t
  // cannot be negated.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  // Adding 10000 and dropping the leading 1 keeps the zeros in front: 10500 leaves 500, which
  // becomes "0500", then "05", and prints as 1.05 with a point.
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  if (!fraction.empty()) out += fs.decimalSeparator + fraction;
  return out;
}

Result<int64_t> bankersRound(double v) {
  // 2^63: every double below it in magnitude has an exact floor that fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(v) || v >= kLimit || v < -kLimit)
    return Error{kOverflowError, "Invalid floating point operation"};
  double r = std::floor(v);
  const double diff = v - r;
  // A tie goes to the even neighbour: 2.5 has the even floor 2 and stays there, 3.5 goes to 4. For
  // -2.5 the floor is -3 and fmod gives -1, hence the test against zero rather than one; the
  // result is -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  if (r >= kLimit) return Error{kOverflowError, "Invalid floating point operation"};
  return static_cast<int64_t>(r);
}

Result<std::string> formatFixed(double v, int decimals, int width, const FormatSettings& fs) {
  if (decimals < 0 || decimals > kMaxFixedDigits || width > kMaxFixedDigits)
    return Error{kInvalidArgument, "Invalid fixed-point format"};
  std::string out;
  if (!std::isfinite(v)) {
    out = nonFinite(v);
  } else {
    DecimalForm d = decimalForm(v);
    // The number of leading digits that survive. Rounding works on the decimal digits, half away
    // from zero: 2.675 with two decimals keeps 3 of "2675", and the 5 after them makes it 2.68.
    // Below zero even the first digit lies past the last decimal, so the value is zero.
    const int keep = d.exponent + decimals;
    if (keep < 0) {
      d.digits.clear();
    } else if (keep < static_cast<int>(d.digits.size())) {
      const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
      d.digits.resize(static_cast<size_t>(keep));
      if (up) {
        int k = keep - 1;
        for (; k >= 0 && d.digits[static_cast<size_t>(k)] == '9'; --k)
          d.digits[static_cast<size_t>(k)] = '0';
        if (k >= 0) {
          ++d.digits[static_cast<size_t>(k)];
        } else {
          // The carry ran through every kept digit: 9.99 with one decimal keeps "99", turns it
          // into "00", then "100" with exponent 2, and prints 10.0.
          d.digits.insert(d.digits.begin(), '1');
          ++d.exponent;
        }
      }
    }
    const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
    // Positions outside the digits read as zero. This fills both the gap after the separator and
    // the tail: 0.05 with three decimals reads positions -1, 0 and 1 and prints 0.050.
    const auto digitAt = [&](int pos) {
      return pos >= 0 && pos < static_cast<int>(d.digits.size())
                 ? d.digits[static_cast<size_t>(pos)]
                 : '0';
    };
    // A value that rounds to zero prints without a minus sign.
    if (v < 0 && !zero) out = "-";
    if (d.exponent <= 0 || zero) {
      out += '0';
    } else {
      for (int p = 0; p < d.exponent; ++p)
        out += digitAt(p);
    }
    if (decimals > 0) {
      out += fs.decimalSeparator;
      for (int p = 0; p < decimals; ++p)
        out += zero ? '0' : digitAt(d.exponent + p);
    }
  }
  const size_t length = utf8Length(out);
  // Pads on the left, NAN and INF included; longer text is not cut, and a width of zero or less
  // means no padding.
  if (width > 0 && length < static_cast<size_t>(width))
    out.insert(0, static_cast<size_t>(width) - length, ' ');
  return out;
}

} // namespace plu::platform::text
