// Device kind captions, device result texts, message pumping and the word routines.
#include "src/base/kvDeviceTexts.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "platform/text/utf.h"

namespace plu {
namespace {

// Turns device kinds and result codes into Russian texts, forwards message pumping to the
// platform, and splits text into words. Captions are searched in order, result texts by binary
// search over a table whose order is checked at compile time. The word functions share skip, which
// steps over a run of delimiters or of other characters; wordOffset finds a word's first byte,
// from which FindWordStart and GetWordAt derive their answers.
struct KindCaption {
  std::string_view kind;
  std::string_view caption;
};

constexpr KindCaption kKindCaptions[] = {
    {"Unknown", "Неизвестный тип"},
    {"Template", "Шаблон"},
    {"Scanner", "Сканер штрихкодов"},
    {"FiscalPrinter", "Фискальный регистратор"},
    {"AcquiringTerminal", "Эквайринг-терминал"},
    {"DataCollectionTerminal", "Терминал сбора данных"},
    {"LineDisplay", "Дисплей покупателя"},
    {"CardReader", "Считыватель карт"},
    {"Scale", "Электронные весы"},
    {"ServicePrinter", "Сервисный принтер"},
    {"AccessController", "Контроллер доступа"},
};

struct DeviceText {
  int32_t code;
  std::string_view text;
};

constexpr std::string_view kUnknownDeviceError = "Неизвестная ошибка";

// Sorted by code. The texts are the module's own, misspellings included.
constexpr DeviceText kDeviceTexts[] = {
    {0, "Нет ошибок"},
    {74, "Истек таймаут ожидания"},
    {201, "Операция отменена пользователем"},
    {1001, kUnknownDeviceError},
    {1002, "Команда не распознана устройством"},
    {1003, "Команда не поддерживаеся устройством"},
    {1004, "Ошибка входных параметров команды"},
    {1005, "Устройство не найдено"},
    {1006, "Библиотека не найдена"},
    {1007, "Устройство не отвечает"},
    {1008, "Оборудование не готово"},
    {1009, "Устройство занято"},
    {1010, "Неверная версия библиотеки"},
    {1011, "Порт недоступен"},
    {1012, "Порт занят другим приложением"},
    {1013, "Устройство не найдено"},
    {1014, "Ошибка протокола обмена"},
    {2001, "Буфер данных пуст"},
    {3001, "Нет бумаги"},
    {3002, "Длительнсть смены превысила 24 часа. Необходимо снять Z-отчет"},
    {3003, "Нет контрольной ленты"},
    {3004, "Отсутствует подкладной документ"},
    {3005, "Смена закрыта"},
    {3006, "Недостаточно наличных в кассе"},
    {3007, "Шаблон не найден"},
    {3008, "Для выполнения операции требуется закрыть смену"},
    {3009, "Сумма оплаты меньше суммы документа"},
    {3010, "Налоговая группа вне допустимого диапазона"},
    {4001, "Нет связи с pinpad"},
    {4002, "Нет связи с хостом"},
    {4003, "Операция не была одобрена"},
    {4004, "Транзакция с указанным номером уже существует"},
    {4005, "Статус выполнения транзакции не определен"},
    {4006, "Не хватает средств для проведения транзакции"},
    {4007, "Транзакция не найдена"},
    {5001, "Вес не стабилен"},
    {6001, "Буфер данных пуст"},
    {11001, "Список контроллеров пуст"},
};
// Adding or removing a row stops the build until this number is changed too.
static_assert(std::size(kDeviceTexts) == 38);
// The binary search in GetDeviceErrorMessage needs ascending codes; with a row out of place, some
// listed codes could answer with the unknown-error text.
static_assert(std::is_sorted(std::begin(kDeviceTexts), std::end(kDeviceTexts),
                             [](const DeviceText& a, const DeviceText& b) {
                               return a.code < b.code;
                             }));

bool isDelim(const CharSet& delims, char c) {
  // Where char is signed, bytes above 127 are negative; the cast brings them into 0 to 255 before
  // they serve as an index.
  return delims.test(static_cast<unsigned char>(c));
}

// Advances i over characters whose delimiter membership is `in_set`.
size_t skip(std::string_view s, size_t i, const CharSet& delims, bool in_set) {
  while (i < s.size() && isDelim(delims, s[i]) == in_set)
    ++i;
  return i;
}

} // namespace

std::string GetDeviceKindCaption(std::string_view kind_id) {
  for (const auto& k : kKindCaptions)
    if (k.kind == kind_id) return std::string(k.caption);
  // A kind not in the table, or spelled in another letter case, is shown as its own identifier.
  return std::string(kind_id);
}

std::string GetDeviceErrorMessage(int32_t code, std::string_view custom_text) {
  // The device's own text wins over the table whatever the code, 0 included.
  if (!custom_text.empty()) return std::string(custom_text);
  const auto it = std::lower_bound(std::begin(kDeviceTexts), std::end(kDeviceTexts), code,
                                   [](const DeviceText& t, int32_t c) { return t.code < c; });
  // The search stops at the first code not below the one asked for: 75 lands on 201, which
  // differs, so the unknown-error text is returned.
  if (it != std::end(kDeviceTexts) && it->code == code) return std::string(it->text);
  return std::string(kUnknownDeviceError);
}

bool PumpOneMessage(DeviceMessage& msg) {
  return platform::messages::pumpOneMessage(msg);
}

void PumpMessages() {
  platform::messages::pumpMessages();
}

CharSet MakeCharSet(std::string_view chars) {
  CharSet set;
  // Membership is per byte, so a delimiter outside ASCII would enter as its separate UTF-8 bytes
  // and could split other characters.
  for (char c : chars)
    set.set(static_cast<unsigned char>(c));
  return set;
}

// The byte offset of word N, npos when there is none.
size_t wordOffset(int32_t n, std::string_view s, const CharSet& delims) {
  if (n < 1) return std::string_view::npos;
  int32_t count = 0;
  // With a space as delimiter, word 2 of " ab c" is found by skipping to 1, counting "ab", passing
  // it to 3, then skipping to 4.
  for (size_t i = 0; i < s.size();) {
    i = skip(s, i, delims, true);
    // Delimiters at the end of the text do not start an empty word.
    if (i >= s.size()) break;
    if (++count == n) return i;
    i = skip(s, i, delims, false);
  }
  return std::string_view::npos;
}

int32_t FindWordStart(int32_t n, std::string_view s, const CharSet& delims) {
  const size_t offset = wordOffset(n, s, delims);
  // Positions start at 1, which leaves 0 to mean no such word. For word 2 of "Да нет" the byte
  // offset is 5, but three characters precede it, so the position is 4.
  if (offset == std::string_view::npos) return 0;
  // A position counts characters, as in 8-bit text, not the bytes of their UTF-8 form.
  return static_cast<int32_t>(platform::text::utf8Length(s.substr(0, offset)) + 1);
}

std::string GetWordAt(int32_t n, std::string_view s, const CharSet& delims) {
  const size_t begin = wordOffset(n, s, delims);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, skip(s, begin, delims, false) - begin));
}

int32_t CountWords(std::string_view s, const CharSet& delims) {
  int32_t count = 0;
  // Each pass begins at a word's first byte, so a run of delimiters counts as one gap: "a,,b"
  // split at commas has 2 words.
  for (size_t i = skip(s, 0, delims, true); i < s.size(); i = skip(s, i, delims, true)) {
    ++count;
    i = skip(s, i, delims, false);
  }
  return count;
}

} // namespace plu
