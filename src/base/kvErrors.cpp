// The framework's error table and the routines that raise its coded exception.
#include "src/base/kvErrors.h"

#include <cstdlib>
#include <string>

#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace plu {
namespace {

// Turns numeric error codes into messages, and messages into exceptions or variant results. A code
// is looked up in a constant table, the user's language selects the Russian or English text, and
// FormatText fills its placeholders. RaiseError then throws the finished text as EKvException,
// while MakeErrorResult packs code and text into an array for callers that return errors as
// values. The language is read from the environment on each lookup, so no start-up call is needed.
struct ErrorEntry {
  int32_t code;
  const char* ru;
  const char* en; // null: no English text
};

// Texts exactly as the framework has them, trailing blanks and misspellings included.
constexpr ErrorEntry kErrorTable[] = {
    {0, "Ok", "Ok"},
    {74, "Истек таймаут ожидания", "TimeOut"},
    {201, "Пользователь отказался от сохранения настроек",
     "The user has declined changing of settings values"},
    {1001, "Неизвестная ошибка (Код = %d)!", "Unknown error"},
    {1002, "Команда не распознана устройством", "Unknown method"},
    {1003, "Команда не поддерживаеся устройством", "Method not supported."},
    {1004, "Несоответствие типов параметров", "Parameter mismatch"},
    {1005, "Список устройств пуст", "Device list is empty"},
    {1006, "Библиотека не найдена", "Library not found"},
    {1007, "Устройство не отвечает", "Device no response"},
    {1008, "Оборудование не готово", "Device not ready"},
    {1110, "Работа с сервером не поддерживается", nullptr},
    {1111, "Связь с сервером отсутствует", nullptr},
    {3001, "Нет бумаги", "Paper over"},
    {3002, "Длительность смены превысила 24 часа", "Need to make a Z-report"},
    {3003, "Печать на подкладном документе не поддерживается", "Slip printing is not supported"},
    {20000, "%s", "%s"},
    {20001, "Оборудование не найдено [%s].", "The equipment not found [%s]."},
    {20002, "Неверный номер элемента массива.", "Invalid index."},
    {20003, "Входные данные для выполнения задания не определены.", "Input data not defined."},
    {20004, "Оборудование не определено.", "The equipment not defined."},
    {20005, "Неверное состояние задачи для вызываемой операции [%s] Операция [%s].",
     "Invalid task state [%s] Action [%s]."},
    {20006, "Ошибка времени исполнения [%s].", "Executing timeout [%s]."},
    {20007, "Превышено время ожидания [%s].", "Waiting timeout [%s]."},
    {20008, "Неверное количество параметров для Invoke.", "Invalid params count."},
    {20009, "Не найдена задача с указанным идентификатором [%s]", "The task not found [%s]."},
    {20010, "Точка доступа не найдена [%s]", "The access point not found [%s]"},
    {20011, "Оборудование уже используется.", "The equipment already used."},
    {20014, "Неподдерживаемый тип данных.", "Bad data type."},
    {20020, "Точка доступа с указанными параметрами уже существует.",
     "The point of access with the specified parameters already exists ."},
    {20021, "Ошибка вызова метода [%s]", "Mistake by a call of a method [%s]"},
    {20022, "Ошибка конфигурации - общий или локальный каталог неопределены.",
     "Mistake of a configuration - the global or local folder are not certain."},
    {20023, "Ошибка структуры конфигурационного файла %s",
     "Mistake of structure of a configuration file %s"},
    {20024, "Не найдена библиотека оборудования [%s]",
     "The library of the equipment is not found [%s]"},
    {20025, "Решение не найдено [%s]", "The application is not found  [%s]"},
    {20026, "Операция прервана", "Operation is canceled"},
    {20027, "Модель оборудования не найдена [%s]", "The model of the equipment is not found  [%s]"},
    {20028, "Неверная структура параметра", "Incorrect structure of parameter"},
    {20029, "Неверный тип свойства [%s]", "Incorrect type of property [%s]"},
    {20030, "Оборудование выключено.", "The equipment is switched off."},
    {20031, "Оборудование заблокировано другой задачей.",
     "The equipment is blocked by other task."},
    {20032,
     "Устройство не готово: - не включен компьютер [%s] или с ним нет связи.\r\nВозможная причина "
     "- установленное программное обеспечение (firewall) блокирует сетевое соединение.",
     "The device is not ready: - the computer [%s] is not included or with it there is no "
     "communication. \r\n the possible reason - the established software (firewall) blocks network "
     "connection."},
    {20036, "Метод/Свойство [%s] не обнаружено", "Method/property [%s] it is not revealed"},
    {20040, "Нет доступа к общему каталогу.", "There is no access to the global folder."},
    {20041, "Ошибка конфигурационного файла:\r\nдублирование описания решения.",
     "Mistake of a configuration file:\r\nduplication of the description of the application."},
    {20042, "Ошибка конфигурационного файла:\r\nдублирование описания рабочей точки.",
     "Mistake of a configuration file: \r\n duplication of the description of a access point ."},
    {20043, "Не указан номер порта.", "Number of port is not specified."},
    {20045, "Не указана точка вызова оборудования.",
     "The point of a call of the equipment is not specified ."},
    {20046, "Отсутствует связь с сервером синхронизации.",
     "There is no communication with a server of synchronization."},
    {20047, "Не удалось загрузить настройки", "It was not possible to load settings"},
    {20048, "Неверное значение параметра", "Incorrect value of parameter "},
    {20050, "Компьютер с именем [%s] не найден, или недоступен", "The workstation [%s] not fount."},
    {20051, "Порт [%s] сервера управления оборудования занят другой программой.",
     "Port [%s] is already used."},
    {20052,
     "Устройство помечено в системе как неиспользуемое в настоящее время, обращения к нему "
     "заблокированы",
     "The device is marked in system as not now in use, references to it are blocked."},
    {20054, "%s\r\nНедостаточно прав пользователя.", nullptr},
    {20055, "Библиотека [%s] устарела. Необходимо обновление.", nullptr},
    {20056, "Библиотека несовместима с данной версией программы.", nullptr},
    {20057, "Ошибка загрузки библиотеки: %s\r\nПричина: %s", nullptr},
    {20058, "PluInfo не доступна, Объект DLL не создан.", nullptr},
    {20059,
     "Ошибка при подключении к серверу синхронизации!\r\n  1. Неверные параметры подключения к "
     "серверу синхронизации\r\n  2. Cервер синхронизации не запущен\r\n  3. Сетевое соединение "
     "блокируется аппаратными или программными средствами (firewall)",
     nullptr},
    {20061, "Файл с именем [%s] не найден!", nullptr},
    {20062, "Параметры подключения не верны. Server = [%s] Port = [%s]", nullptr},
    {20063, "Не заданы имена файлов для синхронизации.", nullptr},
    {20065,
     "Редактирование или удаление работающего оборудования запрещено.\r\nНеобходимо выключить "
     "оборудование и повторить операцию.\r\n[ID:%s]",
     nullptr},
    {20066, "Свойство [%s] не обнаружено", "Property [%s] it is not revealed"},
    {21000, "%s", "%s"},
    {21003, "Неверное количество параметров в SafeArray",
     "Incorrect quantity of parameters in SafeArray "},
    {21004, "Недопустимый тип параметра", "Incorrect type of parameter "},
    {21005, "Недопустимое значение параметра", "Incorrect value of parameter "},
    {21010, "Ошибка получения фискальных реквизитов", "Mistake of reception of fiscal requisites."},
    {21011, "Функция \"%s\" не поддерживается текущим ФР",
     "Function \"%s\" is not supported by the current FR"},
    {21012, "Сетевое оборудование не отвечает.", nullptr},
};

// Keeps its %d, unlike the English fallback built in GetErrorMessage, so the number appears only
// after FormatText has run with the code as an integer argument.
constexpr const char* kUnknownRu = "Неизвестная ошибка (Код = %d)!";
// Both ids fit in one byte, so the 0xFF mask in IsRussianUser leaves them unchanged.
constexpr int32_t kLangRussian = 25;
constexpr int32_t kLangEnglish = 9;

// Scans from the top, so the table needs no sorting, but a repeated code would hide its later
// entry. Unknown codes give null, which callers must test.
const ErrorEntry* findEntry(int32_t code) {
  for (const auto& e : kErrorTable)
    if (e.code == code) return &e;
  return nullptr;
}

// Throws the plain Exception, which carries no code: a handler for EKvException alone does not
// catch a mismatch, even one met inside RaiseError. Being noreturn, it lets FormatText use its
// pointers right after the checks.
[[noreturn]] void formatMismatch(std::string_view pattern) {
  throw Exception("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

} // namespace

// Copies the pattern in one pass and takes the next argument at each %s or %d. For example, "[%s]
// %d%%" with "A" and 7 gives "[A] 7%".
std::string FormatText(std::string_view pattern, std::initializer_list<ErrorArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A percent sign that ends the pattern is copied as it stands; this test also keeps the read
    // of pattern[i + 1] in range.
    if (c != '%' || i + 1 >= pattern.size()) {
      out.push_back(c);
      continue;
    }
    const char kind = pattern[i + 1];
    // An escaped percent sign uses up no argument.
    if (kind == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // Only the percent sign is copied here and the next pass copies what follows, so "%5d" comes
    // out as "%5d" and takes no argument.
    if (kind != 's' && kind != 'd') {
      out.push_back(c);
      continue;
    }
    if (next == args.end()) formatMismatch(pattern);
    if (kind == 's') {
      // There is no conversion between kinds: an integer given for %s is a mismatch, as is text
      // given for %d.
      const auto* s = std::get_if<std::string>(&next->value);
      if (!s) formatMismatch(pattern);
      // Inserted text is not scanned again, so percent signs inside an argument stay literal.
      out += *s;
    } else {
      // ErrorArg widens int32_t to int64_t, so this one alternative covers both integer types.
      const auto* n = std::get_if<int64_t>(&next->value);
      if (!n) formatMismatch(pattern);
      out += std::to_string(*n);
    }
    ++next;
    // Steps onto the conversion letter; the loop's own increment then moves past it.
    ++i;
  }
  return out;
}

// Looks only at the first two characters, in lower case: "ru_RU.UTF-8" gives 25, while "de_DE" and
// "C" both give 9.
int32_t GetUserLanguage() {
  // The first of these that is set decides, as the C library's message catalogues do.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset and the search goes on, but a non-empty one ends it:
    // LC_ALL=C yields English even when LANG starts with "ru".
    if (value && *value) {
      return (value[0] == 'r' && value[1] == 'u') ? kLangRussian : kLangEnglish;
    }
  }
  return kLangEnglish;
}

bool IsRussianUser() {
  return (GetUserLanguage() & 0xFF) == kLangRussian;
}

// English falls back to the unknown-code text in two cases: no entry at all, or an entry without
// English text. Code 1110, for instance, gives its own text in Russian but "Unknown error (Code =
// 1110)!" in English.
std::string GetErrorMessage(int32_t code) {
  const ErrorEntry* e = findEntry(code);
  if (IsRussianUser()) return e ? e->ru : kUnknownRu;
  if (e && e->en) return e->en;
  return "Unknown error (Code = " + std::to_string(code) + ")!";
}

// Codes 20000 to 21999 treat the arguments as values for the table text. For other codes the first
// argument is the whole message and later ones are ignored, so 1007 with "X" raises just "X".
void RaiseError(int32_t code, std::initializer_list<ErrorArg> args) {
  std::string msg;
  // The range also holds numbers without an entry, such as 20012, so the table is checked again
  // here: GetErrorMessage does not tell its caller whether it found one.
  if (code >= 20000 && code <= 21999) {
    // A framework code without an entry shows its own number in the unknown-code text.
    msg = findEntry(code) ? FormatText(GetErrorMessage(code), args)
                          : FormatText(GetErrorMessage(code), {code});
  } else if (args.size() > 0) {
    // Passing the text as an argument, not as the pattern, keeps its percent signs literal. The
    // argument must be text, since an integer would not match %s.
    msg = FormatText("%s", {*args.begin()});
  } else {
    // No caller raises a device-level code without its text; give the code's own text then.
    msg = FormatText(GetErrorMessage(code), {code});
  }
  throw EKvException(code, msg);
}

// Meant for codes whose text needs no arguments, such as 20002. A listed framework text with %s,
// such as 20001, finds no argument and ends in the mismatch Exception.
void RaiseErrorCode(int32_t code) {
  RaiseError(code, {});
}

// Entry 20000 is "%s" in both languages, so the text arrives unchanged whatever the user's
// language.
void RaiseErrorText(std::string_view text) {
  RaiseError(20000, {text});
}

// The array is completed before result is touched, so an exception on the way leaves the old value
// in place. With an empty text the code is the only argument, so the code's table text must not
// contain %s.
void MakeErrorResult(int32_t code, std::string_view text, VARIANT& result) {
  using namespace platform::automation;
  const std::string message =
      text.empty() ? FormatText(GetErrorMessage(code), {code}) : std::string(text);
  // Lower bound 0 and two elements: index 0 takes the code, index 1 the message.
  SafeArrayPtr array(safeArrayCreateVector(VT_VARIANT, 0, 2));
  if (!array) RaiseErrorText("Out of memory");
  Variant first = Variant::fromI4(code);
  Variant second = Variant::fromText(message);
  int32_t index = 0;
  (void)safeArrayPutElement(array.get(), &index, &first);
  index = 1;
  (void)safeArrayPutElement(array.get(), &index, &second);
  // Releases what result held before its fields are overwritten, so the caller must pass an
  // initialised variant.
  variantClear(result);
  result.vt = VT_ARRAY | VT_VARIANT;
  // Ownership passes to result here; clearing that variant later frees the array.
  result.parray = array.release();
}

} // namespace plu
