// The base of every settings page: a borderless form that the settings dialog puts into a tab
// of its own, and the operations through which the dialog reads and writes the page.
#pragma once

#include <QWidget>

#include <cstdint>

#include "src/base/kvSettingsForms.h"

namespace plu {

class TfrmCommonSettings;

class TfrmBaseSettings : public QWidget {
public:
  // Owner frees the page with itself. The page's InitPage runs in CreatePage, once the page's
  // own class is complete.
  TfrmBaseSettings(QWidget* owner, ISettingsDevice& device);

  // Writes the page's values into the device; Ok := false refuses them.
  virtual void WriteSettings(bool& ok) { ok = true; }
  // Runs before WriteSettings of each page.
  virtual void BeforeWrite() {}
  // Fills the page from the device.
  virtual void ReadSettings() {}
  virtual void InitPage() {}
  virtual void PageHook(int32_t, int32_t) {}

  ISettingsDevice& Device;
  TfrmCommonSettings* Dialog = nullptr; // set by the dialog's AddPage
};

// A page class: makes a page of one kind, owned by Owner, with its InitPage run.
using PageClass = TfrmBaseSettings* (*)(QWidget* owner, ISettingsDevice& device);

template <class Page> TfrmBaseSettings* CreatePage(QWidget* owner, ISettingsDevice& device) {
  auto* page = new Page(owner, device); // owned by Owner through Qt's parent
  page->InitPage();
  return page;
}

} // namespace plu
