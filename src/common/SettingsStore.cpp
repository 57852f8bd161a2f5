#include "common/SettingsStore.h"

#include "common/AppTitle.h"

namespace lumarc {
namespace {

bool readOnly = false;

}  // namespace

std::unique_ptr<QSettings> openSettingsStore() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kAppTitle,
                                       kAppTitle);
}

void setSettingsReadOnly(bool value) {
    readOnly = value;
}

bool settingsReadOnly() {
    return readOnly;
}

}  // namespace lumarc
