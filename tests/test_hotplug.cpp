// Hot-plug news: the system's watcher (inotify here, where no udev runs) hears a device link
// come and go without polling, and the Properties dialog's device list follows devices
// arriving and leaving while it is open.
#include "common/SettingsStore.h"
#include "config/PropertySettings.h"
#include "config/frmProperties.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "serial/hotplug/DeviceIdentity.h"
#include "serial/hotplug/HotplugWatcher.h"
#include "support/FakeHotplugSource.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/FindControl.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumarc;
using lumarc::test::row;

namespace {

constexpr int kWaitMs = 1000;
// Long enough for a stray report to arrive if one were coming.
constexpr int kQuietMs = 200;

const FoundPort kBoard{QStringLiteral("/dev/serial/by-id/usb-Acme_Widget_Board_A1-if00"),
                       QStringLiteral("/dev/ttyACM0"), QStringLiteral("Acme Widget Board")};
const FoundPort kAdapter{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9-if00"),
                         QStringLiteral("/dev/ttyUSB1"), QStringLiteral("FTDI FT232R USB UART")};

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

QString labelOf(const FoundPort& port) {
    return deviceChoices({port}).front().label;
}

// The reconnect as the window wires it, over a fake device and a fake hot-plug source: the
// device-gone event goes to the wait first.
struct ReconnectParts {
    test::FakeTerminalHost host;
    test::FakeSerialDevice* device = nullptr;
    std::unique_ptr<SerialComponent> serial;
    std::unique_ptr<CommEventHandler> events;
    test::FakeHotplugSource source;
    std::unique_ptr<AutoReconnect> reconnect;

    explicit ReconnectParts(const QString& path, IdentityReader identities = {}) {
        auto owned = std::make_unique<test::FakeSerialDevice>();
        device = owned.get();
        serial = std::make_unique<SerialComponent>(std::move(owned), [path](int) { return path; });
        events = std::make_unique<CommEventHandler>(host, *serial);
        QObject::connect(serial.get(), &SerialComponent::OnComm, events.get(),
                         &CommEventHandler::OnComm);
        reconnect = std::make_unique<AutoReconnect>(host, *serial, source);
        if (identities) {
            reconnect->setIdentityReader(std::move(identities));
        }
        events->setDeviceGoneHandler([this] { return reconnect->deviceGone(); });
        serial->setPortOpen(true);
    }
};

DeviceIdentity usbDevice(const char* vendor, const char* product, const char* serial,
                         const char* name = "") {
    DeviceIdentity identity;
    identity.kind = DeviceIdentity::Kind::Hardware;
    identity.usbVendor = QLatin1String(vendor);
    identity.usbProduct = QLatin1String(product);
    identity.serial = QLatin1String(serial);
    identity.name = QLatin1String(name);
    identity.place = QStringLiteral("/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0");
    return identity;
}

DeviceIdentity builtIn(const char* place) {
    DeviceIdentity identity;
    identity.kind = DeviceIdentity::Kind::Hardware;
    identity.place = QLatin1String(place);
    return identity;
}

DeviceIdentity link(quint64 inode, qint64 changedNs, bool toPty) {
    DeviceIdentity identity;
    identity.kind = DeviceIdentity::Kind::Link;
    identity.linkInode = inode;
    identity.linkChangedNs = changedNs;
    identity.leadsToPty = toPty;
    return identity;
}

DeviceIdentity ofKind(DeviceIdentity::Kind kind) {
    DeviceIdentity identity;
    identity.kind = kind;
    return identity;
}

// Writes a file of the fake device tree, making its folders.
void writeTreeFile(const QString& path, const QByteArray& text) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text + '\n');
}

// Properties open over a fake device, its port list what `present` holds and its hot-plug
// source announced by hand.
struct OpenProperties {
    test::FakeTerminalHost host;
    SerialComponent serial{std::make_unique<test::FakeSerialDevice>(),
                           [](int) { return QStringLiteral("/dev/fake"); }};
    test::FakeHotplugSource source;
    QList<FoundPort> present{kBoard};
    frmProperties dialog{serial, host, nullptr, &source, [this] { return present; }};
    QComboBox* box = nullptr;

    OpenProperties() {
        dialog.show();
        box = test::findControl<QComboBox>(dialog, QStringLiteral("cboDevice"));
    }
    // The ports change to these and the source says so.
    void plugged(const QList<FoundPort>& ports) {
        present = ports;
        source.announce();
    }
};

}  // namespace

Q_DECLARE_METATYPE(lumarc::DeviceIdentity)

class TestHotplug : public QObject {
    Q_OBJECT
  private:
    test::SettingsPerTest settings_;

  private Q_SLOTS:
    void init() { settings_.begin(); }
    void cleanup() { settings_.end(); }

    // The watched link appearing, being replaced and vanishing is each reported; other files
    // in its folder are not. With a udev monitor too, since udev knows nothing of such links.
    void watcherHearsTheWatchedLink_data() {
        QTest::addColumn<HotplugWatcher::Mechanism>("asked");
        row("automatic", HotplugWatcher::Mechanism::Automatic);
        row("udev monitor", HotplugWatcher::Mechanism::Udev);
    }
    void watcherHearsTheWatchedLink() {
        QFETCH(HotplugWatcher::Mechanism, asked);
        HotplugWatcher watcher(asked);
        if (asked == HotplugWatcher::Mechanism::Automatic && !udevRunning()) {
            QCOMPARE(watcher.mechanism(), HotplugWatcher::Mechanism::Inotify);
        }
        if (asked == HotplugWatcher::Mechanism::Udev &&
            watcher.mechanism() != HotplugWatcher::Mechanism::Udev) {
            QSKIP("no udev monitor can be made here (netlink refused)");
        }
        const QString link = settings_.dir().filePath(QStringLiteral("ttyLINK"));
        watcher.watchPath(link);
        QSignalSpy changes(&watcher, &HotplugSource::devicesChanged);

        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, kWaitMs);
        changes.clear();
        QVERIFY(QFile::remove(link));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, kWaitMs);
        changes.clear();

        QFile other(settings_.dir().filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QTest::qWait(kQuietMs);
        QCOMPARE(changes.count(), 0);

        // Stopped watching: the link's return is no news.
        watcher.watchPath(QString());
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        QTest::qWait(kQuietMs);
        QCOMPARE(changes.count(), 0);
    }

    // While Properties is open: a plugged adapter appears with its maker and product, an
    // unplugged one stays listed as gone, one plugged back is listed as present again, and what
    // the user typed in the box stays.
    void deviceListFollowsThePorts() {
        OpenProperties open;
        QComboBox* box = open.box;
        const QString builtIn = fixedDeviceChoices().front().label;
        QCOMPARE(itemsOf(box), (QStringList{labelOf(kBoard), builtIn}));
        box->setEditText(QStringLiteral("/dev/ttyS4"));

        open.plugged({kBoard, kAdapter});
        QCOMPARE(itemsOf(box), (QStringList{labelOf(kBoard), labelOf(kAdapter), builtIn}));
        QVERIFY(labelOf(kAdapter).contains(QStringLiteral("FTDI FT232R USB UART")));
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyS4"));

        open.plugged({kAdapter});
        QCOMPARE(itemsOf(box), (QStringList{labelOf(kAdapter), builtIn, goneDeviceLabel(kBoard)}));
        QVERIFY(goneDeviceLabel(kBoard).contains(QStringLiteral("gone")));
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyS4"));

        // Picking the gone entry still names its path.
        box->setCurrentIndex(2);
        Q_EMIT box->activated(2);
        QCOMPARE(box->currentText(), kBoard.path);

        open.plugged({kBoard, kAdapter});
        QCOMPARE(itemsOf(box), (QStringList{labelOf(kBoard), labelOf(kAdapter), builtIn}));
    }

    // The note under the device box follows the ports while Properties is open: with no device
    // chosen it names the port found in the number's place (or says there is none); for a
    // chosen device it gives its maker and product, or says it has gone.
    void deviceNoteFollowsThePorts() {
        OpenProperties open;
        QComboBox* box = open.box;
        auto* note = test::findControl<QLabel>(open.dialog, QStringLiteral("lblDeviceHint"));
        const auto firstLine = [note] { return note->text().section(QLatin1Char('\n'), 0, 0); };
        QCOMPARE(box->currentText(), QString());
        QVERIFY2(firstLine().contains(kBoard.path), qPrintable(firstLine()));

        open.plugged({});
        QVERIFY2(firstLine().contains(QStringLiteral("COM1 has no device")),
                 qPrintable(firstLine()));
        open.plugged({kAdapter});
        QVERIFY2(firstLine().contains(kAdapter.path), qPrintable(firstLine()));

        // The board was listed when the dialog opened and has left since.
        box->setEditText(kBoard.path);
        QVERIFY2(firstLine().contains(QStringLiteral("gone")), qPrintable(firstLine()));
        open.plugged({kBoard, kAdapter});
        QVERIFY2(firstLine().contains(kBoard.description) &&
                     firstLine().contains(kBoard.systemPath) && !firstLine().contains("gone"),
                 qPrintable(firstLine()));
        open.plugged({kAdapter});
        QVERIFY2(firstLine().contains(QStringLiteral("gone")) &&
                     firstLine().contains(kBoard.description),
                 qPrintable(firstLine()));
        // Its system name stands for it as well.
        box->setEditText(kAdapter.systemPath);
        QVERIFY2(firstLine().contains(kAdapter.description), qPrintable(firstLine()));
    }

    // A device path in the file system is tried again only when the source reports a change
    // and the path is there: a report while it is missing opens nothing.
    void reconnectFollowsTheSource() {
        const QString path = settings_.dir().filePath(QStringLiteral("ttyFAKE"));
        ReconnectParts parts(path);
        parts.device->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(parts.reconnect->waiting(), kWaitMs);
        QCOMPARE(parts.host.lamp(), Lamp::Waiting);
        QCOMPARE(parts.host.panelText(kPanelStatus), kStatusPrefix + waitingText(path));
        QCOMPARE(parts.source.watched, path);
        QVERIFY(parts.host.scripted.shown().isEmpty());

        parts.source.announce();
        QTest::qWait(kQuietMs);
        QCOMPARE(parts.device->openCount(), 1);

        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        parts.source.announce();
        QTRY_VERIFY_WITH_TIMEOUT(parts.serial->PortOpen(), kWaitMs);
        QCOMPARE(parts.device->openCount(), 2);
        QCOMPARE(parts.device->openedPath(), path);
        QVERIFY(!parts.reconnect->waiting());
        QCOMPARE(parts.source.watched, QString());
        QCOMPARE(parts.host.panelText(kPanelStatus), kStatusPrefix + kReconnected);
    }

    // Whether what appeared at the awaited path is the device that went: a table over what
    // the system says of each.
    void sameDeviceIsTold_data() {
        QTest::addColumn<DeviceIdentity>("was");
        QTest::addColumn<DeviceIdentity>("now");
        QTest::addColumn<bool>("same");
        const DeviceIdentity ftdi = usbDevice("0403", "6001", "A9");
        row("nothing known at the open: the path is all there was",
            ofKind(DeviceIdentity::Kind::Unknown), usbDevice("1a86", "7523", ""), true);
        row("a pseudo-terminal never returns", ofKind(DeviceIdentity::Kind::PseudoTerminal),
            ofKind(DeviceIdentity::Kind::PseudoTerminal), false);
        row("a name made again (by-id)", link(10, 100, false), link(11, 200, false), true);
        row("a socat link made again", link(10, 100, true), link(11, 200, true), true);
        row("the link a vanished pty left, on a reused number", link(10, 100, true),
            link(10, 100, true), false);
        row("the same adapter", ftdi, usbDevice("0403", "6001", "A9"), true);
        row(
            "the same adapter on another USB port", ftdi,
            [] {
                DeviceIdentity moved = usbDevice("0403", "6001", "A9");
                moved.place = QStringLiteral("/sys/devices/pci0000:00/usb1/1-4/1-4:1.0/ttyUSB0");
                return moved;
            }(),
            true);
        row("another adapter of the same kind", ftdi, usbDevice("0403", "6001", "B7"), false);
        row("another kind of adapter", ftdi, usbDevice("1a86", "7523", ""), false);
        row("no longer readable", ftdi, ofKind(DeviceIdentity::Kind::Unknown), false);
        row("a pty where the adapter was", ftdi, ofKind(DeviceIdentity::Kind::PseudoTerminal),
            false);
        row("a built-in port in the same place", builtIn("/sys/devices/pnp0/00:01/tty/ttyS0"),
            builtIn("/sys/devices/pnp0/00:01/tty/ttyS0"), true);
        row("a built-in port elsewhere", builtIn("/sys/devices/pnp0/00:01/tty/ttyS0"),
            builtIn("/sys/devices/platform/serial8250/tty/ttyS0"), false);
        row("a USB adapter where a built-in port was", builtIn("/sys/devices/pnp0/00:01/tty/ttyS0"),
            ftdi, false);
    }
    void sameDeviceIsTold() {
        QFETCH(DeviceIdentity, was);
        QFETCH(DeviceIdentity, now);
        QFETCH(bool, same);
        QCOMPARE(sameDevice(was, now), same);
    }

    // The device tree as the kernel lays it out for a USB adapter: the tty's device is the
    // port, whose interface's parent holds the USB numbers.
    void hardwareIdentityReadsTheDeviceTree() {
        const QString root = settings_.dir().filePath(QStringLiteral("sys"));
        const QString usb = root + QStringLiteral("/devices/pci0000:00/usb1/1-2");
        const QString port = usb + QStringLiteral("/1-2:1.0/ttyUSB0");
        writeTreeFile(root + QStringLiteral("/devices/pci0000:00/usb1/idVendor"), "1d6b");
        writeTreeFile(usb + QStringLiteral("/idVendor"), "0403");
        writeTreeFile(usb + QStringLiteral("/idProduct"), "6001");
        writeTreeFile(usb + QStringLiteral("/serial"), "A9XK3");
        writeTreeFile(usb + QStringLiteral("/manufacturer"), "FTDI");
        writeTreeFile(usb + QStringLiteral("/product"), "FT232R USB UART");
        writeTreeFile(usb + QStringLiteral("/1-2:1.0/bInterfaceNumber"), "00");
        writeTreeFile(port + QStringLiteral("/tty/ttyUSB0/dev"), "188:0");
        QVERIFY(QFile::link(port, port + QStringLiteral("/tty/ttyUSB0/device")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/dev/char")));
        QVERIFY(QFile::link(port + QStringLiteral("/tty/ttyUSB0"),
                            root + QStringLiteral("/dev/char/188:0")));

        const DeviceIdentity found = hardwareIdentity(root, 188, 0);
        QCOMPARE(int(found.kind), int(DeviceIdentity::Kind::Hardware));
        QCOMPARE(found.usbVendor, QStringLiteral("0403"));
        QCOMPARE(found.usbProduct, QStringLiteral("6001"));
        QCOMPARE(found.serial, QStringLiteral("A9XK3"));
        QCOMPARE(identityText(found),
                 QStringLiteral("the USB device 0403:6001 (FTDI FT232R USB UART, serial A9XK3)"));
        QVERIFY(sameDevice(found, hardwareIdentity(root, 188, 0)));
        // A number the tree does not have is not a device anyone can tell.
        QCOMPARE(int(hardwareIdentity(root, 188, 1).kind), int(DeviceIdentity::Kind::Unknown));
    }

    // Another device where the awaited one was is not taken, and the Status panel says what
    // it is; the awaited one coming back is.
    void anotherDeviceAtThePathIsNotTaken() {
        const QString path = settings_.dir().filePath(QStringLiteral("ttyUSB0"));
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        DeviceIdentity there = usbDevice("0403", "6001", "A9", "FTDI FT232R USB UART");
        ReconnectParts parts(path, [&](const QString& asked) {
            return QFileInfo::exists(asked) ? there : DeviceIdentity{};
        });
        QFile::remove(path);
        parts.device->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(parts.reconnect->waiting(), kWaitMs);

        there = usbDevice("1a86", "7523", "", "QinHeng USB Serial");
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        parts.source.announce();
        const QString instead =
            kStatusPrefix + waitingText(path, QStringLiteral("the USB device 1a86:7523 (QinHeng "
                                                             "USB Serial, no serial number) is "
                                                             "there instead, not taken"));
        QTRY_COMPARE_WITH_TIMEOUT(parts.host.panelText(kPanelStatus), instead, kWaitMs);
        QTest::qWait(kQuietMs * 3);
        QCOMPARE(parts.device->openCount(), 1);
        QVERIFY(parts.reconnect->waiting());
        QCOMPARE(parts.host.lamp(), Lamp::Waiting);

        there = usbDevice("0403", "6001", "A9", "FTDI FT232R USB UART");
        parts.source.announce();
        QTRY_VERIFY_WITH_TIMEOUT(parts.serial->PortOpen(), kWaitMs);
        QCOMPARE(parts.device->openCount(), 2);
        QCOMPARE(parts.host.panelText(kPanelStatus), kStatusPrefix + kReconnected);
        QVERIFY(parts.host.scripted.shown().isEmpty());
    }

    // A device outside the file system (a network device) has no hot-plug news: its wait
    // retries the open on a timer, and the drop counts as a vanished device all the same.
    void reconnectRetriesADeviceOutsideTheFileSystem() {
        ReconnectParts parts(QStringLiteral("net:board.local:2001"));
        parts.device->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(parts.reconnect->waiting(), kWaitMs);
        QCOMPARE(parts.source.watched, QString());
        QTRY_VERIFY_WITH_TIMEOUT(parts.serial->PortOpen(), 3 * kWaitMs);
        QCOMPARE(parts.device->openCount(), 2);
        QVERIFY(parts.host.scripted.shown().isEmpty());
    }
};

QTEST_MAIN(TestHotplug)
#include "test_hotplug.moc"
