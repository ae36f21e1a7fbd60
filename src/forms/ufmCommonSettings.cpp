// The modal settings dialog of a device.
#include "src/forms/ufmCommonSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <string_view>

#include "src/forms/uiWidgets.h"

namespace plu {
namespace {

namespace ui = forms;
using ui::toQString;

// Borders of the content panel and the tab sheets, and the page control's tab height: none.
constexpr int kContentBorder = 0;
constexpr int kSheetBorder = 0;
constexpr int kTabHeight = 0;
// OK and Cancel are as narrow as this where their captions allow, so that all four buttons fit.
constexpr int kCloseButtonWidth = 64;

QPushButton* button(QWidget* parent, const char* name, std::string_view caption,
                    std::string_view hint) {
  auto* b = new QPushButton(toQString(caption), parent);
  b->setObjectName(name);
  b->setToolTip(toQString(hint));
  // A QDialog makes its push buttons auto-default, so Enter would press whichever has the focus;
  // with that off, Enter goes to btnOK, the one made the default.
  b->setAutoDefault(false);
  return b;
}

// At least Least wide, and wide enough for the caption with the style's padding either side.
void fitCaption(QPushButton& b, int least) {
  const int padding = 2 * b.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &b) +
                      2 * b.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &b);
  // With padding 12 and Least 64, a caption 40 wide gives max(64, 52) = 64, and one 70 wide gives
  // 82.
  b.setFixedWidth(std::max(least, b.fontMetrics().horizontalAdvance(b.text()) + padding));
}

QLabel* label(QWidget* parent, const char* name, std::string_view text) {
  auto* l = new QLabel(toQString(text), parent);
  // The fixed captions pass null and stay unnamed; labels whose text is filled in later get a
  // name.
  if (name) l->setObjectName(name);
  return l;
}

} // namespace

// Header, tabs and footer are built before any page, because AddPage uses pcPages and the heights
// of header_ and footer_. The device is read last, once all labels and pages exist.
TfrmCommonSettings::TfrmCommonSettings(ISettingsDevice& device,
                                       std::span<const PageClass> page_classes)
    : QDialog(nullptr, Qt::Dialog), Device(device) {
  setObjectName("frmCommonSettings");
  setWindowTitle(toQString("Настройки"));
  setSizeGripEnabled(false);
  // Closing the dialog must never end the host's application.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(kSettingsClientWidth, kSettingsClientHeight);

  header_ = new QWidget(this);
  header_->setObjectName("pnlHeader");
  // A fixed height takes effect at once, so AddPage can read header_->height() before any layout
  // has run; the same holds for the footer.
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
  // Puts a caption in column 0 and an empty value label in column 1, and returns the value label,
  // which gets its text from the device's description further down.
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
  // Without wrapping, a long text would raise the layout's minimum width, and with it the
  // dialog's, which is taken from that minimum at the end.
  lbModelInfo->setWordWrap(true);
  lbDescriptionInfo->setWordWrap(true);
  info->addWidget(label(tsInfo, nullptr, "Контактная информация:"), 5, 0, 1, 2);
  lbContactinfo = label(tsInfo, "lbContactinfo", "");
  lbContactinfo->setWordWrap(true);
  lbContactinfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  info->addWidget(lbContactinfo, 6, 0, 1, 2);
  // The contact text takes the spare height, which keeps the rows above it together at the top.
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
  fitCaption(*btnOK, kCloseButtonWidth);
  fitCaption(*btnCancel, kCloseButtonWidth);
  footer_layout->addWidget(btnSetDefault);
  footer_layout->addWidget(btnDeviceTest);
  footer_layout->addStretch();
  footer_layout->addWidget(btnOK);
  footer_layout->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kContentBorder, 0, kContentBorder, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(pcPages, 1);
  layout->addWidget(footer_);

  connect(btnSetDefault, &QPushButton::clicked, this, [this] { btnSetDefaultClick(); });
  connect(btnDeviceTest, &QPushButton::clicked, this, [this] { btnDeviceTestClick(); });
  // Both buttons end in done, which decides whether the pages are written or the device's values
  // restored.
  connect(btnOK, &QPushButton::clicked, this, [this] { done(Accepted); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(Rejected); });

  // The page class runs InitPage before AddPage sets Dialog, so a page made by CreatePage still
  // has a null Dialog in its InitPage.
  for (const PageClass page_class : page_classes)
    AddPage(page_class(this, Device));
  // removeTab does not delete the widget, so adding tsInfo again only moves it: information, page
  // becomes page, information.
  pcPages->removeTab(pcPages->indexOf(tsInfo));
  pcPages->addTab(tsInfo, toQString("Информация"));

  const SettingsDescription description = Device.Description();
  lbModelName->setText(toQString(description.ModelName));
  lbDiverVersion->setText(toQString(description.Version));
  lbTypeInfo->setText(toQString(description.KindCaption));
  lbModelInfo->setText(toQString(description.ModelName));
  lbVerInfo->setText(toQString(description.Version));
  lbDeveloperInfo->setText(toQString(description.Developer));
  lbDescriptionInfo->setText(toQString(description.Description));
  lbContactinfo->setText(toQString(description.ContactInfo));

  // Comes after every InitPage, since a page may need its lists filled before it can select the
  // device's value in them.
  RefreshAllPages();
  pcPages->setCurrentIndex(0);
  // The information tab is counted too, so 1 means that no page was passed and there is nothing to
  // reset.
  if (pcPages->count() == 1) ShowDefaultButton(false);

  // The size the pages asked for is the least; the captions in the platform's font may need
  // more, and then the dialog is as large as they need.
  const QSize least = size().expandedTo(layout->totalMinimumSize());
  setMinimumSize(least);
  resize(least);
}

void TfrmCommonSettings::AddPage(TfrmBaseSettings* page) {
  auto* sheet = new QWidget(pcPages);
  // The tab's caption is taken here once, so a page must have set its window title by the time it
  // is added.
  pcPages->addTab(sheet, page->windowTitle());
  Pages.push_back(page);
  page->Dialog = this;
  // The page was made with the dialog as its owner; from here the sheet owns it. Changing the
  // parent also hides a widget, hence the setVisible below.
  page->setParent(sheet, Qt::Widget);
  // The page's size is its least, and in a layout, so that it and the page's own captions hold
  // the tab open.
  page->setMinimumSize(page->size().expandedTo(page->minimumSize()));
  auto* sheet_layout = new QVBoxLayout(sheet);
  sheet_layout->setContentsMargins(0, 0, 0, 0);
  sheet_layout->addWidget(page);
  page->setVisible(true);

  // A page of 336 by 100 needs a width of 336 and a height of 100 + 36 + 53 = 189, so a dialog of
  // 324 by 375 becomes 336 by 375.
  const int needed_width = page->width() + 2 * kContentBorder + 2 * kSheetBorder;
  const int needed_height =
      page->height() + header_->height() + footer_->height() + kTabHeight + 2 * kSheetBorder;
  resize(std::max(width(), needed_width), std::max(height(), needed_height));
}

void TfrmCommonSettings::RefreshAllPages() {
  for (TfrmBaseSettings* page : Pages)
    page->ReadSettings();
}

bool TfrmCommonSettings::ApplyAllPages() {
  // Starts true because a page need only touch it to refuse; the printer page never sets it to
  // true.
  bool ok = true;
  for (TfrmBaseSettings* page : Pages) {
    // Goes page by page: a page's BeforeWrite runs after the pages before it have been written,
    // not ahead of all writing.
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

void TfrmCommonSettings::btnSetDefaultClick() {
  Device.SetDefaults();
  // Tells done that the device was changed while the dialog was open, so that closing without OK
  // restores the opening values.
  defaults_set_ = true;
  RefreshAllPages();
}

void TfrmCommonSettings::btnDeviceTestClick() {
  // Comes before ApplyAllPages, so that the writes of the edited values fall between BeginTest and
  // EndTest as well.
  Device.BeginTest();
  std::string text;
  bool ok = true;
  {
    // The inner block ends the busy cursor before the error box below opens.
    ui::BusyCursor busy;
    if (!ApplyAllPages()) {
      ok = false;
      text = "Не удалось записать текущие настройки";
    } else {
      ok = Device.RunTest(text);
    }
    // Reached both when a page refused and when the test ran, so a BeginTest is matched by an
    // EndTest with the outcome and its text.
    Device.EndTest(ok, text);
  }
  if (!ok) ui::showErrorMessage(this, text);
}

// Escape and the window's close button arrive here as well, through QDialog::reject, and so count
// as Cancel.
void TfrmCommonSettings::done(int result) {
  if (result == Accepted) {
    // Returning without QDialog::done keeps the modal loop running, and the user can correct the
    // refused value.
    if (!ApplyAllPages()) return;
  } else if (defaults_set_) {
    Device.RestoreOpeningValues();
  }
  QDialog::done(result);
}

int32_t ShowSettingsDialog(ISettingsDevice& device, std::span<const PageClass> page_classes) {
  // The dialog lives on the stack; its pages and sheets are its Qt children and go with it on
  // return.
  TfrmCommonSettings dialog(device, page_classes);
  return ui::showModal(dialog) == ui::ModalResult::Ok ? 0 : -1;
}

} // namespace plu
