#pragma once
// The system's hot-plug source. Where udev runs, a udev monitor on the tty subsystem; where it
// does not (containers), an inotify watch on /dev and /dev/serial/by-id. The watched path's own
// directory is always watched with inotify, since udev knows nothing of links elsewhere. Owns
// the descriptors; each sits in the event loop behind a QSocketNotifier.

#include "serial/hotplug/HotplugSource.h"

#include <QHash>

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace lumarc {

class HotplugWatcher : public HotplugSource {
    Q_OBJECT
  public:
    enum class Mechanism { Automatic, Udev, Inotify };

    explicit HotplugWatcher(Mechanism mechanism = Mechanism::Automatic);
    ~HotplugWatcher() override;

    void watchPath(const QString& path) override;

    // Which one is in use (Inotify also when udev could not be reached).
    Mechanism mechanism() const { return mechanism_; }

  private:
    bool startUdev();
    void startInotify();
    void addDirectory(const QString& dir);
    void onUdev();
    void onInotify();

    Mechanism mechanism_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> udevNotifier_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> inotifyNotifier_;
    // Watch descriptor -> directory.
    QHash<int, QString> directories_;
    QString watchedPath_;
};

// True when a udev daemon runs here, so its monitor will hear of devices.
bool udevRunning();

}  // namespace lumarc
