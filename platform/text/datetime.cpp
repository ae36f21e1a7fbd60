// Civil calendar arithmetic on the automation date, and the pattern formatter.
#include "platform/text/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/text/case.h"
#include "platform/text/convert.h"

namespace plu::platform::text {

namespace {

// Converts between calendar fields and a day-count double, and renders that double through letter
// patterns. Encoding validates the fields, counts days on a calendar whose year starts in March,
// and adds the time as a fraction. Formatting runs the other way: the double is decoded into
// DateTimeParts first, then PatternFormatter walks the pattern once and appends to one output
// string, calling itself for the formats named in the settings. Range errors therefore surface
// before any text is built.
constexpr int64_t kUnixEpochDay = 25569; // 1970-01-01 as an automation date
constexpr int64_t kMsPerDay = 86400000;

Error dateError(const char* what) {
  return Error{kInvalidArgument, what};
}

// Counting the year from March puts the leap day last, so month lengths follow one formula.
// 1899-12-30 gives era 4, yoe 299, doy 304, doe 109511, and so 584388 + 109511 - 719468 = -25569,
// which kUnixEpochDay brings to day 0.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil; it fills the date fields of `p` and leaves the time and weekday to the
// caller.
void civilFromDays(int64_t z, DateTimeParts& p) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 the sum is 145999 and yields year 399, where 146000 would yield 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  p.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  p.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next civil year. The
  // month must be set before this line.
  p.year = static_cast<int>(yoe + era * 400 + (p.month <= 2));
}

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table; encodeDate tests the month before calling.
int daysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && asciiEqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Pads but doesn't cut: 5 with two digits is "05", 12 with one digit stays "12".
std::string padded(int value, int digits) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

class PatternFormatter {
public:
  PatternFormatter(const FormatSettings& fs, const DateTimeParts& p) : fs_(fs), p_(p) {}

  // Nested formats (ddddd, dddddd, t, tt, c) go one level deep, so a format naming itself ends.
  void append(std::string_view f, int level) {
    if (level >= 2) return;
    // Both are local to one call, so a nested format starts without the outer pattern's hour
    // letter or 12-hour state.
    char last = ' ';
    bool twelve_hour = false;
    size_t i = 0;
    while (i < f.size()) {
      const char starter = f[i++];
      char token = asciiUpper(starter);
      if (token >= 'A' && token <= 'Z') {
        // Separators leave `last` alone, so in "hh:mm" the "mm" still follows an hour and means
        // minutes. `last` then becomes 'N', and a later "m" is the month again.
        if (token == 'M' && last == 'H') token = 'N';
        last = token;
      }
      // The run of the same character, the one just read included.
      const auto count = [&] {
        // `i` already stands past the first character, hence the + 1 below: for "yyyy" it moves
        // from 1 to 4 and gives 4. Calling this also consumes the run, so branches that ignore the
        // number still need it.
        const size_t start = i;
        while (i < f.size() && f[i] == starter)
          ++i;
        return static_cast<int>(i - start + 1);
      };
      switch (token) {
      case 'Y': {
        const int c = count();
        out_ += c <= 2 ? padded(p_.year % 100, 2) : padded(p_.year, 4);
        break;
      }
      case 'G':
        count();
        out_ += fs_.eraName;
        break;
      case 'E': {
        const int c = count();
        std::string year = c <= 2 ? padded(p_.year % 100, 2) : padded(p_.year, 4);
        // A single "e" drops the leading zero: 2005 prints "5", while "ee" prints "05".
        if (c == 1 && year.size() > 1 && year[0] == '0') year.erase(0, 1);
        out_ += year;
        break;
      }
      case 'M': {
        const int c = count();
        if (c <= 2)
          out_ += padded(p_.month, c);
        else
          out_ += (c == 3 ? fs_.shortMonthNames : fs_.longMonthNames)[p_.month - 1];
        break;
      }
      case 'D': {
        const int c = count();
        if (c <= 2)
          out_ += padded(p_.day, c);
        else if (c == 3)
          out_ += fs_.shortDayNames[p_.dayOfWeek - 1];
        else if (c == 4)
          out_ += fs_.longDayNames[p_.dayOfWeek - 1];
        else
          append(c == 5 ? fs_.shortDateFormat : fs_.longDateFormat, level + 1);
        break;
      }
      case 'H': {
        const int c = count();
        if (markerFollows(f.substr(i))) twelve_hour = true;
        int h = p_.hour;
        // Hour 0 becomes 12, 12 stays 12, and 13 becomes 1.
        if (twelve_hour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
        out_ += padded(h, std::min(c, 2));
        break;
      }
      case 'N':
        out_ += padded(p_.minute, std::min(count(), 2));
        break;
      case 'S':
        out_ += padded(p_.second, std::min(count(), 2));
        break;
      case 'Z':
        out_ += padded(p_.millisecond, count() <= 2 ? 1 : 3);
        break;
      case 'T':
        append(count() == 1 ? fs_.shortTimeFormat : fs_.longTimeFormat, level + 1);
        break;
      case 'C':
        count();
        append(fs_.shortDateFormat, level + 1);
        // Milliseconds don't count here: half a second past midnight still prints the date alone.
        if (p_.hour != 0 || p_.minute != 0 || p_.second != 0) {
          out_ += ' ';
          append(fs_.longTimeFormat, level + 1);
        }
        break;
      case 'A': {
        // Steps back one character so the marker is matched whole; each branch then advances by
        // the marker's length less one. "aaaa" has to be tried before its own prefix "aaa".
        const std::string_view rest = f.substr(i - 1);
        const bool pm = p_.hour >= 12;
        if (startsNoCase(rest, "am/pm")) {
          out_ += rest.substr(pm ? 3 : 0, 2); // the marker in the pattern's own letter case
          i += 4;
          twelve_hour = true;
        } else if (startsNoCase(rest, "a/p")) {
          out_ += rest.substr(pm ? 2 : 0, 1);
          i += 2;
          twelve_hour = true;
        } else if (startsNoCase(rest, "ampm")) {
          // These strings are empty in the module's settings, so "ampm" then prints nothing yet
          // still selects the 12-hour clock.
          out_ += pm ? fs_.timePmString : fs_.timeAmString;
          i += 3;
          twelve_hour = true;
        } else if (startsNoCase(rest, "aaaa")) {
          out_ += fs_.longDayNames[p_.dayOfWeek - 1];
          i += 3;
        } else if (startsNoCase(rest, "aaa")) {
          out_ += fs_.shortDayNames[p_.dayOfWeek - 1];
          i += 2;
        } else {
          out_ += starter;
        }
        break;
      }
      case '/':
        out_ += fs_.dateSeparator;
        break;
      case ':':
        out_ += fs_.timeSeparator;
        break;
      case '\'':
      case '"': {
        // Without a closing quote the rest of the pattern is copied and the loop ends.
        const size_t end = std::min(f.find(starter, i), f.size());
        out_ += f.substr(i, end - i);
        i = end < f.size() ? end + 1 : end;
        break;
      }
      default:
        out_ += starter;
      }
    }
  }

  [[nodiscard]] std::string take() { return std::move(out_); }

private:
  // An hour is 12-hour when the next "a" outside quotes, before any further hour letter, starts
  // a marker.
  static bool markerFollows(std::string_view rest) {
    bool quoted = false;
    for (size_t k = 0; k < rest.size(); ++k) {
      const char ch = rest[k];
      if ((ch == 'A' || ch == 'a') && !quoted) {
        const std::string_view r = rest.substr(k);
        return startsNoCase(r, "am/pm") || startsNoCase(r, "a/p") || startsNoCase(r, "ampm");
      }
      // With "hh h am/pm" at 13:00 the first hour stops here and prints "13"; the second finds the
      // marker and prints "1".
      if (ch == 'H' || ch == 'h') return false;
      if (ch == '\'' || ch == '"') quoted = !quoted;
    }
    return false;
  }

  // Held by reference: the settings and the parts must outlive the formatter.
  const FormatSettings& fs_;
  const DateTimeParts& p_;
  std::string out_;
};

} // namespace

Result<double> encodeDate(int year, int month, int day) {
  // The month is checked before daysInMonth runs, which the short-circuit order guarantees.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month))
    return dateError("Invalid argument to date encode");
  return static_cast<double>(daysFromCivil(year, month, day) + kUnixEpochDay);
}

Result<double> encodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return dateError("Invalid argument to time encode");
  return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
         static_cast<double>(kMsPerDay);
}

Result<double> encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                              int millisecond) {
  auto date = encodeDate(year, month, day);
  if (!date) return date.error();
  auto time = encodeTime(hour, minute, second, millisecond);
  if (!time) return time.error();
  // The fraction is a magnitude, so it moves away from zero on negative days: 1899-12-28 18:00 is
  // -2 - 0.75 = -2.75. Adding would give -1.25, a time on the following day.
  return *date < 0 ? *date - *time : *date + *time;
}

Result<DateTimeParts> decodeDateTime(double dt) {
  // Up to the end of the last day; its last fraction of a millisecond stays on that day.
  if (!(dt >= kMinDateTime && dt < std::floor(kMaxDateTime) + 1))
    return dateError("Invalid date value");
  // Truncation, unlike floor, keeps the day of a negative value: -1.25 splits into day -1 and
  // 0.25.
  auto days = static_cast<int64_t>(std::trunc(dt));
  int64_t ms =
      std::llround(std::fabs(dt - static_cast<double>(days)) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {
    // A time that rounds up to midnight belongs to the next day, unless there is none.
    if (days < static_cast<int64_t>(kMaxDateTime)) {
      // The fraction is below one, so rounding reaches at most a full day and this leaves exactly
      // 0.
      ms -= kMsPerDay;
      ++days;
    } else {
      ms = kMsPerDay - 1;
    }
  }
  DateTimeParts p;
  civilFromDays(days - kUnixEpochDay, p);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  // 1899-12-30, day 0, was a Saturday.
  p.dayOfWeek = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
  return p;
}

Result<std::string> formatDateTime(std::string_view pattern, double dt, const FormatSettings& fs) {
  auto parts = decodeDateTime(dt);
  if (!parts) return parts.error();
  PatternFormatter formatter(fs, *parts);
  formatter.append(pattern, 0);
  return formatter.take();
}

// "c" runs at level 0, which leaves one level for the date and time formats it expands to.
Result<std::string> dateTimeToStr(double dt, const FormatSettings& fs) {
  return formatDateTime("c", dt, fs);
}

} // namespace plu::platform::text
