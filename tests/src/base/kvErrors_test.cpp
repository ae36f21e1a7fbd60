/*
 * Follows an error code on its way to the user: to a text in the current language, to an exception
 * with its placeholders filled, and to a pair of code and text for automation callers. The
 * language is read from the environment when a text is asked for, so each check sets it first
 * through a scoped object. A framework error keeps its code, while a mistake in the format
 * arguments surfaces as a plain exception without one.
 */
#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/base/kvErrors.h"
#include "support/scoped_language.h"

namespace plu {
namespace {

using platform::automation::Variant;
using test::kEnglish;
using test::kRussian;
using test::ScopedLanguage;

TEST(ErrorTexts, BothLanguages) {
  // These are the raw texts, with placeholders unfilled. An unknown code gives a Russian text that
  // still holds %d, while the English one already has the number in it. Codes such as 1110 have
  // only a Russian text and use that English fallback.
  struct Case { int32_t code; const char* ru; const char* en; } const cases[] = {
      {0, "Ok", "Ok"},
      {1001, "Неизвестная ошибка (Код = %d)!", "Unknown error"},
      {1003, "Команда не поддерживаеся устройством", "Method not supported."},
      {1110, "Работа с сервером не поддерживается", "Unknown error (Code = 1110)!"},
      {20025, "Решение не найдено [%s]", "The application is not found  [%s]"},
      {20036, "Метод/Свойство [%s] не обнаружено", "Method/property [%s] it is not revealed"},
      {20048, "Неверное значение параметра", "Incorrect value of parameter "},
      {20050, "Компьютер с именем [%s] не найден, или недоступен", "The workstation [%s] not fount."},
      {20058, "PluInfo не доступна, Объект DLL не создан.", "Unknown error (Code = 20058)!"},
      {20059,
       "Ошибка при подключении к серверу синхронизации!\r\n  1. Неверные параметры подключения к "
       "серверу синхронизации\r\n  2. C"  // Latin C
       "ервер синхронизации не запущен\r\n  3. Сетевое соединение блокируется аппаратными или "
       "программными средствами (firewall)",
       "Unknown error (Code = 20059)!"},
      {21011, "Функция \"%s\" не поддерживается текущим ФР",
       "Function \"%s\" is not supported by the current FR"},
      {12345, "Неизвестная ошибка (Код = %d)!", "Unknown error (Code = 12345)!"},
      {-5, "Неизвестная ошибка (Код = %d)!", "Unknown error (Code = -5)!"},
      {20012, "Неизвестная ошибка (Код = %d)!", "Unknown error (Code = 20012)!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    {
      // Each language has its own block, so the first setting is undone before the second is made.
      ScopedLanguage ru(kRussian);
      EXPECT_EQ(GetErrorMessage(c.code), c.ru);
    }
    {
      ScopedLanguage en(kEnglish);
      EXPECT_EQ(GetErrorMessage(c.code), c.en);
    }
  }
}

TEST(ErrorTexts, LanguageFromTheFirstSetVariable) {
  ScopedLanguage none("");
  ::setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
  // LC_ALL comes before LC_MESSAGES: once it is set to C, the Russian value, still present, no
  // longer counts.
  EXPECT_EQ(GetUserLanguage(), 25);
  ::setenv("LC_ALL", "C", 1);
  EXPECT_NE(GetUserLanguage(), 25);
  ::unsetenv("LC_MESSAGES");
}

TEST(RaiseError, FillsPlaceholdersAndKeepsTheCode) {
  ScopedLanguage ru(kRussian);
  // Surplus arguments are ignored: 20005 has two placeholders and drops "extra". For 20000 and the
  // unknown code 3 the argument itself is the whole message.
  struct Case { int32_t code; std::vector<std::string> args; const char* message; } const cases[] = {
      {20000, {"свободный текст"}, "свободный текст"},
      {20036, {"Foo"}, "Метод/Свойство [Foo] не обнаружено"},
      {20028, {}, "Неверная структура параметра"},
      {20005, {"a", "b", "extra"}, "Неверное состояние задачи для вызываемой операции [a] Операция [b]."},
      {3, {"устройство"}, "устройство"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      // An initializer list cannot be built from a vector, so the count picks the call. Rows may
      // hold none, one or three arguments; two would read past the end.
      if (c.args.empty()) RaiseErrorCode(c.code);
      else if (c.args.size() == 1) RaiseError(c.code, {c.args[0]});
      else RaiseError(c.code, {c.args[0], c.args[1], c.args[2]});
      // Reached only if the call returns, which would otherwise pass unnoticed.
      ADD_FAILURE() << "nothing raised";
    } catch (const EKvException& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.Code, c.code);
      EXPECT_EQ(e.Codes, TCodeArray{c.code});
    }
  }
}

TEST(RaiseError, MismatchedArgumentsFailPlainly) {
  ScopedLanguage en(kEnglish);
  // One placeholder and no argument. EXPECT_THROW also accepts derived classes, so the next block
  // checks that it is not a framework error.
  EXPECT_THROW(RaiseError(20036, {}), Exception);
  try {
    // A number where %s wants a text is refused, not converted. The handler for the framework
    // class must come first, because the base handler would catch it too.
    RaiseError(20036, {5});
  } catch (const EKvException&) {
    FAIL() << "a mismatch is no framework error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Format 'Method/property [%s] it is not revealed' invalid or incompatible with argument");
  }
  EXPECT_EQ(FormatText("%d%% of %s", {50, "all"}), "50% of all");
}

TEST(MakeErrorResult, PairOfCodeAndText) {
  using namespace platform::automation;
  // An empty text is replaced by the message for the code, with the code put in for %d. A text
  // that was given is passed on as it is in both languages.
  struct Case { const char* lang; int32_t code; const char* text; const char* expected; } const cases[] = {
      {kRussian, 1001, "", "Неизвестная ошибка (Код = 1001)!"},
      {kEnglish, 1001, "", "Unknown error"},
      {kRussian, 1003, "T", "T"},
      {kEnglish, 1003, "T", "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedLanguage lang(c.lang);
    Variant result;
    MakeErrorResult(c.code, c.text, result);
    ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
    // Starting at -1 makes a bound that was not written fail the checks.
    int32_t lo = -1, hi = -1;
    ASSERT_EQ(safeArrayGetLBound(result.parray, 1, &lo), S_OK);
    // Dimensions count from 1 and the upper bound is inclusive, so 0 to 1 means two elements.
    ASSERT_EQ(safeArrayGetUBound(result.parray, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    Variant code, text;
    int32_t i = 0;
    // The index is passed by address, as an array with one entry per dimension. The element is
    // copied out, so each Variant owns its own value apart from the array.
    ASSERT_EQ(safeArrayGetElement(result.parray, &i, &code), S_OK);
    i = 1;
    ASSERT_EQ(safeArrayGetElement(result.parray, &i, &text), S_OK);
    EXPECT_EQ(code.vt, VT_I4);
    EXPECT_EQ(code.lVal, c.code);
    EXPECT_EQ(bstrToUtf8(text.bstrVal), c.expected);
  }
}

} // namespace
} // namespace plu
