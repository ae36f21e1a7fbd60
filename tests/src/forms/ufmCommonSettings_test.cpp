// The settings dialog and the Windows printer page, offscreen, driven with QTest against the
// private print server; the device test's job is read back from the queue.
#include "src/forms/ufmCommonSettings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modal_test_support.h"
#include "platform/automation/bstr.h"
#include "src/base/kvDeviceTexts.h"
#include "src/base/kvSafeArray.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/driver/teManagerP_Quorel2List.h"
#include "src/driver/uSettingsForms.h"
#include "src/forms/ufmWinPrinterSettings.h"
#include "src/forms/uiWidgets.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teParamsTable.h"
#include "support/print_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using forms::toUtf8;
using test::Child;
using test::OnModal;
using test::printServer;

// A name the printer combo is expected not to offer, so a page opened with it has nothing selected
// (index -1). The refusal tests start from that state.
constexpr const char* kMissingPrinter = "Снятый с учёта принтер";

// The driver's own device list with its printer devices.
class SettingsPrinterList : public TManagerP_Quorel2List {
public:
  // The factory passes the list's own address to the device it makes. Devices from NewDevice are
  // therefore TManagerP_Quorel2 objects, which the static_cast in SetUp relies on.
  SettingsPrinterList()
      : TManagerP_Quorel2List([](TDevicesList& list) { return new TManagerP_Quorel2(&list); }) {}
};

// A page of a given size that records what the dialog asks of it.
struct PageLog {
  // Entries read "window title:method" in call order, for example "Проба:InitPage". Pages of one
  // dialog share the log, so the order between pages shows too.
  std::vector<std::string> calls;
};
// The dialog builds its pages through CreatePage<TestPage>, which leaves a test no way to pass
// arguments, so these globals carry them. Null means that nothing is recorded. Otherwise it points
// to a local of the running test.
PageLog* g_log = nullptr;
// Read once, in the page's constructor, so a test sets it before it builds the dialog.
QSize g_page_size{100, 50};
bool g_refuse = false;

class TestPage : public TfrmBaseSettings {
public:
  TestPage(QWidget* owner, ISettingsDevice& device) : TfrmBaseSettings(owner, device) {
    setWindowTitle("Проба");
    resize(g_page_size);
    // A copy, so a test can reset g_refuse once the dialog is built and the existing pages still
    // refuse.
    refuse_ = g_refuse;
  }
  void InitPage() override { log("InitPage"); }
  void ReadSettings() override { log("ReadSettings"); }
  void BeforeWrite() override { log("BeforeWrite"); }
  // The answer goes back through ok: false makes ApplyAllPages stop and return false.
  void WriteSettings(bool& ok) override {
    log("WriteSettings");
    ok = !refuse_;
  }

private:
  void log(const char* what) const {
    // The title is read at the time of the call, so a page renamed after construction logs its
    // later calls under the new name.
    if (g_log) g_log->calls.push_back(toUtf8(windowTitle()) + ":" + what);
  }
  bool refuse_ = false;
};

std::vector<std::string> tabTexts(const QTabWidget& tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs.count(); ++i)
    texts.push_back(toUtf8(tabs.tabText(i)));
  return texts;
}

// A snapshot of the parameters as text, taken before and after a dialog to show that nothing
// changed. It also covers parameters that have no field on the page, such as ESCBeep.
std::map<std::string, std::string> valuesOf(const TDeviceItem& device) {
  std::map<std::string, std::string> values;
  for (int32_t i = 0; i < device.Params.Count(); ++i) {
    const TPropItem* item = device.Params.GetItem(i);
    values[item->Def().Name] = item->Value;
  }
  return values;
}

// The value column of the parameter table, by parameter name.
std::map<std::string, std::string> tableValues(const TDeviceItem& device) {
  Variant table;
  EXPECT_EQ(GetParametersTable(device, table), 0);
  auto t = AsSafeArray(table);
  // Both start at zero, so if GetBounds fails without setting them the loop does not run and the
  // caller gets an empty map.
  int32_t rows = 0, cols = 0;
  EXPECT_EQ(t->GetBounds(&rows, &cols), S_OK);
  std::map<std::string, std::string> values;
  // Starts at 1 because row 0 is not taken as a parameter. In the other rows column 0 holds the
  // name and column 4 the value.
  for (int32_t row = 1; row < rows; ++row) {
    Variant name, value;
    EXPECT_EQ(t->GetValue(row, 0, &name), S_OK);
    EXPECT_EQ(t->GetValue(row, 4, &value), S_OK);
    // Integers become decimal text and strings UTF-8, so both compare with plain literals. Another
    // variant type gives "?", which shows up as a mismatch instead of a read of the wrong union
    // member.
    auto text = [](const Variant& v) {
      if (v.vt == VT_I4) return std::to_string(v.lVal);
      return v.vt == VT_BSTR ? platform::automation::bstrToUtf8(v.bstrVal) : std::string("?");
    };
    values[text(name)] = text(value);
  }
  return values;
}

// The titles of jobs, for a failure message.
std::string titles(const std::vector<test::PrintedJob>& jobs) {
  // Stays empty for no jobs. Two jobs titled "Чек" give "Чек / Чек", with the separator placed
  // between titles and not after the last.
  std::string out;
  for (const test::PrintedJob& job : jobs)
    out += (out.empty() ? "" : " / ") + job.title;
  return out;
}

// Gives a test one printer device bound to the test's own queue, and the means to act inside the
// modal dialog. The dialog call blocks the test's thread, so actions are handed over beforehand
// and run from timers in the dialog's event loop.
class SettingsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to come before the first widget or QTimer of the test, since both need the application
    // object.
    test::UseOffscreenQt();
    queue_ = printServer().queueForCurrentTest();
    // The queue may already hold jobs, so their count is kept and newJobs drops that many.
    earlier_ = printServer().jobs(queue_).size();
    device_ = static_cast<TManagerP_Quorel2*>(list_.NewDevice());
    device_->SetParamText("WinPrinter", queue_);
    // Font, row length and beep are set to values other than the defaults ("Lucida Console;10",
    // "32" and empty), so that a reset to defaults can be told from no change.
    device_->SetParamText("WinPrinterFont", "DejaVu Sans Mono;12");
    device_->SetParamText("ДлинаСтроки", "40");
    device_->SetParamText("InterfaceType", "5");
    device_->SetParamText("FileName", dir_.file("drawer.bin"));
    // Decimal byte codes joined by plus signs. The device test later finds them in drawer.bin as
    // the five bytes 1b 70 00 32 32.
    device_->SetParamText("ESCBeep", "27+112+0+50+50");
  }
  // The log is a local of the test body and is gone by now, so a page made by a later test must
  // not find the old pointer.
  void TearDown() override { g_log = nullptr; }

  [[nodiscard]] std::vector<test::PrintedJob> newJobs() const {
    auto all = printServer().jobs(queue_);
    // Removes the earlier jobs from the front, which counts on jobs() listing older jobs first.
    // With 2 earlier and 3 now, one is left. The min keeps the range valid if the queue has
    // shrunk: 2 earlier and 1 now gives none.
    all.erase(all.begin(),
              all.begin() + static_cast<std::ptrdiff_t>(std::min(earlier_, all.size())));
    return all;
  }

  // Records the text of every error box that comes up and closes it, for as long as the test
  // lasts: a later test in the same process must not find this one's watch still running.
  void collectMessages() {
    // Created and connected once. A second call in the same test just restarts the timer, as a
    // second connection would handle the same tick twice.
    if (!message_watch_) {
      message_watch_ = std::make_unique<QTimer>();
      QObject::connect(message_watch_.get(), &QTimer::timeout, [this] {
        // The cast gives null when no modal window is up or when it is another kind of window, so
        // the settings dialog itself is left alone.
        if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          messages_.push_back(toUtf8(box->text()));
          // An error box runs its own event loop inside the click that raised it. Pressing OK from
          // the timer ends that loop and lets the test's step go on.
          box->button(QMessageBox::Ok)->click();
        }
      });
    }
    message_watch_->start(10);
  }

  // Opens the printer device's dialog and runs Steps inside it; the dialog's answer.
  int32_t runDialog(std::function<void(TfrmCommonSettings&)> steps) {
    // Queued before the dialog opens, because the next call does not return until the dialog is
    // closed. That blocking also keeps the captured reference to steps valid. The steps must close
    // the dialog themselves: the five-second guard of OnModal ends once its action starts.
    OnModal("frmCommonSettings", [&](QWidget& w) { steps(dynamic_cast<TfrmCommonSettings&>(w)); });
    return ShowPrinterSettingsDialog(*device_);
  }

  static void choosePrinter(TfrmCommonSettings& dialog, const std::string& name) {
    auto& combo = Child<QComboBox>(dialog, "cbWinPrinter");
    const int index = combo.findText(QString::fromStdString(name));
    // findText gives -1 for a name that is not in the list. ASSERT leaves just this helper, so the
    // caller's steps run on and still reach the button that closes the dialog.
    ASSERT_GE(index, 0) << name;
    combo.setCurrentIndex(index);
  }

  static void typeRowLength(TfrmCommonSettings& dialog, const char* keys) {
    auto& edit = Child<QLineEdit>(dialog, "edRowLength");
    // Without this the keys would be added to the number already shown.
    edit.clear();
    // Sends real key events, so the field's input filter applies as it does for a user. setText
    // would bypass a validator.
    QTest::keyClicks(&edit, keys);
  }

  std::string queue_;
  std::size_t earlier_ = 0;
  test::TempDir dir_;
  SettingsPrinterList list_;
  // Made by list_ in SetUp and not deleted by the fixture.
  TManagerP_Quorel2* device_ = nullptr;
  std::vector<std::string> messages_;
  // Declared after messages_, so it is destroyed first and its callback cannot run on a vector
  // that is gone.
  std::unique_ptr<QTimer> message_watch_;
};

TEST_F(SettingsDialog, ShowsTitleTabsCaptionsDescriptionAndSize) {
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    EXPECT_EQ(toUtf8(d.windowTitle()), "Настройки");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(tabTexts(*d.pcPages), (std::vector<std::string>{"Параметры", "Информация"}));
    EXPECT_EQ(d.pcPages->currentIndex(), 0);
    EXPECT_EQ(d.pcPages->widget(1), d.tsInfo);
    // The printer page is at least 336 wide: the dialog widens to it; 375 is its least height.
    EXPECT_GE(d.width(), 336);
    EXPECT_GE(d.height(), 375);
    // The opening size is also the minimum, so a user can enlarge the dialog but not shrink it
    // until captions are cut off.
    EXPECT_EQ(d.minimumSize(), d.size());

    struct Button {
      const char* name;
      const char* caption;
      const char* hint;
    } const buttons[] = {
        {"btnSetDefault", "По умолчанию",
         "Установить значения всех настроек в значения по умолчанию"},
        {"btnDeviceTest", "Тест устройства", "Тест устройства"},
        {"btnOK", "ОК", "Сохранить и закрыть"},
        {"btnCancel", "Отмена", "Закрыть без сохранения"},
    };
    for (const auto& b : buttons) {
      SCOPED_TRACE(b.name);
      auto& button = Child<QPushButton>(d, b.name);
      EXPECT_EQ(toUtf8(button.text()), b.caption);
      EXPECT_EQ(toUtf8(button.toolTip()), b.hint);
      // isVisible is true only while the dialog itself is on screen, which is why this is checked
      // from inside the running dialog.
      EXPECT_TRUE(button.isVisible());
    }
    EXPECT_TRUE(d.btnOK->isDefault());

    const TDeviceInfoStruct& info = device_->Info;
    const std::string version = FormatVersion(info);
    struct Text {
      const char* name;
      std::string text;
    } const texts[] = {
        {"lbModelName", info.ModelName},
        {"lbDiverVersion", version},
        {"lbTypeInfo", GetDeviceKindCaption(info.DeviceType)},
        {"lbModelInfo", info.ModelName},
        {"lbVerInfo", version},
        {"lbDeveloperInfo", info.Developer},
        {"lbDescriptionInfo", std::string(kPrinterDisplayName)},
        {"lbContactinfo", FormatContactInfo(info)},
    };
    for (const auto& t : texts) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(toUtf8(Child<QLabel>(d, t.name).text()), t.text);
    }

    ASSERT_EQ(d.Pages.size(), 1u);
    // The reference cast throws if the page is of another type, so the checks below cannot run on
    // the wrong page.
    auto& page = dynamic_cast<TfrmWinPrinterSettings&>(*d.Pages[0]);
    EXPECT_GE(page.width(), 336);
    EXPECT_GE(page.height(), 100);
    EXPECT_EQ(toUtf8(page.cbWinPrinter->currentText()), queue_);
    EXPECT_EQ(toUtf8(page.cbWinPrinter->toolTip()), "Windows - принтер");
    EXPECT_EQ(toUtf8(page.edFont->text()), "DejaVu Sans Mono;12");
    EXPECT_TRUE(page.edFont->isReadOnly());
    EXPECT_EQ(toUtf8(page.edFont->toolTip()), "Шрифт, размер");
    EXPECT_EQ(toUtf8(page.btnFontChange->text()), "...");
    EXPECT_EQ(toUtf8(page.btnFontChange->toolTip()), "Выбрать шрифт");
    EXPECT_EQ(toUtf8(page.edRowLength->text()), "40");
    EXPECT_EQ(toUtf8(page.edRowLength->toolTip()), "Максимальная длина строки в символах");
    // The full list is compared, so an extra or missing label fails the test as well as a wrong
    // caption.
    std::vector<std::string> labels;
    for (const QLabel* l : page.findChildren<QLabel*>())
      labels.push_back(toUtf8(l->text()));
    EXPECT_EQ(labels, (std::vector<std::string>{"Windows принтер:", "Шрифт:", "Длина строки:"}));

    test::SaveScreenshot(d, "settings_page_parameters");
    // A grab shows the current tab, so the second picture needs the switch first.
    d.pcPages->setCurrentIndex(1);
    test::SaveScreenshot(d, "settings_page_information");
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(answer, -1);
  // What the host is told of a cancelled dialog.
  EXPECT_EQ(device_->GetErrorText(answer), "Неопределенная ошибка");
}

TEST_F(SettingsDialog, PagesComeFirstAndGrowTheDialogNeverShrinkIt) {
  PageLog log;
  g_log = &log;
  // The expected minimum is the larger of 324 and the page width, by the larger of 375 and the
  // page height plus 89. A 400x100 page gives 400x375, as 189 is below 375. A 200x300 page gives
  // 324x389.
  struct Case {
    const char* name;
    int pages;
    QSize page;
    QSize dialog;
  } const cases[] = {
      {"no page", 0, {}, {324, 375}},
      {"a small page", 1, {100, 50}, {324, 375}},
      {"a wide page", 1, {400, 100}, {400, 375}},
      {"a tall page", 1, {200, 300}, {324, 389}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the construction of the dialog, which builds the page and so reads the size.
    g_page_size = c.page;
    const PageClass one[] = {&CreatePage<TestPage>};
    // Declared before the dialog that uses it, so it is destroyed after the dialog.
    SettingsDevice access(*device_);
    // The span takes 0 or 1 elements of the same array, so the case without pages needs no array
    // of its own.
    TfrmCommonSettings dialog(access, std::span(one, static_cast<std::size_t>(c.pages)));
    // The sizes the pages ask for are the least; the captions may need more, never less.
    EXPECT_GE(dialog.width(), c.dialog.width());
    EXPECT_GE(dialog.height(), c.dialog.height());
    EXPECT_EQ(dialog.Pages.size(), static_cast<std::size_t>(c.pages));
    EXPECT_EQ(dialog.pcPages->currentIndex(), 0);
    // The extra tab is the information tab, which comes after the pages.
    EXPECT_EQ(dialog.pcPages->count(), c.pages + 1);
    EXPECT_EQ(dialog.pcPages->widget(c.pages), dialog.tsInfo);
    EXPECT_EQ(dialog.btnSetDefault->isEnabled(), c.pages > 0);
    dialog.show();
    // Needs the show() above: a child of a hidden window does not count as visible, whereas
    // isEnabled could be checked earlier.
    EXPECT_EQ(dialog.btnSetDefault->isVisible(), c.pages > 0);
    if (c.pages > 0) {
      EXPECT_EQ(dialog.Pages[0]->Dialog, &dialog);
      EXPECT_GE(dialog.Pages[0]->width(), c.page.width());
      EXPECT_GE(dialog.Pages[0]->height(), c.page.height());
    }
  }
  // Three of the four cases have a page and log two calls, so 6. Showing and closing a dialog adds
  // none.
  EXPECT_EQ(log.calls.size(), 6u); // InitPage, then ReadSettings, for each dialog with a page
  EXPECT_EQ(log.calls[0], "Проба:InitPage");
  EXPECT_EQ(log.calls[1], "Проба:ReadSettings");
}

TEST_F(SettingsDialog, ApplyStopsAtTheFirstPageThatRefuses) {
  PageLog log;
  g_log = &log;
  g_refuse = true;
  const PageClass two[] = {&CreatePage<TestPage>, &CreatePage<TestPage>};
  SettingsDevice access(*device_);
  TfrmCommonSettings dialog(access, two);
  // Both pages have copied the flag by now. It is reset here because TearDown clears g_log but not
  // this one.
  g_refuse = false;
  // Gives the second page a name of its own, so a call that reached it would stand out in the log.
  dialog.Pages[1]->setWindowTitle("Вторая");
  // Drops the InitPage and ReadSettings entries that building the dialog made.
  log.calls.clear();
  EXPECT_FALSE(dialog.ApplyAllPages());
  // The second page does not even get BeforeWrite, so the two calls run page by page and not as
  // two rounds over the pages.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Проба:BeforeWrite", "Проба:WriteSettings"}));
}

TEST_F(SettingsDialog, ChosenPrinterAndTypedRowLengthAreWrittenOnOk) {
  // Emptied so that the printer found at the end can come only from the choice made in the dialog.
  device_->SetParamText("WinPrinter", "");
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    choosePrinter(d, queue_);
    // The letter is refused while the digits around it are taken, so the field ends at 42.
    typeRowLength(d, "4a2");
    EXPECT_EQ(toUtf8(Child<QLineEdit>(d, "edRowLength").text()), "42");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(answer, 0);
  // Read through the parameter table and not from the device directly, so the test also covers
  // that path.
  const auto values = tableValues(*device_);
  EXPECT_EQ(values.at("WinPrinter"), queue_);
  EXPECT_EQ(values.at("ДлинаСтроки"), "42");
  EXPECT_EQ(values.at("WinPrinterFont"), "DejaVu Sans Mono;12");
}

TEST_F(SettingsDialog, NoPrinterChosenKeepsTheDialogOpen) {
  device_->SetParamText("WinPrinter", kMissingPrinter);
  const auto before = valuesOf(*device_);
  // Must be running before OK is clicked: the error box would otherwise hold up that click with
  // nobody to close it.
  collectMessages();
  bool still_open = false;
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    auto& combo = Child<QComboBox>(d, "cbWinPrinter");
    // Index -1 with a filled list shows that the stored name found no match, not that the printers
    // failed to load.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_GT(combo.count(), 0);
    // A valid edit next to the missing printer. The comparison at the end shows that it was not
    // written either.
    typeRowLength(d, "55");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    // Taken before Cancel, since after it the dialog is closed in any case.
    still_open = d.isVisible();
    // The refusal puts the focus on the field that has to be corrected.
    EXPECT_EQ(d.focusWidget(), &combo);
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_TRUE(still_open);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Не выбран принтер!"}));
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(valuesOf(*device_), before);
}

TEST_F(SettingsDialog, DefaultsThenCancelGiveBackTheOpeningValues) {
  const auto before = valuesOf(*device_);
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    // The values set in SetUp differ from the defaults, so Cancel has something to give back.
    QTest::mouseClick(d.btnSetDefault, Qt::LeftButton);
    // The pages show the defaults at once.
    EXPECT_EQ(Child<QComboBox>(d, "cbWinPrinter").currentIndex(), -1);
    EXPECT_EQ(toUtf8(Child<QLineEdit>(d, "edFont").text()), "Lucida Console;10");
    EXPECT_EQ(toUtf8(Child<QLineEdit>(d, "edRowLength").text()), "32");
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(valuesOf(*device_), before);
}

TEST_F(SettingsDialog, DefaultsThenOkKeepTheDefaults) {
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    QTest::mouseClick(d.btnSetDefault, Qt::LeftButton);
    // The defaults leave no printer selected, and OK is refused without one.
    choosePrinter(d, queue_);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(answer, 0);
  const auto values = valuesOf(*device_);
  EXPECT_EQ(values.at("WinPrinter"), queue_);
  EXPECT_EQ(values.at("WinPrinterFont"), "Lucida Console;10");
  EXPECT_EQ(values.at("ДлинаСтроки"), "32");
  // This parameter has no field on the page, so the defaults reach the device's other parameters
  // too.
  EXPECT_EQ(values.at("ESCBeep"), "");
}

TEST_F(SettingsDialog, DeviceTestPrintsWithTheEditedValuesAndLeavesTheDeviceAsItWas) {
  // Runs with the device off and then on. The test needs a working device in both cases and has to
  // leave it in the state it was found in.
  for (const bool was_on : {false, true}) {
    SCOPED_TRACE(was_on);
    // Counted again for each pass, because the first pass leaves a job in the same queue and the
    // second would then see two.
    earlier_ = printServer().jobs(queue_).size();
    // A device that is off may name a printer that is gone; the dialog chooses a real one.
    device_->SetParamText("WinPrinter", was_on ? queue_ : kMissingPrinter);
    if (was_on) device_->SwitchOn();
    ASSERT_EQ(device_->GetOpened(), was_on);
    const auto before = valuesOf(*device_);
    // Removes what an earlier pass wrote, so the bytes read below come from this one.
    std::remove(dir_.file("drawer.bin").c_str());
    collectMessages();

    const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
      choosePrinter(d, queue_);
      typeRowLength(d, "77");
      QTest::mouseClick(d.btnDeviceTest, Qt::LeftButton);
      // No override cursor may be left once the click returns, or the host would keep it after the
      // dialog closes.
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
      // What the pages hold stays on them; only the device got its values back.
      EXPECT_EQ(toUtf8(Child<QLineEdit>(d, "edRowLength").text()), "77");
      QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(answer, -1);
    // front() is evaluated only if the check fails, which means there is a message to show.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_EQ(valuesOf(*device_), before);
    EXPECT_EQ(device_->GetOpened(), was_on);

    const auto jobs = newJobs();
    // ASSERT and not EXPECT, since the lines below read jobs[0].
    ASSERT_EQ(jobs.size(), 1u) << titles(jobs);
    EXPECT_EQ(jobs[0].title, "Чек");
    const auto done = printServer().waitForJob(jobs[0].id);
    ASSERT_TRUE(done.has_value());
    const std::string text = test::pdfText(done->document);
    const TDeviceInfoStruct& info = device_->Info;
    for (const std::string& line : {info.Developer, info.ModelName, FormatVersion(info)}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
    // The codes 27, 112, 0, 50, 50 in hexadecimal. The length is given because the third byte is
    // zero: without it the string would end after two bytes.
    EXPECT_EQ(dir_.read("drawer.bin"), std::string("\x1b\x70\x00\x32\x32", 5));
    // Undoes the SwitchOn of the second pass.
    device_->SwitchOff();
  }
}

TEST_F(SettingsDialog, DeviceTestRefusedByThePageWritesNothing) {
  device_->SetParamText("WinPrinter", kMissingPrinter);
  const auto before = valuesOf(*device_);
  collectMessages();
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    QTest::mouseClick(d.btnDeviceTest, Qt::LeftButton);
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(answer, -1);
  // Two boxes in this order: the page names what is missing, then the dialog reports that the
  // current settings could not be written. The device is not opened and nothing is printed.
  EXPECT_EQ(messages_, (std::vector<std::string>{"Не выбран принтер!",
                                                 "Не удалось записать текущие настройки"}));
  EXPECT_EQ(valuesOf(*device_), before);
  EXPECT_FALSE(device_->GetOpened());
  EXPECT_TRUE(newJobs().empty());
}

TEST_F(SettingsDialog, FontButtonPresetsTheDialogAndTakesTheChoice) {
  // A text without a size presets 12, while "DejaVu Sans Mono;9" presets 9.
  struct Case {
    const char* font_text;
    int preset_size;
  } const cases[] = {{"Arial;12", 12}, {"DejaVu Sans Mono", 12}, {"DejaVu Sans Mono;9", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font_text);
    device_->SetParamText("WinPrinterFont", c.font_text);
    int preset = 0;
    std::string chosen;
    (void)runDialog([&](TfrmCommonSettings& d) {
      // Set up before the click, which does not return until the font dialog is closed. The new
      // timer fires in the font dialog's loop, nested in that of the settings dialog.
      OnModal("FontDialog", [&](QWidget& w) {
        auto& fonts = dynamic_cast<QFontDialog&>(w);
        // Read before setCurrentFont replaces it.
        preset = fonts.currentFont().pointSize();
        fonts.setCurrentFont(QFont("DejaVu Sans Mono", 10));
        fonts.accept();
      });
      QTest::mouseClick(&Child<QPushButton>(d, "btnFontChange"), Qt::LeftButton);
      // By now the choice has been turned into "name;size" text, here "DejaVu Sans Mono;10".
      chosen = toUtf8(Child<QLineEdit>(d, "edFont").text());
      QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(preset, c.preset_size);
    EXPECT_EQ(chosen, "DejaVu Sans Mono;10");
  }
}

// The device's settings as the list opens them for the host's configuration calls, with the
// dialog as the printer device opens it.
class DialogPrinter : public TManagerP_Quorel2 {
public:
  using TManagerP_Quorel2::TManagerP_Quorel2;
  // The way from ShowDeviceSettings on the list to the dialog: its answer goes back to the list's
  // caller unchanged.
  int32_t ShowSettings() override { return ShowPrinterSettingsDialog(*this); }
};

TEST_F(SettingsDialog, ListOpensTheDialogByGlobalId) {
  TDevicesList list([](TDevicesList& l) { return new DialogPrinter(&l); });
  list.Models->RegisterBaseModel(
      MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "ServicePrinter"));
  TDeviceItem* device = list.NewDevice();
  // Cancel comes first, while the printer is still empty, so the same device shows that Cancel
  // writes nothing and that OK then does.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    OnModal("frmCommonSettings", [&](QWidget& w) {
      auto& d = dynamic_cast<TfrmCommonSettings&>(w);
      // Compares addresses: the dialog works on the very device in the list and not on a copy.
      EXPECT_EQ(&dynamic_cast<SettingsDevice&>(d.Device).Device, device);
      choosePrinter(d, queue_);
      QTest::mouseClick(ok ? d.btnOK : d.btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(list.ShowDeviceSettings(device->Id), ok ? 0 : -1);
    EXPECT_EQ(device->GetString("WinPrinter"), ok ? queue_ : "");
  }
}

// Every button and label of one tab as wide as its caption in the platform's font, and no two
// widgets of one parent over each other.
void expectCaptionsFitAndNoOverlap(QWidget& root) {
  for (QWidget* w : root.findChildren<QWidget*>()) {
    // Skips the tabs that are not current, and windows of their own such as popups, whose position
    // has nothing to do with the layout.
    if (!w->isVisibleTo(&root) || w->isWindow()) continue;
    QString caption;
    // A label with word wrap may break its text over several lines, so it need not be as wide as
    // the whole caption.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
      caption = label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) caption = button->text();
    if (!caption.isEmpty()) {
      EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(caption)) << toUtf8(caption);
    }
    const QList<QWidget*> siblings = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < siblings.size(); ++i) {
      // Starting at i + 1 takes each pair once: three siblings give 0-1, 0-2 and 1-2.
      for (qsizetype j = i + 1; j < siblings.size(); ++j) {
        const QWidget* a = siblings[i];
        const QWidget* b = siblings[j];
        if (!a->isVisibleTo(&root) || !b->isVisibleTo(&root) || a->isWindow() || b->isWindow())
          continue;
        // Geometry is relative to the parent, so it can be compared between siblings only.
        // Rectangles that merely touch do not intersect: one at x 0 with width 10 and one at x 10
        // pass.
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->metaObject()->className() << " " << toUtf8(a->objectName()) << " and "
            << b->metaObject()->className() << " " << toUtf8(b->objectName());
      }
    }
  }
}

TEST_F(SettingsDialog, CaptionsFitAndNoWidgetsOverlapOnEveryPage) {
  const int32_t answer = runDialog([&](TfrmCommonSettings& d) {
    for (int tab = 0; tab < d.pcPages->count(); ++tab) {
      SCOPED_TRACE(toUtf8(d.pcPages->tabText(tab)));
      d.pcPages->setCurrentIndex(tab);
      // Lets pending layout and show events run, so that the sizes measured next are the final
      // ones for this tab.
      QApplication::processEvents();
      expectCaptionsFitAndNoOverlap(d);
    }
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(answer, -1);
}

TEST(FontText, NameAndSizeAsTheFontDialogIsPreset) {
  // The name ends at the first semicolon and the rest must be a number as a whole, so "10;3" falls
  // back to 12, as do a missing, zero or negative size. 1000 is accepted but 2147483647 is not,
  // although it fits an int. An empty name keeps its size.
  struct Case {
    const char* text;
    const char* name;
    int size;
  } const cases[] = {
      {"Arial;12", "Arial", 12},
      {"Lucida Console", "Lucida Console", 12},
      {"Courier;abc", "Courier", 12},
      {"Courier;10;3", "Courier", 12},
      {";9", "", 9},
      {"Courier;0", "Courier", 12},
      {"Courier;-5", "Courier", 12},
      {"Courier;2147483647", "Courier", 12},
      {"Courier;1000", "Courier", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedFontText font = ParseFontText(c.text);
    EXPECT_EQ(font.Name, c.name);
    EXPECT_EQ(font.Size, c.size);
  }
}

// A host without Qt, which no other test may have made a Qt host.
TEST(SettingsDialogHeadless, NoWindowSystemAnswersCancelled) {
  test::ScopedEnv qpa("QT_QPA_PLATFORM", nullptr);
  test::ScopedEnv display("DISPLAY", nullptr);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  test::InFreshProcess([] {
    SettingsPrinterList list;
    TDeviceItem* device = list.NewDevice();
    const auto before = device->Params.GetItemValue("WinPrinterFont");
    // The same answer as a cancelled dialog, so a host needs no separate case for it.
    EXPECT_EQ(ShowPrinterSettingsDialog(*device), -1);
    // The failed attempt must not leave an application object behind in a host that had none.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(device->Params.GetItemValue("WinPrinterFont"), before);
  });
}

} // namespace
} // namespace plu
