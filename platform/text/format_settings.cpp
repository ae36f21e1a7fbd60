// The fixed settings of the module; what it does not fix keeps the Russian system defaults.
#include "platform/text/format_settings.h"

namespace plu::platform::text {

const FormatSettings& moduleFormatSettings() {
  static const FormatSettings settings{
      .decimalSeparator = ",",
      .thousandSeparator = "\u00A0",
      .dateSeparator = ".",
      .timeSeparator = ":",
      .shortDateFormat = "dd.MM.yyyy",
      .longDateFormat = "d MMMM yyyy 'г.'",
      .shortTimeFormat = "hh:mm",
      .longTimeFormat = "hh:mm:ss",
      // The Russian system has no morning and afternoon markers.
      .timeAmString = "",
      .timePmString = "",
      .eraName = "н.э.",
      .shortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт",
                          "ноя", "дек"},
      .longMonthNames = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август",
                         "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"},
      .shortDayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"},
      .longDayNames = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница",
                       "суббота"},
  };
  return settings;
}

} // namespace plu::platform::text
