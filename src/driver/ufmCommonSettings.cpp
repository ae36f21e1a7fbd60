// The modal settings dialog of a device.
#include "src/driver/ufmCommonSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "platform/ui/application.h"
#include "platform/ui/widgets.h"
#include "src/base/kvDeviceTexts.h"
#include "src/registry/teDeviceItem.h"

namespace plu {
namespace {

namespace ui = platform::ui;
using ui::toQString;

// The least size bounds the whole window. The dialog frame it was laid out for is 3 pixels each
// side under a 19-pixel caption, which makes the client's least size 314 x 375.
constexpr int kMinWindowWidth = 320;
constexpr int kMinWindowHeight = 400;
constexpr int kFrameWidth = 2 * 3;
constexpr int kFrameHeight = 19 + 2 * 3;
// Borders of the content panel and the tab sheets, and the page control's tab height: none.
constexpr int kContentBorder = 0;
constexpr int kSheetBorder = 0;
constexpr int kTabHeight = 0;
// The forms were laid out for 8-point text; larger text would not fit the fixed page layout.
constexpr int kFormFontPoints = 8;
constexpr int kCloseButtonWidth = 64;

QPushButton* button(QWidget* parent, const char* name, std::string_view caption,
                    std::string_view hint) {
  auto* b = new QPushButton(toQString(caption), parent);
  b->setObjectName(name);
  b->setToolTip(toQString(hint));
  // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has the focus.
  // With that off, Enter goes to the one button set as default, btnOK.
  b->setAutoDefault(false);
  return b;
}

QLabel* label(QWidget* parent, const char* name, std::string_view text) {
  auto* l = new QLabel(toQString(text), parent);
  // Plain captions pass null and stay unnamed; only labels whose text is filled in later get an
  // object name.
  if (name) l->setObjectName(name);
  return l;
}

} // namespace

// The order matters here: the frame and its bars are built first because AddPage measures them,
// then the opening values are copied, then the pages are added, and only then are the pages filled
// from the device.
TfrmCommonSettings::TfrmCommonSettings(TDeviceItem& device,
                                       std::span<const TPageClass> page_classes)
    : QDialog(nullptr, Qt::Dialog), Device(device) {
  setObjectName("frmCommonSettings");
  setWindowTitle(toQString("Настройки"));
  setSizeGripEnabled(false);
  QFont form_font = font();
  form_font.setPointSize(kFormFontPoints);
  setFont(form_font);
  setMinimumSize(kMinWindowWidth - kFrameWidth, kMinWindowHeight - kFrameHeight);
  // This is only the starting size; AddPage enlarges it when a page needs more room.
  resize(kSettingsClientWidth, kSettingsClientHeight);

  header_ = new QWidget(this);
  header_->setObjectName("pnlHeader");
  header_->setFixedHeight(kSettingsHeaderHeight);
  auto* header_layout = new QVBoxLayout(header_);
  header_layout->setContentsMargins(8, 2, 8, 2);
  lbModelName = label(header_, "lbModelName", "Наименование модели");
  lbDiverVersion = label(header_, "lbDiverVersion", "Версия драйвера");
  header_layout->addWidget(lbModelName, 0, Qt::AlignTop);
  header_layout->addStretch();
  header_layout->addWidget(lbDiverVersion, 0, Qt::AlignBottom);

  pcPages = new QTabWidget(this);
  pcPages->setObjectName("pcPages");
  pcPages->setUsesScrollButtons(false);
  tsInfo = new QWidget(pcPages);
  tsInfo->setObjectName("tsInfo");
  auto* info = new QGridLayout(tsInfo);
  // Adds a caption in column 0 and an empty value label in column 1, and returns the value label
  // so the constructor can fill it from Device.Info further down.
  auto row = [&](int r, std::string_view caption, const char* name) {
    info->addWidget(label(tsInfo, nullptr, caption), r, 0, Qt::AlignTop | Qt::AlignLeft);
    QLabel* value = label(tsInfo, name, "");
    info->addWidget(value, r, 1, Qt::AlignTop | Qt::AlignLeft);
    return value;
  };
  lbTypeInfo = row(0, "Тип:", "lbTypeInfo");
  lbModelInfo = row(1, "Модель:", "lbModelInfo");
  lbVerInfo = row(2, "Версия:", "lbVerInfo");
  lbDeveloperInfo = row(3, "Разработчик:", "lbDeveloperInfo");
  lbDescriptionInfo = row(4, "Описание:", "lbDescriptionInfo");
  lbModelInfo->setWordWrap(true);
  lbDescriptionInfo->setWordWrap(true);
  info->addWidget(label(tsInfo, nullptr, "Контактная информация:"), 5, 0, 1, 2);
  lbContactinfo = label(tsInfo, "lbContactinfo", "");
  lbContactinfo->setWordWrap(true);
  lbContactinfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  info->addWidget(lbContactinfo, 6, 0, 1, 2);
  // The contact text in row 6 takes all spare height, which keeps the short rows above it together
  // at the top.
  info->setRowStretch(6, 1);
  info->setColumnStretch(1, 1);
  pcPages->addTab(tsInfo, toQString("Информация"));

  footer_ = new QWidget(this);
  footer_->setObjectName("pnlFooter");
  footer_->setFixedHeight(kSettingsFooterHeight);
  auto* footer_layout = new QHBoxLayout(footer_);
  footer_layout->setContentsMargins(6, 8, 6, 8);
  footer_layout->setSpacing(4);
  btnSetDefault = button(footer_, "btnSetDefault", "По умолчанию",
                         "Установить значения всех настроек в значения по умолчанию");
  btnDeviceTest = button(footer_, "btnDeviceTest", "Тест устройства", "Тест устройства");
  btnOK = button(footer_, "btnOK", "ОК", "Сохранить и закрыть");
  btnOK->setDefault(true);
  btnCancel = button(footer_, "btnCancel", "Отмена", "Закрыть без сохранения");
  // Narrower than the style's least button, so that all four fit the dialog's width.
  btnOK->setFixedWidth(kCloseButtonWidth);
  btnCancel->setFixedWidth(kCloseButtonWidth);
  footer_layout->addWidget(btnSetDefault);
  footer_layout->addWidget(btnDeviceTest);
  footer_layout->addStretch();
  footer_layout->addWidget(btnOK);
  footer_layout->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kContentBorder, 0, kContentBorder, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  // The pages are the only part with a stretch factor, so a taller window gives its extra height
  // to them while the header and footer keep their fixed heights.
  layout->addWidget(pcPages, 1);
  layout->addWidget(footer_);

  connect(btnSetDefault, &QPushButton::clicked, this, [this] { btnSetDefaultClick(); });
  connect(btnDeviceTest, &QPushButton::clicked, this, [this] { btnDeviceTestClick(); });
  // Both buttons go through done, as do Esc and the window's close box by way of QDialog's reject,
  // so saving and restoring are decided in that one place.
  connect(btnOK, &QPushButton::clicked, this, [this] { done(Accepted); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(Rejected); });

  // Copied before any page exists or the defaults button can be pressed, so it holds the values
  // the device had when the dialog opened. done puts them back on a cancel.
  opened_params_.Assign(Device.Params);
  for (const TPageClass page_class : page_classes)
    AddPage(page_class(this, Device));
  // removeTab takes the sheet out without deleting it. Adding it again moves the information tab
  // behind the settings pages, so index 0 below is the first settings page when there is one.
  pcPages->removeTab(pcPages->indexOf(tsInfo));
  pcPages->addTab(tsInfo, toQString("Информация"));

  const TDeviceInfoStruct& description = Device.Info;
  lbModelName->setText(toQString(description.ModelName));
  lbDiverVersion->setText(toQString(FormatVersion(description)));
  lbTypeInfo->setText(toQString(GetDeviceKindCaption(description.DeviceType)));
  lbModelInfo->setText(toQString(description.ModelName));
  lbVerInfo->setText(toQString(FormatVersion(description)));
  lbDeveloperInfo->setText(toQString(description.Developer));
  lbDescriptionInfo->setText(toQString(description.Description));
  lbContactinfo->setText(toQString(FormatContactInfo(description)));

  RefreshAllPages();
  pcPages->setCurrentIndex(0);
  // A count of 1 means only the information tab is there, so there are no settings on show to
  // reset.
  if (pcPages->count() == 1) ShowDefaultButton(false);
}

void TfrmCommonSettings::AddPage(TfrmBaseSettings* page) {
  auto* sheet = new QWidget(pcPages);
  // The page's window title serves as the tab caption, so a page must set it in its constructor,
  // before it gets here.
  pcPages->addTab(sheet, page->windowTitle());
  Pages.push_back(page);
  page->Dialog = this;
  page->setParent(sheet, Qt::Widget);
  page->move(0, 0);
  // Changing a widget's parent hides it, so the page has to be shown again after setParent.
  page->setVisible(true);

  const int needed_width = page->width() + 2 * kContentBorder + 2 * kSheetBorder;
  const int needed_height =
      page->height() + header_->height() + footer_->height() + kTabHeight + 2 * kSheetBorder;
  // Taking the larger value means the dialog only grows and ends up fitting its largest page. A
  // page of 336 x 100 asks for a width of 336 and a height of 100 plus the header and footer.
  resize(std::max(width(), needed_width), std::max(height(), needed_height));
}

void TfrmCommonSettings::RefreshAllPages() {
  for (TfrmBaseSettings* page : Pages)
    page->ReadSettings();
}

// Stops at the first page that refuses, and later pages are not asked. The flag starts true and is
// passed by reference, so a page that leaves it alone counts as written.
bool TfrmCommonSettings::ApplyAllPages() {
  bool ok = true;
  for (TfrmBaseSettings* page : Pages) {
    page->BeforeWrite();
    page->WriteSettings(ok);
    if (!ok) break;
  }
  return ok;
}

void TfrmCommonSettings::ShowDefaultButton(bool value) {
  btnSetDefault->setEnabled(value);
  btnSetDefault->setVisible(value);
}

// The defaults go straight into the device, not just into the fields. The flag tells done that a
// cancel has to undo them, and the refresh makes the pages show the new values.
void TfrmCommonSettings::btnSetDefaultClick() {
  Device.SetDefaults();
  defaults_set_ = true;
  RefreshAllPages();
}

void TfrmCommonSettings::btnDeviceTestClick() {
  // Both the switch state and the values are taken before the pages are written, because the test
  // runs with what is now in the fields, saved or not.
  const bool was_on = Device.GetDeviceState() == 1;
  Device.SaveParams();
  std::string text;
  bool ok = true;
  // A failure of the device layer stops the step and is shown like the device's own texts;
  // nothing may leave the button's handler.
  auto step = [&](auto&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      // The first failure keeps its text. If the test itself failed and switching off then throws,
      // the user still sees the test's message.
      if (ok) text = e.what();
      ok = false;
    }
  };
  {
    // The inner block ends the busy cursor before the final error message is shown.
    ui::BusyCursor busy;
    // A return in here leaves only this step, so switching off and restoring below still run after
    // a refused page or a failed switch-on.
    step([&] {
      if (!ApplyAllPages()) {
        ok = false;
        text = "Не удалось записать текущие настройки";
        return;
      }
      if (Device.TestSwitchOn(text) != 0) {
        ok = false;
        return;
      }
      // Drops whatever switching on left in the text, so that DeviceTest starts from an empty one.
      text.clear();
      ok = Device.DeviceTest(text);
    });
    // The test leaves the device as it found it: the values it came with, and switched on
    // only if it was on, opened anew with those values.
    step([&] { Device.TestSwitchOff(); });
    // Must come before the device is switched on again, which would otherwise open it with the
    // values under test.
    Device.RestoreParams();
    if (was_on) {
      step([&] {
        Device.SwitchOn();
        // The state is looked at only while everything has succeeded, so a failed reopening does
        // not replace an earlier error text.
        if (ok && Device.GetDeviceState() != 1) {
          ok = false;
          text = Device.GetErrorText(Device.LastError);
        }
      });
    }
  }
  if (!ok) ui::showErrorMessage(this, text);
}

// Accepting writes the pages first, and a refusal returns without calling the base class, so the
// dialog stays open for correction. Any other result restores the opening values, but only if the
// defaults were set.
void TfrmCommonSettings::done(int result) {
  if (result == Accepted) {
    if (!ApplyAllPages()) return;
  } else if (defaults_set_) {
    Device.Params.Assign(opened_params_);
  }
  QDialog::done(result);
}

int32_t ShowSettingsDialog(TDeviceItem& device, std::span<const TPageClass> page_classes) {
  // Qt needs an application object before the first widget, so this check has to precede the
  // dialog's construction.
  if (!ui::ensureApplication()) return -1;
  TfrmCommonSettings dialog(device, page_classes);
  return ui::showModal(dialog) == ui::ModalResult::Ok ? 0 : -1;
}

} // namespace plu
