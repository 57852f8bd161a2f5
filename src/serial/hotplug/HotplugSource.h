#pragma once
// Where news of serial devices arriving and leaving comes from: the system's watcher
// (HotplugWatcher) or a test's fake. A source wakes only when something changed; it never polls.

#include <QObject>
#include <QString>

namespace lumarc {

class HotplugSource : public QObject {
    Q_OBJECT
  public:
    ~HotplugSource() override = default;

    // Also reports changes of this path (a link outside /dev, such as one a far-end program
    // made); an empty path stops watching the one given before.
    virtual void watchPath(const QString& path) = 0;

  Q_SIGNALS:
    // A serial device arrived, left or changed, or the watched path did.
    void devicesChanged();
};

}  // namespace lumarc
