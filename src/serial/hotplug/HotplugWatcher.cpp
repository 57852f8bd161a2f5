/*
 * Turns news from udev and inotify into the one signal devicesChanged(), which carries no details,
 * so a receiver has to look at the devices again. The constructor opens inotify in every case,
 * then settles on udev or, failing that, on inotify watches of the device folders. onUdev and
 * onInotify each empty their descriptor and signal at most once per wake-up. directories_ gives
 * inotify events their folder back, and mechanism_ decides whether those events count for system
 * devices.
 */
#include "serial/hotplug/HotplugWatcher.h"

#include "serial/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

namespace lumarc {
namespace {

const QString kSerialDir = QStringLiteral("/dev/serial");
// udevd's control socket exists while it runs.
const char* const kUdevControl = "/run/udev/control";

// IN_ATTRIB reports a node whose permissions change after it was made, and IN_MOVED_TO a name
// renamed into place, which brings no IN_CREATE. IN_ONLYDIR is no event: it makes adding a watch
// fail on anything but a folder.
constexpr uint32_t kDirectoryEvents =
    IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// Big enough for a burst of events; a longer burst is read on the next wake-up.
constexpr int kEventBufferSize = 16 * 1024;

// The names in /dev that are serial devices, or the folder their stable names live in.
bool serialName(const QString& name) {
    return name.startsWith(QLatin1String("tty")) || name.startsWith(QLatin1String("rfcomm")) ||
           name == QLatin1String("serial");
}

}  // namespace

bool udevRunning() {
    return ::access(kUdevControl, F_OK) == 0;
}

HotplugWatcher::HotplugWatcher(Mechanism mechanism) : mechanism_(mechanism) {
    // Non-blocking is required, as onInotify reads until nothing is left and would otherwise hang
    // the event loop. It is opened even where udev is used, because watchPath depends on it.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        inotifyNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        connect(inotifyNotifier_.get(), &QSocketNotifier::activated, this,
                &HotplugWatcher::onInotify);
    }
    // A monitor can be opened with no daemon running and would then stay silent, so Automatic asks
    // for the daemon first.
    const bool wantUdev =
        mechanism_ == Mechanism::Udev || (mechanism_ == Mechanism::Automatic && udevRunning());
    if (wantUdev && startUdev()) {
        mechanism_ = Mechanism::Udev;
        return;
    }
    // Also reached when Udev was asked for but could not be started.
    mechanism_ = Mechanism::Inotify;
    startInotify();
}

HotplugWatcher::~HotplugWatcher() {
    // The notifiers go first, since they must not watch a descriptor that is already closed. The
    // monitor's descriptor belongs to libudev and goes with the monitor.
    udevNotifier_.reset();
    inotifyNotifier_.reset();
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

bool HotplugWatcher::startUdev() {
    udev_ = udev_new();
    if (udev_ == nullptr) {
        return false;
    }
    // "udev" delivers events after the daemon has handled them, when links and permissions are
    // set; "kernel" would deliver them earlier.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The filter is set before receiving starts, so events of other subsystems do not queue up.
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Both pointers are cleared after release, or the destructor would release them a second
        // time.
        if (monitor_ != nullptr) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
        udev_unref(udev_);
        udev_ = nullptr;
        return false;
    }
    udevNotifier_ =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    connect(udevNotifier_.get(), &QSocketNotifier::activated, this, &HotplugWatcher::onUdev);
    return true;
}

void HotplugWatcher::startInotify() {
    addDirectory(kDeviceNodesFolder);
    addDirectory(kSerialDir);
    addDirectory(kStableNamesFolder);
}

void HotplugWatcher::addDirectory(const QString& dir) {
    if (inotify_ < 0 || !QFileInfo(dir).isDir()) {
        return;
    }
    // Adding a folder that is already watched returns the same descriptor, so the entry is
    // rewritten and not doubled.
    const int wd =
        ::inotify_add_watch(inotify_, QFile::encodeName(dir).constData(), kDirectoryEvents);
    if (wd >= 0) {
        directories_.insert(wd, dir);
    }
}

void HotplugWatcher::watchPath(const QString& path) {
    // The path must be absolute and in plain form, since onInotify compares it with folder, slash
    // and name. The folder of an earlier path stays watched; its events just no longer match.
    watchedPath_ = path;
    if (!path.isEmpty()) {
        // The folder is watched and not the path, so that a link which does not exist yet is
        // noticed when it is made.
        addDirectory(QFileInfo(path).absolutePath());
    }
}

void HotplugWatcher::onUdev() {
    bool any = false;
    // Each device received is a reference of ours to give back. Reading until none is left folds a
    // burst into one signal.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(device);
        any = true;
    }
    if (any) {
        Q_EMIT devicesChanged();
    }
}

void HotplugWatcher::onInotify() {
    // Aligned for the cast to inotify_event below; the kernel pads names so that later events stay
    // aligned too.
    alignas(inotify_event) char buffer[kEventBufferSize];
    bool relevant = false;
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Done before the continue below, which would otherwise loop on the same event. A
            // 16-byte header with "ttyUSB0" padded to 16 bytes advances by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel has dropped this watch, as when the folder was deleted; a new folder gets
            // a new one.
            if (event->mask & IN_IGNORED) {
                directories_.remove(event->wd);
                continue;
            }
            const QString dir = directories_.value(event->wd);
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            const QString full = dir + QLatin1Char('/') + name;
            // Both folders are tried at once, because the inner one may have been made before the
            // outer one was watched, and that event is never seen.
            if ((event->mask & IN_CREATE) && (full == kSerialDir || full == kStableNamesFolder)) {
                // The folder of stable names appears with the first adapter plugged.
                addDirectory(kSerialDir);
                addDirectory(kStableNamesFolder);
            }
            // With udev in use onUdev reports these devices, so only the watched path counts here.
            // The device nodes folder also holds much that is not serial, hence the name test; in
            // the other two every name counts.
            const bool systemDevice = mechanism_ == Mechanism::Inotify &&
                                      ((dir == kDeviceNodesFolder && serialName(name)) ||
                                       dir == kSerialDir || dir == kStableNamesFolder);
            if (systemDevice || (!watchedPath_.isEmpty() && full == watchedPath_)) {
                relevant = true;
            }
        }
    }
    if (relevant) {
        Q_EMIT devicesChanged();
    }
}

}  // namespace lumarc
