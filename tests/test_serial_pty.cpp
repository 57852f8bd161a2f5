// The serial component over a real pseudo-terminal: data byte-exact both ways, back-pressure
// under a flood, the send count while the far end does not read, exclusive open, and the far
// end going away.
#include "common/Failure.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FailureText.h"
#include "support/InputWithin.h"
#include "support/PtyPair.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::PtyPair;
using lumarc::test::row;

namespace {

constexpr int kWaitMs = 5000;

QByteArray everyByteValue() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.append(char(value));
    }
    return bytes;
}

// A component opened on the slave of a fresh pty pair; records event codes.
struct PtyRig {
    PtyPair pty;
    SerialComponent serial;
    QList<int> events;

    PtyRig() : serial(makeSystemSerialDevice(), [this](int) { return pty.slavePath(); }) {
        QObject::connect(&serial, &SerialComponent::OnComm,
                         [this] { events.append(serial.CommEvent()); });
        serial.setRThreshold(0);
        serial.setPortOpen(true);
    }

    QByteArray receive(qsizetype count) { return test::inputWithin(serial, count, kWaitMs); }
};

}  // namespace

class TestSerialPty : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void everyByteValueBothWays() {
        PtyRig rig;
        QVERIFY(rig.serial.PortOpen());
        const QByteArray bytes = everyByteValue();
        rig.serial.setOutput(bytes);
        QCOMPARE(rig.pty.readMaster(int(bytes.size()), kWaitMs), bytes);
        QVERIFY(rig.pty.writeMaster(bytes));
        QCOMPARE(rig.receive(bytes.size()), bytes);
        // Text output too: one byte per character.
        rig.serial.setOutput(QString::fromLatin1(bytes));
        QCOMPARE(rig.pty.readMaster(int(bytes.size()), kWaitMs), bytes);
    }

    void receiveEventsCarryTheData() {
        PtyRig rig;
        rig.serial.setRThreshold(1);
        QByteArray got;
        QObject::connect(&rig.serial, &SerialComponent::OnComm, [&] {
            if (rig.serial.CommEvent() == comEvReceive) {
                got += rig.serial.Input();
            }
        });
        QVERIFY(rig.pty.writeMaster("hello\r\n"));
        QTRY_COMPARE(got, QByteArray("hello\r\n"));
    }

    // A far end writing far more than fits while nobody reads Input: the component stops at
    // its buffer and its read-ahead, the kernel holds the rest, and every byte arrives once
    // Input is read.
    void floodWhileNobodyReadsLosesNothing() {
        PtyRig rig;
        constexpr qsizetype kFlood = 16 * 1024 * 1024;
        QByteArray flood(kFlood, Qt::Uninitialized);
        for (qsizetype i = 0; i < kFlood; ++i) {
            flood[i] = char((i * 31 + (i >> 12)) & 0xFF);
        }
        rig.pty.startBackgroundWrite(flood);
        QTRY_COMPARE(rig.serial.InBufferCount(), kReceiveBufferSize);
        QTRY_COMPARE(rig.serial.readAheadCount(), kReadAheadSize);
        QTest::qWait(100);
        QCOMPARE(rig.serial.InBufferCount(), kReceiveBufferSize);
        QCOMPARE(rig.serial.readAheadCount(), kReadAheadSize);
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < kFlood && clock.elapsed() < 60000) {
            got += rig.serial.Input();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        QCOMPARE(rig.pty.finishBackgroundWrite(), kFlood);
        QCOMPARE(got.size(), kFlood);
        QVERIFY(got == flood);
        QVERIFY(rig.serial.PortOpen());
        QVERIFY(rig.events.isEmpty());
    }

    void sendCountWaitsForTheFarEnd() {
        PtyRig rig;
        // A pty holds some 14 KB; four times that cannot all leave while nobody reads.
        const QByteArray block(64 * 1024, 'q');
        rig.serial.setOutput(block);
        QTest::qWait(50);
        QVERIFY(rig.serial.OutBufferCount() > 0);
        QTest::qWait(50);
        QVERIFY(rig.serial.OutBufferCount() > 0);
        QCOMPARE(rig.pty.readMaster(int(block.size()), kWaitMs), block);
        QTRY_COMPARE(rig.serial.OutBufferCount(), 0);
    }

    void openingAPortInUseNamesTheHolder_data() {
        QTest::addColumn<bool>("otherProcess");
        row("held by this process", false);
        row("held by another process", true);
    }
    void openingAPortInUseNamesTheHolder() {
        QFETCH(bool, otherProcess);
        PtyPair pty;
        SerialComponent first(makeSystemSerialDevice(), [&](int) { return pty.slavePath(); });
        pid_t holder = ::getpid();
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        if (otherProcess) {
            const QByteArray path = pty.slavePath().toLocal8Bit();
            holder = ::fork();
            QVERIFY(holder >= 0);
            if (holder == 0) {
                // The child holds the port as another terminal program would, until killed.
                const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                const char flag = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
                if (::write(ready[1], &flag, 1) != 1) {
                    ::_exit(1);
                }
                for (;;) {
                    ::pause();
                }
            }
            char flag = 0;
            QCOMPARE(::read(ready[0], &flag, 1), ssize_t(1));
            QCOMPARE(flag, 'y');
        } else {
            first.setPortOpen(true);
        }
        ::close(ready[0]);
        ::close(ready[1]);

        SerialComponent second(makeSystemSerialDevice(), [&](int) { return pty.slavePath(); });
        const QString text = failureText([&] { second.setPortOpen(true); });
        if (otherProcess) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        QVERIFY2(text.contains(pty.slavePath()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("in use")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(process %1)").arg(holder)), qPrintable(text));
        QVERIFY(!second.PortOpen());
        // Once the holder lets go, the port opens.
        first.setPortOpen(false);
        second.setPortOpen(true);
        QVERIFY(second.PortOpen());
    }

    // The close gives the tty back as it was found. The exclusive flag lives on the tty, not
    // the descriptor: left set, it would lock every later opener but root out while anything
    // else (a pty's far end) still holds the tty. The settings too: a console left raw at
    // another speed is what the next program (a shell, getty) would get.
    void closingGivesTheTtyBack() {
        PtyPair pty;
        const int probe =
            ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(probe >= 0);
        termios cooked{};
        QCOMPARE(::tcgetattr(probe, &cooked), 0);
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_iflag |= ICRNL;
        QCOMPARE(::cfsetspeed(&cooked, B1200), 0);
        QCOMPARE(::tcsetattr(probe, TCSANOW, &cooked), 0);

        SerialComponent serial(makeSystemSerialDevice(), [&](int) { return pty.slavePath(); });
        serial.setSettings(QStringLiteral("57600,n,8,1"));
        serial.setHandshaking(1);
        serial.setPortOpen(true);
        int exclusive = 0;
        QCOMPARE(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);
        const termios whileOpen = pty.slaveAttributes();
        QVERIFY(!(whileOpen.c_lflag & (ICANON | ECHO)));
        QCOMPARE(::cfgetospeed(&whileOpen), speed_t(B57600));

        serial.setPortOpen(false);
        QCOMPARE(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        const termios after = pty.slaveAttributes();
        QCOMPARE(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
        QCOMPARE(after.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
        QCOMPARE(after.c_iflag & (ICRNL | IXON | IXOFF), tcflag_t(ICRNL));
        QCOMPARE(::cfgetospeed(&after), speed_t(B1200));
        ::close(probe);
    }

    void missingDeviceIsNamed() {
        SerialComponent serial(makeSystemSerialDevice(),
                               [](int) { return QStringLiteral("/dev/ttyNOSUCH7"); });
        const QString text = failureText([&] { serial.setPortOpen(true); });
        QCOMPARE(text, QStringLiteral("Cannot open /dev/ttyNOSUCH7: no such device (is it plugged "
                                      "in, and is the path right?)."));
        QVERIFY(!serial.PortOpen());
    }

    // Everything read before the far end closed is kept: the receive buffer's bytes and those
    // read ahead of it, which follow as Input makes room.
    void farEndClosingClosesThePort_data() {
        QTest::addColumn<int>("sent");
        row("while reading", 10);
        row("while reading is held back by a full buffer", 3000);
    }
    void farEndClosingClosesThePort() {
        QFETCH(int, sent);
        PtyRig rig;
        QByteArray bytes(sent, Qt::Uninitialized);
        for (int i = 0; i < sent; ++i) {
            bytes[i] = char('a' + i % 26);
        }
        QVERIFY(rig.pty.writeMaster(bytes));
        const int kept = std::min(sent, kReceiveBufferSize);
        QTRY_COMPARE(rig.serial.InBufferCount(), kept);
        QTRY_COMPARE(rig.serial.InBufferCount() + rig.serial.readAheadCount(), sent);
        rig.pty.closeMaster();
        QTRY_COMPARE(rig.events, QList<int>{comEventDeviceGone});
        QVERIFY(!rig.serial.PortOpen());
        QCOMPARE(rig.serial.Input(), bytes.left(kept));
        QCOMPARE(rig.receive(sent - kept), bytes.mid(kept));
        QTest::qWait(150);
        QCOMPARE(rig.events.size(), 1);
    }

    void settingsChangeWhileOpen() {
        PtyRig rig;
        rig.serial.setSettings(QStringLiteral("9600,n,8,2"));
        rig.serial.setHandshaking(3);
        // A speed outside the standard table takes the other path to the driver.
        rig.serial.setSettings(QStringLiteral("250000,n,8,1"));
        rig.serial.setSettings(QStringLiteral("115200,n,8,1"));
        rig.serial.setHandshaking(0);
        QCOMPARE(rig.serial.Settings(), QStringLiteral("115200,n,8,1"));
        // Still 8-bit clean afterwards.
        const QByteArray bytes = everyByteValue();
        QVERIFY(rig.pty.writeMaster(bytes));
        QCOMPARE(rig.receive(bytes.size()), bytes);
    }

    // A pseudo-terminal runs at 8 data bits without parity whatever it is asked: 7 data bits
    // with even parity is refused with the setting named, and the line keeps what it had.
    void framingTheDeviceCannotTakeIsRefused() {
        PtyRig rig;
        bool refused = false;
        QString text;
        try {
            rig.serial.setSettings(QStringLiteral("9600,e,7,1"));
        } catch (const Failure& failure) {
            refused = true;
            text = failure.text();
        }
        termios now{};
        const int fd = ::open(QFile::encodeName(rig.pty.slavePath()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::tcgetattr(fd, &now), 0);
        ::close(fd);
        if (!refused) {
            // A kernel whose ptys keep the framing took it.
            QCOMPARE(now.c_cflag & (CSIZE | PARENB), tcflag_t(CS7 | PARENB));
            return;
        }
        QCOMPARE(text, QStringLiteral("Cannot configure %1: this device does not support 7 data "
                                      "bits with even parity.")
                           .arg(rig.pty.slavePath()));
        QCOMPARE(rig.serial.Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(now.c_cflag & CSIZE, tcflag_t(CS8));
        const QByteArray bytes = everyByteValue();
        QVERIFY(rig.pty.writeMaster(bytes));
        QCOMPARE(rig.receive(bytes.size()), bytes);
    }
};

QTEST_GUILESS_MAIN(TestSerialPty)
#include "test_serial_pty.moc"
