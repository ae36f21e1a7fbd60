// The base of every settings page.
#include "src/driver/uBaseSettingsDeviceFrm.h"

namespace plu {

TfrmBaseSettings::TfrmBaseSettings(QWidget* owner, TDeviceItem& device)
    : QWidget(owner, Qt::Widget), Device(device) {}

} // namespace plu
