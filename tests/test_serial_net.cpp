// The serial component on a port served by a real ser2net over loopback: the settings reach the
// far tty, every byte value passes both ways, line commands keep the line working, a stopped
// server closes the port with one message, and a plain socket:// port carries the bytes.
#include "receive/AutoReconnect.h"
#include "receive/CommEventHandler.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FailureText.h"
#include "support/InputWithin.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/Ser2Net.h"
#include "support/TestSettings.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::PtyPair;
using lumarc::test::Ser2Net;

namespace {

constexpr int kWaitMs = 10000;

QByteArray everyByteValue(int times = 1) {
    QByteArray bytes;
    for (int round = 0; round < times; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.append(char(value));
        }
    }
    return bytes;
}

// The termios of the far tty as ser2net left it.
termios farTermios(const PtyPair& pty) {
    termios attributes{};
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        ::tcgetattr(fd, &attributes);
        ::close(fd);
    }
    return attributes;
}

speed_t farSpeed(const PtyPair& pty) {
    const termios attributes = farTermios(pty);
    return ::cfgetospeed(&attributes);
}

// A component whose port is served by ser2net on the slave of a fresh pty pair; records the
// events it raises.
struct NetRig {
    PtyPair pty;
    Ser2Net server;
    SerialComponent serial;
    QList<int> events;

    explicit NetRig(Ser2Net::Accepter accepter = Ser2Net::Accepter::Rfc2217)
        : server(pty.slavePath(), accepter),
          serial(makeSystemSerialDevice(), [this](int) { return server.url(); }) {
        QObject::connect(&serial, &SerialComponent::OnComm,
                         [this] { events.append(serial.CommEvent()); });
        serial.setRThreshold(0);
    }

    QByteArray receive(qsizetype count) { return test::inputWithin(serial, count, kWaitMs); }
};

}  // namespace

class TestSerialNet : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void settingsReachTheFarTty_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("handshaking");
        QTest::addColumn<uint>("speed");
        // A pty keeps no data size or parity enable of its own (it is always 8 bits, no parity),
        // but it does keep which parity was asked for.
        QTest::addColumn<uint>("parity");  // PARODD, CMSPAR as set
        QTest::addColumn<bool>("twoStops");
        QTest::addColumn<bool>("rtsCts");
        QTest::addColumn<bool>("xonXoff");
        const auto row = [](const char* settings, int handshaking, speed_t speed, tcflag_t parity,
                            bool twoStops, bool rtsCts, bool xonXoff) {
            QTest::newRow(settings) << QString(settings) << handshaking << uint(speed)
                                    << uint(parity) << twoStops << rtsCts << xonXoff;
        };
        row("9600,n,8,1", kHandshakeNone, B9600, 0, false, false, false);
        row("115200,e,7,2", kHandshakeRts, B115200, 0, true, true, false);
        row("1200,o,8,1", kHandshakeXonXoff, B1200, PARODD, false, false, true);
        row("57600,m,7,1", kHandshakeNone, B57600, PARODD | CMSPAR, false, false, false);
        row("4800,s,6,2", kHandshakeNone, B4800, CMSPAR, true, false, false);
    }

    void settingsReachTheFarTty() {
        QFETCH(QString, settings);
        QFETCH(int, handshaking);
        QFETCH(uint, speed);
        QFETCH(uint, parity);
        QFETCH(bool, twoStops);
        QFETCH(bool, rtsCts);
        QFETCH(bool, xonXoff);
        const auto matches = [&](const termios& t) {
            return ::cfgetospeed(&t) == speed && (t.c_cflag & (PARODD | CMSPAR)) == parity &&
                   bool(t.c_cflag & CSTOPB) == twoStops && bool(t.c_cflag & CRTSCTS) == rtsCts &&
                   bool(t.c_iflag & IXON) == xonXoff;
        };

        // Set before opening: they go with the connection.
        {
            NetRig rig;
            rig.serial.setSettings(settings);
            rig.serial.setHandshaking(handshaking);
            rig.serial.setPortOpen(true);
            QTRY_VERIFY_WITH_TIMEOUT(matches(farTermios(rig.pty)), kWaitMs);
        }
        // Set while open: they follow on the same connection.
        NetRig rig;
        rig.serial.setPortOpen(true);
        QTRY_COMPARE_WITH_TIMEOUT(farSpeed(rig.pty), speed_t(B19200), kWaitMs);
        rig.serial.setSettings(settings);
        rig.serial.setHandshaking(handshaking);
        QTRY_VERIFY_WITH_TIMEOUT(matches(farTermios(rig.pty)), kWaitMs);
        QVERIFY(rig.serial.PortOpen());
        QVERIFY(rig.events.isEmpty());
    }

    void everyByteValueBothWays() {
        NetRig rig;
        rig.serial.setPortOpen(true);
        // Written at once, while the connection is still being made: kept and sent in order.
        const QByteArray out = everyByteValue(64);
        rig.serial.setOutput(out);
        QCOMPARE(rig.pty.readMaster(int(out.size()), kWaitMs), out);

        const QByteArray in = everyByteValue(64);
        QVERIFY(rig.pty.writeMaster(in));
        QCOMPARE(rig.receive(in.size()), in);
        QTRY_COMPARE(rig.serial.OutBufferCount(), 0);
        QVERIFY(rig.events.isEmpty());
    }

    void lineCommandsKeepTheLineWorking() {
        NetRig rig;
        rig.serial.setPortOpen(true);
        rig.serial.setOutput(QByteArray("a"));
        QCOMPARE(rig.pty.readMaster(1, kWaitMs), QByteArray("a"));
        // A pty has no DTR, RTS or break to show; the server takes the requests and the data
        // around them stays whole.
        rig.serial.setDTREnable(false);
        rig.serial.setRTSEnable(false);
        rig.serial.sendBreak(20);
        QTest::qWait(100);
        rig.serial.setDTREnable(true);
        rig.serial.setRTSEnable(true);
        rig.serial.setOutput(
            QByteArray("\xff"
                       "b\xff",
                       3));
        QCOMPARE(rig.pty.readMaster(3, kWaitMs), QByteArray("\xff"
                                                            "b\xff",
                                                            3));
        QTest::qWait(200);
        QVERIFY(rig.serial.PortOpen());
        QVERIFY(rig.events.isEmpty());
    }

    void stoppedServerClosesThePortWithOneMessage() {
        NetRig rig;
        rig.serial.setPortOpen(true);
        rig.serial.setOutput(QByteArray("x"));
        QCOMPARE(rig.pty.readMaster(1, kWaitMs), QByteArray("x"));
        QVERIFY(rig.pty.writeMaster("last words"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.serial.InBufferCount(), 10, kWaitMs);

        rig.server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.serial.PortOpen(), kWaitMs);
        QTest::qWait(300);
        QCOMPARE(rig.events, QList<int>{comEventDeviceGone});
        const QString text = rig.serial.deviceFailure();
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1").arg(rig.server.port())),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("closed the connection")), qPrintable(text));
        // What came before the drop is kept.
        QCOMPARE(rig.serial.Input(), QByteArray("last words"));
    }

    void refusedConnectionNamesHostPortAndCause() {
        const quint16 port = test::freeLoopbackPort();
        SerialComponent serial(makeSystemSerialDevice(), [port](int) {
            return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
        });
        QList<int> events;
        QObject::connect(&serial, &SerialComponent::OnComm,
                         [&] { events.append(serial.CommEvent()); });
        serial.setPortOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(!serial.PortOpen(), kWaitMs);
        QTest::qWait(100);
        QCOMPARE(events, QList<int>{comEventDeviceGone});
        QCOMPARE(serial.deviceFailure(),
                 QStringLiteral("Cannot connect to 127.0.0.1:%1 for rfc2217://127.0.0.1:%1: the "
                                "connection was refused (is the server running there, and is "
                                "the port number right?).")
                     .arg(port));
    }

    void plainSocketCarriesEveryByte() {
        NetRig rig(Ser2Net::Accepter::Tcp);
        rig.serial.setPortOpen(true);
        const QByteArray out = everyByteValue(16);
        rig.serial.setOutput(out);
        QCOMPARE(rig.pty.readMaster(int(out.size()), kWaitMs), out);
        const QByteArray in = everyByteValue(16);
        QVERIFY(rig.pty.writeMaster(in));
        QCOMPARE(rig.receive(in.size()), in);
        // Settings have nowhere to go on a plain socket; the port stays usable.
        rig.serial.setSettings(QStringLiteral("9600,e,7,1"));
        QVERIFY(rig.serial.PortOpen());
        QVERIFY(rig.events.isEmpty());
    }

    // As a user meets it: the URL in the port map, Port Open, typing, the far end answering,
    // a file transmitted, then the server going away: one message, the port shown closed.
    void theWindowUsesANetworkPortAsALocalOne() {
        PtyPair pty;
        Ser2Net server(pty.slavePath());
        PortMap::setStoredDevice(1, server.url());
        test::LiveWindow live;
        live.start();
        live.choose(QStringLiteral("mnuReconnect"));
        QVERIFY(!live.checked(QStringLiteral("mnuReconnect")));
        live.choose(QStringLiteral("mnuOpen"));
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgConnected"));
        live.type(QStringLiteral("AT\r"));
        QCOMPARE(pty.readMaster(3, kWaitMs), QByteArray("AT\r"));
        QVERIFY(pty.writeMaster("OK\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(live.screen().contains(QStringLiteral("OK")), kWaitMs);

        // A transmitted file, every byte value many times over, paced by the network.
        QTemporaryDir files;
        const QString upload = files.filePath(QStringLiteral("every-byte.bin"));
        const QByteArray sent = everyByteValue(256);
        QVERIFY(test::writeFileContents(upload, sent));
        live.prompts.expectShowOpen(upload);
        live.choose(QStringLiteral("mnuSendText"));
        QCOMPARE(pty.readMaster(int(sent.size()), kWaitMs), sent);
        QTRY_VERIFY_WITH_TIMEOUT(live.enabled(QStringLiteral("mnuSendText")), kWaitMs);

        const QString lost =
            QStringLiteral(
                "The connection to 127.0.0.1:%1 for %2 was lost: the server closed "
                "the connection. The port is closed; everything received before is "
                "kept. Open the port again to reconnect.")
                .arg(server.port())
                .arg(server.url());
        live.prompts.expectMsgBox(lost, kAnswerOk);
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
        QCOMPARE(live.panel(kPanelStatus), kStatusPrefix + kDeviceGoneStatus);
        live.choose(QStringLiteral("mnuReconnect"));
        PortMap::setStoredDevice(1, QString());
    }

    // With Reconnect automatically (the default) a dropped connection is waited for instead.
    void aDroppedConnectionIsWaitedFor() {
        PtyPair pty;
        Ser2Net server(pty.slavePath());
        PortMap::setStoredDevice(1, server.url());
        test::LiveWindow live;
        live.start();
        QVERIFY(live.checked(QStringLiteral("mnuReconnect")));
        live.choose(QStringLiteral("mnuOpen"));
        live.type(QStringLiteral("x"));
        QCOMPARE(pty.readMaster(1, kWaitMs), QByteArray("x"));
        server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(live.panel(kPanelStatus),
                                  kStatusPrefix + waitingText(server.url()), kWaitMs);
        // Meanwhile something takes connections on that port but never speaks: the retries
        // connect and get no further, which is not "Reconnected" and not the open lamp.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, server.port()));
        QStringList seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            seen.append(live.panel(kPanelStatus));
            seen.append(live.visibleLamp());
        });
        watch.start(20);
        QTest::qWait(3000);
        watch.stop();
        QVERIFY(!seen.contains(kStatusPrefix + kReconnected));
        QVERIFY(!seen.contains(QStringLiteral("imgConnected")));
        QVERIFY(live.prompts.done());
        QVERIFY(silent.hasPendingConnections());
        silent.close();

        // Back on the same port: the wait ends with the port open and the line working.
        server.restart();
        QTRY_COMPARE_WITH_TIMEOUT(live.visibleLamp(), QStringLiteral("imgConnected"), kWaitMs);
        live.type(QStringLiteral("y"));
        QCOMPARE(pty.readMaster(1, kWaitMs), QByteArray("y"));
        QVERIFY(live.prompts.done());

        // Away again, and Port Open while waiting leaves the port closed.
        server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(live.visibleLamp(), QStringLiteral("imgWaiting"), kWaitMs);
        live.choose(QStringLiteral("mnuOpen"));
        QTRY_COMPARE_WITH_TIMEOUT(live.visibleLamp(), QStringLiteral("imgNotConnected"), kWaitMs);
        QTest::qWait(1500);
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
        QVERIFY(!live.window->Serial1().PortOpen());
        PortMap::setStoredDevice(1, QString());
    }

    void aSlowConnectShowsInTheStatusPanelAndPortOpenCancelsIt() {
        // A server that takes the connection and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        PortMap::setStoredDevice(
            1, QStringLiteral("rfc2217://127.0.0.1:%1?timeout=30").arg(silent.serverPort()));
        test::LiveWindow live;
        live.start();
        live.choose(QStringLiteral("mnuOpen"));
        const QString connecting =
            kStatusPrefix + QStringLiteral("Connecting to 127.0.0.1:%1…").arg(silent.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(live.panel(kPanelStatus), connecting, kWaitMs);
        live.choose(QStringLiteral("mnuOpen"));
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
        QCOMPARE(live.panel(kPanelStatus), kStatusPrefix);
        QTest::qWait(100);
        QVERIFY(live.prompts.done());
        PortMap::setStoredDevice(1, QString());
    }
};

QTEST_MAIN(TestSerialNet)
#include "test_serial_net.moc"
