#pragma once
// Keeps tests and benches away from the user's own settings: the per-user store (INI, user
// scope) and the standard paths are pointed at a directory the caller owns.

#include "common/SettingsStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lumarc::test {

inline void useTemporarySettings(const QTemporaryDir& dir) {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

// A settings directory of its own for each test function, its store empty: begin() in init(),
// end() in cleanup(). Files a test makes beside the settings go in dir().
class SettingsPerTest {
  public:
    void begin() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        useTemporarySettings(*dir_);
        openSettingsStore()->clear();
    }
    void end() { dir_.reset(); }
    QTemporaryDir& dir() { return *dir_; }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace lumarc::test
