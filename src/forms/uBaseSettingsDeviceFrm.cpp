// The base of every settings page.
#include "src/forms/uBaseSettingsDeviceFrm.h"

namespace plu {

TfrmBaseSettings::TfrmBaseSettings(QWidget* owner, ISettingsDevice& device)
    : QWidget(owner, Qt::Widget), Device(device) {}

} // namespace plu
