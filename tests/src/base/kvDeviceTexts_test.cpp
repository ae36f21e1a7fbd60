// Device kind captions, device result texts, pumping through the base routines, and words.
#include "src/base/kvDeviceTexts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace plu {
namespace {

TEST(DeviceTexts, ResultCodesAndCustomText) {
  // A custom text wins over the table, even for a code that the table does not know. Several codes
  // share one text, so the text does not lead back to the code. Gaps such as 1015 and negative
  // codes give the general unknown text.
  struct Case {
    int32_t code;
    const char* custom;
    const char* text;
  } const cases[] = {
      {0, "", "Нет ошибок"},
      {74, "", "Истек таймаут ожидания"},
      {1001, "", "Неизвестная ошибка"},
      {1003, "", "Команда не поддерживаеся устройством"},
      {1005, "", "Устройство не найдено"},
      {1013, "", "Устройство не найдено"},
      {1014, "", "Ошибка протокола обмена"},
      {2001, "", "Буфер данных пуст"},
      {6001, "", "Буфер данных пуст"},
      {3002, "", "Длительнсть смены превысила 24 часа. Необходимо снять Z-отчет"},
      {3007, "", "Шаблон не найден"},
      {4001, "", "Нет связи с pinpad"},
      {11001, "", "Список контроллеров пуст"},
      {1015, "", "Неизвестная ошибка"},
      {-1, "", "Неизвестная ошибка"},
      {20000, "", "Неизвестная ошибка"},
      {3007, "Своя причина", "Своя причина"},
      {1015, "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GetDeviceErrorMessage(c.code, c.custom), c.text);
  }
}

TEST(DeviceTexts, KindCaptionsMatchWithCase) {
  // A kind that is not in the table comes back unchanged, and so does a known one in the wrong
  // case: "fiscalprinter" is not translated.
  struct Case {
    const char* kind;
    const char* caption;
  } const cases[] = {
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
      {"fiscalprinter", "fiscalprinter"},
      {"ReceiptPrinter", "ReceiptPrinter"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(GetDeviceKindCaption(c.kind), c.caption);
  }
}

TEST(WordRoutines, FindGetAndCount) {
  const CharSet semicolon = MakeCharSet(";");
  const CharSet arith = MakeCharSet(" +,-;");
  // Words and positions count from 1, and start 0 means there is no such word. Neighbouring
  // delimiters act as one, and those at either end make no empty words: in ";;Arial;8;" word 2 is
  // "8" at position 9, and the count is 2. A word number of 0 or below finds nothing but does not
  // affect the count.
  struct Case {
    const char* s;
    const CharSet* delims;
    int32_t n;
    int32_t start;
    const char* word;
    int32_t count;
  } const cases[] = {
      {"Lucida Console;10", &semicolon, 1, 1, "Lucida Console", 2},
      {"Lucida Console;10", &semicolon, 2, 16, "10", 2},
      {"Lucida Console;10", &semicolon, 3, 0, "", 2},
      {";;Arial;8", &semicolon, 1, 3, "Arial", 2},
      {";;Arial;8;", &semicolon, 2, 9, "8", 2},
      {"27+64", &arith, 2, 4, "64", 2},
      {" - 27 , 64 ;", &arith, 1, 4, "27", 2},
      {"", &arith, 1, 0, "", 0},
      {";;;", &semicolon, 1, 0, "", 0},
      {"abc", &semicolon, 0, 0, "", 1},
      {"abc", &semicolon, -1, 0, "", 1},
      {"\xC0\xE1\xE2;\xFF", &semicolon, 2, 5, "\xFF", 2}, // 8-bit characters are word characters
      // Positions count characters, not the bytes of their UTF-8 form.
      {"Шрифт;10", &semicolon, 2, 7, "10", 2},
      {"Ёлка 中文;x", &semicolon, 2, 9, "x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.s << "\" word " << c.n);
    EXPECT_EQ(FindWordStart(c.n, c.s, *c.delims), c.start);
    EXPECT_EQ(GetWordAt(c.n, c.s, *c.delims), c.word);
    EXPECT_EQ(CountWords(c.s, *c.delims), c.count);
  }
  // The literal is split because a hex escape takes in as many hex digits as follow, and b is one
  // of them.
  EXPECT_EQ(CountWords("a\xB9"
                       "b",
                       MakeCharSet("\xB9")),
            2)
      << "a delimiter above 127";
}

TEST(PumpRoutines, DispatchesPendingAndSwallowsFailures) {
  auto loop = platform::messages::currentLoop();
  int ran = 0;
  // The failing handler is queued first, so the test also shows that it does not hold up those
  // behind it.
  ASSERT_TRUE(loop.post([] { throw std::runtime_error("handler failure"); }).ok());
  // Captures ran by reference, so the queue must be emptied before the test ends.
  ASSERT_TRUE(loop.post([&] {
                    ++ran;
                    // posted meanwhile: the same pass handles it
                    (void)platform::messages::currentLoop().post([&] { ++ran; });
                  })
                  .ok());
  DeviceMessage msg;
  // True means that a message was taken and dispatched, even though its handler threw. Only the
  // first went out, so ran is still 0.
  EXPECT_TRUE(PumpOneMessage(msg));
  EXPECT_EQ(ran, 0);
  // Runs until the queue is empty: the waiting handler raises ran to 1, and the one it posts
  // meanwhile raises it to 2.
  PumpMessages();
  EXPECT_EQ(ran, 2);
  // With nothing left it returns false at once and does not wait for a message.
  EXPECT_FALSE(PumpOneMessage(msg));
}

} // namespace
} // namespace plu
