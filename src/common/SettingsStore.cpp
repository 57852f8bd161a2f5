#include "common/SettingsStore.h"

#include "common/AppTitle.h"

namespace lumarc {

std::unique_ptr<QSettings> openSettingsStore() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kAppTitle,
                                       kAppTitle);
}

}  // namespace lumarc
