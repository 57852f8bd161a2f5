// The built-in virtual modem behind the serial component, as the program opens it.
#include "config/PropertySettings.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeSerialDevice.h"
#include "support/TestSettings.h"
#include "vmodem/VirtualModemDevice.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumarc;

namespace {

const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kConnect = "\r\nCONNECT 9600\r\n";
const QByteArray kBanner = kVirtualModemBanner.toLatin1() + "\r\n";
const QByteArray kDial = "ATDT5551234\r\n";

// A component on a device, with everything it receives collected as the program's handler
// would read it, and the events it raised.
struct Port {
    explicit Port(std::unique_ptr<SerialDevice> device)
        : serial(std::move(device), [](int) { return kVirtualModemPath; }) {
        QObject::connect(&serial, &SerialComponent::OnComm, &serial, [this] {
            events.append(serial.CommEvent());
            if (serial.CommEvent() == comEvReceive) {
                received += serial.Input();
            }
        });
        serial.setSettings(QStringLiteral("9600,n,8,1"));
    }
    // Sends and waits until what came back ends with `until`; returns it and forgets it.
    QByteArray exchange(const QByteArray& bytes, const QByteArray& until) {
        serial.setOutput(bytes);
        // On a timeout the partial answer is returned, and the comparison shows what came.
        static_cast<void>(QTest::qWaitFor([&] { return received.endsWith(until); }, 5000));
        return std::exchange(received, {});
    }
    SerialComponent serial;
    QByteArray received;
    QList<int> events;
};

}  // namespace

class TestVirtualModemDevice : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void systemDeviceOpensTheModemForItsPath() {
        Port port(makeSystemSerialDevice());
        port.serial.setPortOpen(true);
        QCOMPARE(port.serial.devicePath(), kVirtualModemPath);

        port.serial.setOutput(QByteArrayLiteral("AT\r"));
        // Like a tty's bytes, the answer comes on a later turn of the event loop.
        QCOMPARE(port.serial.InBufferCount(), 0);
        QVERIFY(port.received.isEmpty());
        QTRY_COMPARE(port.received, "AT\r" + kOk);
        port.received.clear();

        QVERIFY(!port.serial.CDHolding());
        QCOMPARE(port.exchange(kDial, kBanner), "ATDT5551234\r" + kConnect + kBanner);
        QTRY_VERIFY(port.events.contains(comEvCD));
        QVERIFY(port.serial.CDHolding());
        QVERIFY(port.serial.CTSHolding());
        QVERIFY(port.serial.DSRHolding());
        QCOMPARE(port.serial.OutBufferCount(), 0);
        QCOMPARE(port.exchange("hello\r", "You said: hello\r\n"),
                 QByteArray("hello\r\nYou said: hello\r\n"));
    }

    // The program's hang-up: "ATH" without a line end, a DTR pulse, the port closed. The modem
    // must come back in command mode with nothing of the old call left over.
    void programHangUpLeavesAFreshModem() {
        Port port(makeSystemSerialDevice());
        port.serial.setPortOpen(true);
        QCOMPARE(port.exchange(kDial, kBanner), "ATDT5551234\r" + kConnect + kBanner);
        port.serial.setOutput(QByteArrayLiteral("ATH"));
        port.serial.setDTREnable(true);
        port.serial.setDTREnable(false);
        port.serial.setDTREnable(true);
        QVERIFY(!port.serial.CDHolding());
        port.serial.setPortOpen(false);
        port.received.clear();

        port.serial.setPortOpen(true);
        QCOMPARE(port.exchange("AT\r", kOk), "AT\r" + kOk);
    }

    void dtrDropEndsTheCall() {
        Port port(makeSystemSerialDevice());
        port.serial.setPortOpen(true);
        port.exchange(kDial, kBanner);
        port.serial.setDTREnable(false);
        QVERIFY(!port.serial.CDHolding());
        QCOMPARE(port.exchange("AT\r", kOk), "AT\r" + kOk);
    }

    void closingEndsTheCallAndDropsUnreadAnswers() {
        Port port(makeSystemSerialDevice());
        port.serial.setPortOpen(true);
        port.exchange(kDial, kBanner);
        port.serial.setOutput(QByteArrayLiteral("unread\r"));
        port.serial.setPortOpen(false);
        port.serial.setPortOpen(true);
        QTest::qWait(20);
        QVERIFY(port.received.isEmpty());
        QVERIFY(!port.serial.CDHolding());
        QCOMPARE(port.exchange("AT\r", kOk), "AT\r" + kOk);
    }

    void delayedConnectArrivesByItself() {
        VirtualModemOptions options;
        options.connectDelayMs = 30;
        Port port(std::make_unique<VirtualModemDevice>(options));
        port.serial.setPortOpen(true);
        port.serial.setOutput(kDial);
        QTRY_COMPARE(port.received, "ATDT5551234\r" + kConnect + kBanner);
        QVERIFY(port.serial.CDHolding());
    }

    void deviceChooserOffersTheModem() {
        const QList<DeviceChoice> choices = deviceChoices({});
        const QString label = QStringLiteral("Virtual modem (built in)");
        QCOMPARE(devicePathOfChoice(label, choices), kVirtualModemPath);
        checkDeviceChoice(kVirtualModemPath, 1);  // throws if refused
    }

    void otherPathsGoToTheOtherDevice() {
        auto fake = std::make_unique<test::FakeSerialDevice>();
        test::FakeSerialDevice& far = *fake;
        QString path = QStringLiteral("/dev/ttyS9");
        SerialComponent serial(withVirtualModem(std::move(fake)), [&](int) { return path; });
        serial.setPortOpen(true);
        QCOMPARE(far.openedPath(), path);
        serial.setOutput(QByteArrayLiteral("AT\r"));
        QCOMPARE(far.written(), QByteArray("AT\r"));
        far.feed("OK from the far end");
        QByteArray got;
        QTRY_COMPARE(got += serial.Input(), QByteArray("OK from the far end"));
        serial.setPortOpen(false);

        path = kVirtualModemPath;
        serial.setPortOpen(true);
        QVERIFY(!far.isOpen());
        serial.setOutput(QByteArrayLiteral("AT\r"));
        got.clear();
        QTRY_COMPARE(got += serial.Input(), "AT\r" + kOk);
        QCOMPARE(far.written(), QByteArray("AT\r"));
    }
};

QTEST_GUILESS_MAIN(TestVirtualModemDevice)
#include "test_vmodem_device.moc"
