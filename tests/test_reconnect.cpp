// Unplug and replug through the real window: a pty behind a link (as /dev/serial/by-id names
// are), whose far end closes, and a new pty that takes the same link. The system's hot-plug
// watcher sees the link change; the window waits, reopens with everything as before and loses
// nothing. Also the waiting state's own rules (typing, Port Open, Exit), reconnecting off, and
// the one-message and lamp-click rules around a vanished device.
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeSerialDevice.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/RecordingSerialDevice.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

using namespace lumarc;
using lumarc::test::row;
using test::fileContents;

namespace {

constexpr int kWaitMs = 5000;
// Long enough for a wrong reopen or a second prompt to show up if one were coming.
constexpr int kQuietMs = 300;

// A far end behind a link: unplug() closes it, plugBack() makes a new pty and points the link
// at it (removed and made again, as udev does with a by-id name).
struct LinkedFarEnd {
    QString link;
    std::unique_ptr<test::PtyPair> far = std::make_unique<test::PtyPair>();

    explicit LinkedFarEnd(const QString& linkPath) : link(linkPath) {
        QVERIFY(QFile::link(far->slavePath(), link));
    }
    void unplug() {
        QFile::remove(link);
        far->closeMaster();
    }
    void plugBack() {
        far = std::make_unique<test::PtyPair>();
        QFile::remove(link);
        QVERIFY(QFile::link(far->slavePath(), link));
    }
    // The new pty's line settings, as the component set them.
    termios attributes() const { return far->slaveAttributes(); }
};

// The window on the system's device (recorded) for COM1 = the link, capture log open, port
// open with non-default settings, flow control and DTR off.
struct ReconnectRig {
    QString logPath;
    LinkedFarEnd end;
    test::LiveWindow live;
    test::RecordingSerialDevice* device = nullptr;

    ReconnectRig(const QTemporaryDir& dir, bool reconnect = true)
        : logPath(dir.filePath(QStringLiteral("session.log"))),
          end(dir.filePath(QStringLiteral("usb-Maker_Board_1234-if00"))) {
        PortMap::setStoredDevice(1, end.link);
        auto owned = std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice(), true);
        device = owned.get();
        live.start(std::move(owned));
        if (!reconnect) {
            live.choose(QStringLiteral("mnuReconnect"));
        }
        SerialComponent& serial = live.window->Serial1();
        serial.setSettings(QStringLiteral("9600,n,8,1"));
        serial.setHandshaking(1);
        live.choose(QStringLiteral("mnuDTREnable"));
        live.prompts.expectShowOpen(logPath);
        live.choose(QStringLiteral("mnuOpenLog"));
        live.choose(QStringLiteral("mnuOpen"));
    }
    SerialComponent& serial() const { return live.window->Serial1(); }
    QTimer* clock() const { return live.find<QTimer>(QStringLiteral("Timer1")); }
    // Text from the far end, shown and logged.
    void receive(const QByteArray& text) {
        QVERIFY(end.far->writeMaster(text));
        QTRY_VERIFY_WITH_TIMEOUT(live.screen().contains(QString::fromLatin1(text)), kWaitMs);
    }
    void waitForWaiting() {
        QTRY_COMPARE_WITH_TIMEOUT(live.visibleLamp(), QStringLiteral("imgWaiting"), kWaitMs);
    }
};

void verifyClosed(const test::LiveWindow& live) {
    QVERIFY(!live.window->Serial1().PortOpen());
    QVERIFY(!live.window->reconnect().waiting());
    QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
    QVERIFY(!live.checked(QStringLiteral("mnuOpen")));
    QCOMPARE(live.panel(kPanelSettings), kSettingsPrefix);
}

void clickOn(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Runs Properties with the text of one of its boxes changed, then OK.
void choosePropertiesWith(test::LiveWindow& live, const QString& box, const QString& text) {
    QTimer::singleShot(0, [box, text] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog != nullptr);
        dialog->findChild<QComboBox*>(box)->setEditText(text);
        dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    });
    live.choose(QStringLiteral("mnuProperties"));
}

}  // namespace

class TestReconnect : public QObject {
    Q_OBJECT
  private:
    test::SettingsPerTest settings_;

  private Q_SLOTS:
    void init() { settings_.begin(); }
    void cleanup() { settings_.end(); }

    // The whole round: waiting shows amber and keeps everything; the return reopens the same
    // link with the same settings, flow control and DTR; typing reaches the new far end.
    void unplugWaitAndReturn() {
        ReconnectRig rig(settings_.dir());
        QVERIFY(rig.serial().PortOpen());
        rig.receive("before the reset\r\n");
        const QString screenBefore = rig.live.screen();
        // What the views mark in their scrollback: the wait, with the path, then the return.
        QStringList told;
        AutoReconnect& reconnect = rig.live.window->reconnect();
        connect(&reconnect, &AutoReconnect::waitingBegan, this,
                [&](const QString& path) { told << QStringLiteral("waiting ") + path; });
        connect(&reconnect, &AutoReconnect::reconnected, this,
                [&] { told << QStringLiteral("back"); });

        rig.end.unplug();
        rig.waitForWaiting();
        QVERIFY(rig.live.window->reconnect().waiting());
        QCOMPARE(told, QStringList{QStringLiteral("waiting ") + rig.end.link});
        QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix + waitingText(rig.end.link));
        // The panel may be too narrow for the path; the amber lamp's tip names it whole.
        QVERIFY(rig.live.window->findChild<QLabel*>(QStringLiteral("imgWaiting"))
                    ->toolTip()
                    .startsWith(waitingText(rig.end.link)));
        QCOMPARE(rig.live.panel(kPanelSettings), QStringLiteral("Settings: 9600,n,8,1"));
        QVERIFY(!rig.clock()->isActive());
        QVERIFY(!rig.live.checked(QStringLiteral("mnuOpen")));
        QVERIFY(rig.live.window->logOpen());
        // The wait leaves its mark in the view, on a line of its own, and nothing else.
        const QString screenWaiting = rig.live.screen();
        QVERIFY2(screenWaiting.startsWith(screenBefore), qPrintable(screenWaiting));
        QVERIFY2(screenWaiting.mid(screenBefore.size())
                     .contains(QStringLiteral("waiting for ") + rig.end.link),
                 qPrintable(screenWaiting));
        QCOMPARE(rig.live.prompts.shown().size(), 1);  // the log's file dialog only

        // Typed while waiting: refused, said so, nothing shown or queued.
        rig.live.type(QStringLiteral("lost"));
        QCOMPARE(rig.live.panel(kPanelStatus),
                 kStatusPrefix + notSentWhileWaitingText(rig.end.link));
        QCOMPARE(rig.live.screen(), screenWaiting);

        rig.end.plugBack();
        QTRY_COMPARE_WITH_TIMEOUT(rig.live.visibleLamp(), QStringLiteral("imgConnected"), kWaitMs);
        QVERIFY(rig.serial().PortOpen());
        QCOMPARE(told,
                 (QStringList{QStringLiteral("waiting ") + rig.end.link, QStringLiteral("back")}));
        QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix + kReconnected);
        QVERIFY(rig.clock()->isActive());
        QVERIFY(rig.live.checked(QStringLiteral("mnuOpen")));
        QCOMPARE(rig.live.panel(kPanelSettings), QStringLiteral("Settings: 9600,n,8,1"));

        QCOMPARE(rig.device->opens().size(), 2);
        const test::OpenCall& first = rig.device->opens().front();
        const test::OpenCall& again = rig.device->opens().back();
        QCOMPARE(again.path, rig.end.link);
        QCOMPARE(again.settings, first.settings);
        QCOMPARE(again.handshaking, Handshaking::XonXoff);
        QVERIFY(!again.dtr);
        QVERIFY(again.rts);
        const termios line = rig.end.attributes();
        QCOMPARE(cfgetospeed(&line), speed_t(B9600));
        QVERIFY(line.c_iflag & IXON);
        QVERIFY(line.c_iflag & IXOFF);

        rig.live.type(QStringLiteral("after"));
        QCOMPARE(rig.end.far->readMaster(5, kWaitMs), QByteArray("after"));
        rig.receive("second session\r\n");
        QVERIFY(rig.live.screen().startsWith(screenBefore));
        QCOMPARE(fileContents(rig.logPath), QByteArray("before the reset\r\nsecond session\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.live.panel(kPanelStatus), kStatusPrefix, kWaitMs);
        QVERIFY(rig.live.prompts.done());
    }

    // Reconnecting off: the message of old, after the window shows the closed port; nothing
    // reopens when the device returns.
    void reconnectOffGivesTheMessage() {
        ReconnectRig rig(settings_.dir(), false);
        QVERIFY(!rig.live.checked(QStringLiteral("mnuReconnect")));
        int waits = 0;
        connect(&rig.live.window->reconnect(), &AutoReconnect::waitingBegan, this,
                [&] { ++waits; });
        rig.live.prompts.expectMsgBox(
            deviceGoneText(rig.end.link), kAnswerOk, kMbOk | kMbExclamation, [&] {
                verifyClosed(rig.live);
                QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix + kDeviceGoneStatus);
            });
        rig.end.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(rig.live.prompts.done(), kWaitMs);
        QCOMPARE(rig.live.prompts.shown().back().title, kDeviceGoneTitle);
        rig.end.plugBack();
        QTest::qWait(kQuietMs);
        verifyClosed(rig.live);
        QCOMPARE(rig.device->opens().size(), 1);
        QCOMPARE(waits, 0);
        // The choice is kept for the next run.
        QCOMPARE(openSettingsStore()->value(QStringLiteral("Reconnect/Automatic")).toString(),
                 QStringLiteral("False"));
    }

    // A pseudo-terminal opened by its own name is not waited for: once its far end closed,
    // its number is the kernel's to give to the next program that asks (another terminal
    // window, another program's test), and taking that one would lock it. With reconnecting
    // on it is an unplug as with it off: the port closes with the device-gone message, and
    // the next pty of that number is left alone.
    void aVanishedPseudoTerminalIsNotWaitedFor() {
        auto far = std::make_unique<test::PtyPair>();
        const QString path = far->slavePath();
        PortMap::setStoredDevice(1, path);
        test::LiveWindow live;
        live.start();
        QVERIFY(live.checked(QStringLiteral("mnuReconnect")));
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(live.window->Serial1().PortOpen());
        live.prompts.expectMsgBox(deviceGoneText(path), kAnswerOk, kMbOk | kMbExclamation,
                                  [&] { verifyClosed(live); });
        far->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);
        QCOMPARE(live.prompts.shown().back().title, kDeviceGoneTitle);
        // Whatever pty the kernel makes next (often the very number) is not opened.
        far = std::make_unique<test::PtyPair>();
        QTest::qWait(kQuietMs);
        verifyClosed(live);
        const int probe =
            ::open(QFile::encodeName(far->slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(probe >= 0);
        int exclusive = -1;
        QCOMPARE(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        ::close(probe);
    }

    // Port Open while waiting, by the menu or by the lamp, ends the wait: the closed state, and
    // the device's return opens nothing.
    void portOpenWhileWaitingCancels_data() {
        QTest::addColumn<bool>("byLamp");
        row("menu", false);
        row("lamp", true);
    }
    void portOpenWhileWaitingCancels() {
        QFETCH(bool, byLamp);
        ReconnectRig rig(settings_.dir());
        rig.end.unplug();
        rig.waitForWaiting();
        if (byLamp) {
            clickOn(rig.live.find<QWidget>(QStringLiteral("imgWaiting")));
        } else {
            rig.live.choose(QStringLiteral("mnuOpen"));
        }
        verifyClosed(rig.live);
        QCOMPARE(rig.live.panel(kPanelStatus), kStatusPrefix);
        rig.end.plugBack();
        QTest::qWait(kQuietMs);
        verifyClosed(rig.live);
        QCOMPARE(rig.device->opens().size(), 1);
    }

    // Properties names another device for the port while waiting: the old one is no longer
    // awaited, and its return opens nothing.
    void anotherDeviceChosenWhileWaitingEndsTheWait() {
        ReconnectRig rig(settings_.dir());
        rig.end.unplug();
        rig.waitForWaiting();
        choosePropertiesWith(rig.live, QStringLiteral("cboDevice"), QStringLiteral("/dev/ttyS9"));
        QCOMPARE(PortMap::storedDevice(1), QStringLiteral("/dev/ttyS9"));
        verifyClosed(rig.live);
        rig.end.plugBack();
        QTest::qWait(kQuietMs);
        verifyClosed(rig.live);
        QCOMPARE(rig.device->opens().size(), 1);
    }

    // New settings chosen while waiting: the panel shows them at once, and the return opens
    // with them.
    void newSettingsChosenWhileWaitingShowAndHold() {
        ReconnectRig rig(settings_.dir());
        rig.end.unplug();
        rig.waitForWaiting();
        choosePropertiesWith(rig.live, QStringLiteral("cboSpeed"), QStringLiteral("115200"));
        QVERIFY(rig.live.window->reconnect().waiting());
        QCOMPARE(rig.live.visibleLamp(), QStringLiteral("imgWaiting"));
        QCOMPARE(rig.live.panel(kPanelSettings), QStringLiteral("Settings: 115200,n,8,1"));
        rig.end.plugBack();
        QTRY_COMPARE_WITH_TIMEOUT(rig.live.visibleLamp(), QStringLiteral("imgConnected"), kWaitMs);
        QCOMPARE(rig.live.panel(kPanelSettings), QStringLiteral("Settings: 115200,n,8,1"));
        const termios line = rig.end.attributes();
        QCOMPARE(cfgetospeed(&line), speed_t(B115200));
    }

    // Exit while waiting ends the program at once: nothing to drain, nothing asked.
    void exitWhileWaiting() {
        ReconnectRig rig(settings_.dir());
        rig.end.unplug();
        rig.waitForWaiting();
        rig.live.choose(QStringLiteral("mnuFileExit"));
        QCOMPARE(rig.live.programEnds, 1);
        QVERIFY(!rig.live.window->logOpen());
        QVERIFY(rig.live.prompts.done());
    }

    // The user closes the port (Hang Up, Exit) and the device vanishes on the way, while the
    // closing command's output drains or before it is even written: the port stays closed, the
    // message of a device gone says why, and the device's return opens nothing.
    void deviceGoneWhileTheUserClosesIsNotAwaited_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("goneBefore");
        row("hang up, gone while ATH drains", "mnuHangUp", false);
        row("hang up, gone before ATH is written", "mnuHangUp", true);
        row("exit, gone while the output drains", "mnuFileExit", false);
    }
    void deviceGoneWhileTheUserClosesIsNotAwaited() {
        QFETCH(QString, command);
        QFETCH(bool, goneBefore);
        const QString path = settings_.dir().filePath(QStringLiteral("ttyFAKE"));
        const auto plug = [&path] {
            QFile node(path);
            QVERIFY(node.open(QIODevice::WriteOnly));
        };
        plug();
        PortMap::setStoredDevice(1, path);
        test::LiveWindow live;
        auto owned = std::make_unique<test::FakeSerialDevice>();
        test::FakeSerialDevice* device = owned.get();
        live.start(std::move(owned));
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(live.window->Serial1().PortOpen());
        // Held, so the command waits for its output to leave.
        device->setOutputHeld(true);
        live.type(QStringLiteral("x"));
        live.prompts.expectMsgBox(deviceGoneText(path), kAnswerOk, kMbOk | kMbExclamation);
        if (goneBefore) {
            device->vanish();
        } else {
            QTimer::singleShot(kQuietMs / 3, device, [device] { device->vanish(); });
        }
        live.choose(command);
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);
        verifyClosed(live);

        QFile::remove(path);
        plug();
        QTest::qWait(kQuietMs);
        verifyClosed(live);
        QCOMPARE(device->openCount(), 1);
        QCOMPARE(live.programEnds, command == QLatin1String("mnuFileExit") ? 1 : 0);
    }

    // The user types before the line poll has noticed the vanished device: the write finds it
    // gone, and the user reads one message for the one fault.
    void typingIntoAVanishedDeviceGivesOneMessage() {
        ReconnectRig rig(settings_.dir(), false);
        rig.live.prompts.expectMsgBox(deviceGoneText(rig.end.link), kAnswerOk);
        rig.end.unplug();
        rig.live.type(QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.live.prompts.done(), kWaitMs);
        QTest::qWait(kQuietMs);
        QCOMPARE(rig.live.prompts.messageBoxesShown(), 1);
        verifyClosed(rig.live);
    }

    // A click is a press and a release on the lamp: a double click opens once (a second
    // toggle would pulse DTR), a release whose press began elsewhere does nothing.
    void lampClicks_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("opens");
        QTest::addColumn<bool>("open");
        row("click", "click", 1, true);
        row("double click", "double", 1, true);
        row("release only", "release", 0, false);
        row("right click", "right", 0, false);
    }
    void lampClicks() {
        QFETCH(QString, gesture);
        QFETCH(int, opens);
        QFETCH(bool, open);
        test::LiveWindow live;
        auto owned = std::make_unique<test::FakeSerialDevice>();
        test::FakeSerialDevice* device = owned.get();
        PortMap::setStoredDevice(1, QStringLiteral("/dev/fake"));
        live.start(std::move(owned));
        QWidget* lamp = live.find<QWidget>(QStringLiteral("imgNotConnected"));
        const QPoint centre = lamp->rect().center();
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(lamp, Qt::LeftButton, {}, centre);
        } else if (gesture == QLatin1String("double")) {
            // As a window system delivers it: the second press of a pair is a double click,
            // and it lands on whichever lamp now lies on top.
            QTest::mouseClick(lamp, Qt::LeftButton, {}, centre);
            QWidget* top = live.find<QWidget>(live.visibleLamp());
            QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(centre),
                               top->mapToGlobal(QPointF(centre)), Qt::LeftButton, Qt::LeftButton,
                               {});
            QApplication::sendEvent(top, &second);
            QTest::mouseRelease(top, Qt::LeftButton, {}, centre);
        } else if (gesture == QLatin1String("release")) {
            QTest::mouseRelease(lamp, Qt::LeftButton, {}, centre);
        } else {
            QTest::mouseClick(lamp, Qt::RightButton, {}, centre);
        }
        QCOMPARE(device->openCount(), opens);
        QCOMPARE(live.window->Serial1().PortOpen(), open);
        QList<bool> expectedDtr;
        if (open) {
            expectedDtr << true;
        }
        QCOMPARE(device->dtrHistory(), expectedDtr);
    }

    // An idle port is not polled when its device announces its own changes (a pty has no lines;
    // a UART's driver waits for them), and is polled as before when it does not.
    void idlePortIsNotPolled_data() {
        QTest::addColumn<bool>("announcing");
        row("announcing device", true);
        row("device that must be asked", false);
    }
    void idlePortIsNotPolled() {
        QFETCH(bool, announcing);
        test::PtyPair far;
        auto owned =
            std::make_unique<test::RecordingSerialDevice>(makeSystemSerialDevice(), announcing);
        test::RecordingSerialDevice* device = owned.get();
        SerialComponent serial(std::move(owned), [&far](int) { return far.slavePath(); });
        serial.setPortOpen(true);
        QTest::qWait(kQuietMs);
        if (announcing) {
            QCOMPARE(device->presenceChecks(), 0);
        } else {
            QVERIFY(device->presenceChecks() >= kQuietMs / kLinePollIntervalMs / 2);
        }
        // Either way the far end's going is noticed.
        int gone = 0;
        connect(&serial, &SerialComponent::OnComm, this,
                [&] { gone += serial.CommEvent() == comEventDeviceGone; });
        far.closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(gone, 1, kWaitMs);
        QVERIFY(!serial.PortOpen());
    }
};

QTEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
