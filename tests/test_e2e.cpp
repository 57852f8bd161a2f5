// The whole program as a user drives it: the real main window, offscreen, on a real
// pseudo-terminal named through the per-user port map. One session talks to lumarc-vmodem the
// way a user tries Lumarc out (AT, a call, a chat, a log, a file, hang-up, Exit); another plays
// the far end itself, so every byte Lumarc put on the line is checked.
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "serial/PortMap.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "vmodem/VirtualModem.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumarc;
using lumarc::test::row;
using test::fileContents;
using test::writeFileContents;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kUserPauseMs = 500;
const QString kNumber = QStringLiteral("555-1234");

QString modemToolPath() {
    return qEnvironmentVariable("LUMARC_BINARY_DIR") +
           QStringLiteral("/tools/lumarc-vmodem/lumarc-vmodem");
}

// What the window shows with the port closed, as hang-up leaves it.
void verifyNotConnected(const test::LiveWindow& live) {
    QVERIFY(!live.window->Serial1().PortOpen());
    QVERIFY(!live.checked(QStringLiteral("mnuOpen")));
    QVERIFY(!live.enabled(QStringLiteral("mnuHangUp")));
    QVERIFY(!live.enabled(QStringLiteral("mnuSendText")));
    QVERIFY(live.enabled(QStringLiteral("mnuDial")));
    QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
    QCOMPARE(live.panel(kPanelSettings), QStringLiteral("Settings: "));
    QCOMPARE(live.panel(kPanelStatus), QStringLiteral("Status: "));
    QCOMPARE(live.panel(kPanelConnectTime), QString());
}

void verifyConnected(const test::LiveWindow& live, const QString& settings) {
    QVERIFY(live.window->Serial1().PortOpen());
    QVERIFY(live.checked(QStringLiteral("mnuOpen")));
    QVERIFY(live.enabled(QStringLiteral("mnuHangUp")));
    QVERIFY(live.enabled(QStringLiteral("mnuSendText")));
    QCOMPARE(live.visibleLamp(), QStringLiteral("imgConnected"));
    QCOMPARE(live.panel(kPanelSettings), kSettingsPrefix + settings);
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QProcess modem_;

    QString path(const char* name) const { return dir_->filePath(QLatin1String(name)); }

    // lumarc-vmodem on its own pseudo-terminal, reached through a link in the test folder.
    void startModem(const QString& link) {
        QVERIFY2(QFileInfo::exists(modemToolPath()), qPrintable(modemToolPath()));
        modem_.start(modemToolPath(), {QStringLiteral("--link"), link});
        QVERIFY(modem_.waitForStarted(kWaitMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += modem_.readAllStandardOutput()).contains("linked at"),
                                 kWaitMs);
        QVERIFY2(said.startsWith("lumarc-vmodem: device /dev/pts/"), said.constData());
    }

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        test::useTemporarySettings(*dir_);
        openSettingsStore()->clear();
    }
    void cleanup() {
        if (modem_.state() != QProcess::NotRunning) {
            modem_.terminate();
            QVERIFY(modem_.waitForFinished(kWaitMs));
        }
        dir_.reset();
    }

    // A first session with the virtual modem, every step through the window's own controls:
    // the tool on a pseudo-terminal, and the same modem built into the program.
    void sessionWithTheVirtualModem_data() {
        QTest::addColumn<bool>("builtIn");
        row("lumarc-vmodem", false);
        row("built in", true);
    }
    void sessionWithTheVirtualModem() {
        QFETCH(bool, builtIn);
        const QString device = builtIn ? kVirtualModemPath : path("ttyMODEM");
        if (!builtIn) {
            startModem(device);
        }
        PortMap::setStoredDevice(1, device);

        test::LiveWindow live;
        frmTerminal& window = live.start();

        live.choose(QStringLiteral("mnuOpen"));
        verifyConnected(live, QStringLiteral("19200,n,8,1"));
        live.type(QStringLiteral("AT\r"));
        QTRY_COMPARE_WITH_TIMEOUT(live.screen(), QStringLiteral("AT\r\n\r\nOK\r\n"), kWaitMs);

        // A log from here on, named in the file dialog.
        const QString logPath = path("session.log");
        live.prompts.expectShowOpen(logPath);
        live.choose(QStringLiteral("mnuOpenLog"));
        // While the port is open the title also names its device.
        QCOMPARE(window.windowTitle(), QStringLiteral("Lumarc - session.log \u2014 ") + device);
        QVERIFY(live.enabled(QStringLiteral("mnuCloseLog")));
        QVERIFY(!live.enabled(QStringLiteral("mnuOpenLog")));
        const qsizetype loggedFrom = live.screen().size();

        live.prompts.expectInputBox(QStringLiteral("Enter Phone Number:"), kNumber,
                                    QStringLiteral("1-800-"));
        live.choose(QStringLiteral("mnuDial"));
        const QString call = QStringLiteral("ATDT555-1234\r\n\r\nCONNECT 19200\r\n") +
                             kVirtualModemBanner + QStringLiteral("\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(live.screen().endsWith(call), kWaitMs);
        verifyConnected(live, QStringLiteral("19200,n,8,1"));

        const QString chat = QStringLiteral("hello\r\nYou said: hello\r\n");
        live.type(QStringLiteral("hello\r"));
        QTRY_VERIFY_WITH_TIMEOUT(live.screen().endsWith(chat), kWaitMs);

        // A file whose lines end with CR, as typed lines do: the service answers each one.
        const QString upload = path("lines.txt");
        QVERIFY(writeFileContents(upload, "first line\rsecond line\r"));
        live.prompts.expectShowOpen(upload);
        live.choose(QStringLiteral("mnuSendText"));
        const QString answers = QStringLiteral(
            "first line\r\nYou said: first line\r\nsecond line\r\nYou said: second line\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(live.screen().endsWith(answers), kWaitMs);
        QVERIFY(live.enabled(QStringLiteral("mnuSendText")));
        QVERIFY(live.prompts.done());

        live.choose(QStringLiteral("mnuHangUp"));
        verifyNotConnected(live);
        QVERIFY(live.prompts.done());

        // The modem hung up with the line: a new open finds it in command mode. The user takes
        // a moment before opening again (an open at once can race the tool's hang-up).
        QTest::qWait(kUserPauseMs);
        live.choose(QStringLiteral("mnuOpen"));
        const qsizetype beforeAt = live.screen().size();
        live.type(QStringLiteral("AT\r"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            live.screen().mid(beforeAt).endsWith("AT\r\n\r\nOK\r\n"),
            live.screen().mid(beforeAt).toLatin1().toPercentEncoding().constData(), kWaitMs);

        live.choose(QStringLiteral("mnuFileExit"));
        QCOMPARE(live.programEnds, 1);
        QVERIFY(!window.Serial1().PortOpen());
        QCOMPARE(window.windowTitle(), QStringLiteral("Lumarc"));
        QVERIFY(live.prompts.done());

        // The log holds every byte shown since it was opened, and nothing else. The echo of
        // "ATH" may or may not have come back before the line closed.
        const QString logged = QString::fromLatin1(fileContents(logPath));
        QCOMPARE(logged, live.screen().mid(loggedFrom));
        const QString session = call + chat + answers;
        QVERIFY2(logged.startsWith(session), qPrintable(logged));
        static const QRegularExpression rest(QStringLiteral("^(A|AT|ATH)?AT\r\n\r\nOK\r\n$"));
        QVERIFY2(rest.match(logged.mid(session.size())).hasMatch(),
                 qPrintable(logged.mid(session.size())));
    }

    // Lumarc against a far end the test plays: everything Lumarc sent, byte for byte, and
    // everything it received, on screen and in the log.
    void everyByteOnTheLine() {
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        test::LiveWindow live;
        frmTerminal& window = live.start();
        QByteArray sent;
        const auto farReads = [&](const QByteArray& expected) {
            const QByteArray got = far.readMaster(int(expected.size()), kWaitMs);
            sent += got;
            QCOMPARE(got, expected);
        };

        live.choose(QStringLiteral("mnuOpen"));
        live.type(QStringLiteral("AT\r"));
        farReads("AT\r");
        QVERIFY(far.writeMaster("\r\nOK\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(live.screen(), QStringLiteral("\r\nOK\r\n"), kWaitMs);

        const QString logPath = path("far.log");
        live.prompts.expectShowOpen(logPath);
        live.choose(QStringLiteral("mnuOpenLog"));

        // Spaces and dashes go out as typed, with CR LF after the number.
        live.prompts.expectInputBox(QStringLiteral("Enter Phone Number:"),
                                    QStringLiteral("555 0199"));
        live.choose(QStringLiteral("mnuDial"));
        farReads("ATDT555 0199\r\n");

        // Echo is off: what is typed leaves, Backspace as byte 8, and nothing shows locally.
        const QString screenBefore = live.screen();
        live.type(QStringLiteral("hi\b!\r"));
        farReads("hi\b!\r");
        QCOMPARE(live.screen(), screenBefore);

        // The far end's answer: LF CR and lone LF line ends, a backspace, and bytes above 127.
        QByteArray high;
        for (int b = 0x80; b <= 0xFF; ++b) {
            high.append(char(b));
        }
        const QByteArray reply = "CONNECT 9600\n\rab\bc\n" + high + "\r";
        const QByteArray shownReply = "CONNECT 9600\r\nac\r\n" + high + "\r\n";
        QVERIFY(far.writeMaster(reply));
        const QString expectedScreen =
            QStringLiteral("\r\nOK\r\n") + QString::fromLatin1(shownReply);
        QTRY_COMPARE_WITH_TIMEOUT(live.screen(), expectedScreen, kWaitMs);

        // A file of every byte value, longer than two output buffers, goes out exactly.
        QByteArray file(1300, '\0');
        for (int i = 0; i < file.size(); ++i) {
            file[i] = char((i * 7 + i / 256) & 0xFF);
        }
        const QString upload = path("all-bytes.bin");
        QVERIFY(writeFileContents(upload, file));
        live.prompts.expectShowOpen(upload);
        live.choose(QStringLiteral("mnuSendText"));
        farReads(file);

        live.choose(QStringLiteral("mnuHangUp"));
        farReads("ATH");
        verifyNotConnected(live);

        live.choose(QStringLiteral("mnuFileExit"));
        QCOMPARE(live.programEnds, 1);
        QVERIFY(live.prompts.done());

        // Nothing more left the port, and the whole line reads as it should.
        QCOMPARE(far.readMaster(1, 200), QByteArray());
        QCOMPARE(sent, QByteArray("AT\rATDT555 0199\r\nhi\b!\r") + file + "ATH");
        QCOMPARE(fileContents(logPath), shownReply);
        QCOMPARE(window.windowTitle(), QStringLiteral("Lumarc"));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_e2e.moc"
