// Hot-plug news: the system's watcher (inotify here, where no udev runs) hears a device link
// come and go without polling, and the Properties dialog's device list follows devices
// arriving and leaving while it is open.
#include "common/SettingsStore.h"
#include "config/PropertySettings.h"
#include "config/frmProperties.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "serial/hotplug/HotplugWatcher.h"
#include "support/FakeHotplugSource.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/FindControl.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QComboBox>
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

    explicit ReconnectParts(const QString& path) {
        auto owned = std::make_unique<test::FakeSerialDevice>();
        device = owned.get();
        serial = std::make_unique<SerialComponent>(std::move(owned), [path](int) { return path; });
        events = std::make_unique<CommEventHandler>(host, *serial);
        QObject::connect(serial.get(), &SerialComponent::OnComm, events.get(),
                         &CommEventHandler::OnComm);
        reconnect = std::make_unique<AutoReconnect>(host, *serial, source);
        events->setDeviceGoneHandler([this] { return reconnect->deviceGone(); });
        serial->setPortOpen(true);
    }
};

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
