// The pure rules of protocol transfers (the lrzsz command lines, the ZMODEM start watch, the
// reading of lrzsz's reports, the progress text), the two setup dialogs, and the File menu
// entries as the window offers them.
#include "common/Failure.h"
#include "common/SettingsStore.h"
#include "serial/PosixSerialDevice.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/TestSettings.h"
#include "transfer/protocols/ProtocolCommands.h"
#include "transfer/protocols/ProtocolRules.h"
#include "transfer/protocols/frmProtocolReceive.h"
#include "transfer/protocols/frmProtocolSend.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <limits>

using namespace lumarc;
using namespace lumarc::test;

// Checks the rules behind protocol transfers as plain functions first, then the windows that use
// them. Command lines, progress texts and the two stream watches are driven from tables of input
// and expected result, and the macro here lets such a table hold a Protocol. The dialogs are set
// through their methods and judged by whether OK can be pressed and by the request they give back.
// The last test opens a real port on a pty pair. All of them share one temporary settings store,
// which is emptied before each test.
Q_DECLARE_METATYPE(lumarc::Protocol)

namespace {

// The dialog must contain a button box with an OK button: neither pointer is checked.
bool okOffered(QDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
}

}  // namespace

class TestProtocolRules : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    // Runs once, ahead of the tests, so none of them reads or writes the user's own settings. The
    // folder is a member and so lasts until the last test is over.
    void initTestCase() { useTemporarySettings(settingsDir_); }
    // QTest calls this before each test and each table row. Without it, the auto-start choice
    // saved by one test would be the starting state of the next.
    void init() { openSettingsStore()->clear(); }

    void commandLines_data() {
        QTest::addColumn<bool>("sending");
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, bool sending, Protocol protocol, const char* line) {
            QTest::newRow(name) << sending << protocol << QString(line);
        };
        // Sending with a checksum and with CRC gives the same line, because in XMODEM the receiver
        // chooses the check. The -- ends the options, so a file name that starts with a dash is
        // not read as one.
        row("send XMODEM checksum", true, Protocol::XmodemChecksum, "sx -vv -- /a");
        row("send XMODEM-CRC", true, Protocol::XmodemCrc, "sx -vv -- /a");
        row("send XMODEM-1K", true, Protocol::Xmodem1K, "sx -vv -k -- /a");
        row("send YMODEM", true, Protocol::Ymodem, "sb -vv -k -- /a");
        row("send ZMODEM", true, Protocol::Zmodem, "sz -vv -b -- /a");
        row("receive XMODEM checksum", false, Protocol::XmodemChecksum, "rx -vv -R -- got");
        row("receive XMODEM-CRC", false, Protocol::XmodemCrc, "rx -vv -c -R -- got");
        // Receiving 1K blocks needs no option beyond those for CRC: the first byte of a block
        // tells its length.
        row("receive XMODEM-1K", false, Protocol::Xmodem1K, "rx -vv -c -R -- got");
        // The batch protocols carry their own file names, so the name passed by the test does not
        // appear on this line or the ZMODEM one.
        row("receive YMODEM-batch", false, Protocol::YmodemBatch, "rb -vv -R");
        row("receive ZMODEM", false, Protocol::Zmodem, "rz -vv -R");
    }
    void commandLines() {
        QFETCH(bool, sending);
        QFETCH(Protocol, protocol);
        QFETCH(QString, expected);
        const TransferCommand command = sending ? sendCommand(protocol, {QStringLiteral("/a")})
                                                : receiveCommand(protocol, QStringLiteral("got"));
        QCOMPARE((QStringList{command.program} + command.arguments).join(QLatin1Char(' ')),
                 expected);
    }

    void refusedCommands_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("no files") << "none"
                                  << "No file was chosen to send with ZMODEM.";
        QTest::newRow("YMODEM with two")
            << "two"
            << "YMODEM sends one file at a time, and 2 were chosen: send them one by one, or "
               "choose YMODEM-batch or ZMODEM.";
        QTest::newRow("XMODEM without a name")
            << "noname"
            << "XMODEM-CRC carries no file name: type the name the file is to be "
               "saved under.";
        QTest::newRow("XMODEM name with a folder")
            << "path"
            << "The file name \"../etc/x\" is not valid: it must be a name in the "
               "receive folder, without a folder of its own.";
    }
    void refusedCommands() {
        QFETCH(QString, which);
        QFETCH(QString, message);
        // Stays empty if nothing is thrown, and the comparison at the end then fails, so a command
        // that is wrongly accepted is noticed.
        QString thrown;
        try {
            if (which == "none") {
                sendCommand(Protocol::Zmodem, {});
            } else if (which == "two") {
                sendCommand(Protocol::Ymodem, {QStringLiteral("a"), QStringLiteral("b")});
            } else if (which == "noname") {
                receiveCommand(Protocol::XmodemCrc);
            } else {
                // The name would lead out of the receive folder, so it has to be refused before a
                // program is started with it.
                receiveCommand(Protocol::XmodemCrc, QStringLiteral("../etc/x"));
            }
        } catch (const Failure& failure) {
            thrown = failure.text();
        }
        QCOMPARE(thrown, message);
    }

    void zmodemStartWatch_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("foundInChunk");  // -1: never
        // The 21 bytes are two stars, ZDLE, the letter B, 14 hex digits and three closing bytes.
        // The digits are the type 00, four zero flag bytes and a CRC of zero. The literal is split
        // because B would be read as part of the hex escape.
        const QByteArray header(
            "**\x18"
            "B00000000000000\r\x8a\x11",
            21);
        QTest::newRow("whole header") << QList<QByteArray>{"rz\r" + header} << 0;
        QTest::newRow("split after **") << QList<QByteArray>{"ab**", header.mid(2)} << 1;
        // The sixth chunk, index 5, brings the second digit of the type. The watch reports there
        // and does not wait for the flags and the CRC.
        QTest::newRow("split in every byte")
            << QList<QByteArray>{"*", "*", "\x18", "B", "0", "0"} << 5;
        // The extra star must not make the watch start over: the last two stars still count as the
        // opening.
        QTest::newRow("three stars") << QList<QByteArray>{"***\x18" "B00"} << 0;
        QTest::newRow("receiver's header B01 is not a start")
            << QList<QByteArray>{"**\x18" "B0100000000"} << -1;
        QTest::newRow("no ZDLE") << QList<QByteArray>{"**B00 text"} << -1;
        QTest::newRow("plain text") << QList<QByteArray>{"hello *world* B00"} << -1;
    }
    void zmodemStartWatch() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, foundInChunk);
        ZmodemStartWatch watch;
        int found = -1;
        for (int i = 0; i < chunks.size(); ++i) {
            // feed() stands first in the condition so that each chunk reaches the watch, also
            // after a find. found keeps the first hit.
            if (watch.feed(chunks[i]) && found < 0) {
                found = i;
            }
        }
        QCOMPARE(found, foundInChunk);
    }

    // What sb writes, split into the chunks the relay reads, and whether the end-of-batch
    // header was among it.
    void ymodemSendWatch_data() {
        // Builds a block as sent: the kind byte, the number, its complement, the data padded with
        // NULs or cut to 128 or 1024 bytes, and two check bytes. The check bytes are zeros
        // whatever the data, so the watch cannot be relying on a correct CRC. A small block is 133
        // bytes long, a large one 1029.
        const auto block = [](char kind, int number, const QByteArray& data) {
            const int size = kind == '\x01' ? 128 : 1024;
            return QByteArray(1, kind) + char(number) + char(255 - number) +
                   data.leftJustified(size, '\0', true) + QByteArray(2, '\0');
        };
        // The length 10 covers the name, its NUL and the four digits of the size. The literal is
        // split because \0 followed by 5 would be read as one octal escape.
        const QByteArray header = block('\x01', 0,
                                        QByteArray("f.bin\0"
                                                   "5000",
                                                   10));
        const QByteArray data = block('\x02', 1, QByteArray(1024, 'x'));
        // A block 0 without a name is what ends a batch.
        const QByteArray end = block('\x01', 0, {});
        const QByteArray eot(1, '\x04');
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("endOfBatch");
        QTest::newRow("one file, whole") << QList<QByteArray>{header + data + eot + end} << true;
        QTest::newRow("EOT repeated") << QList<QByteArray>{header + data + eot + eot + end} << true;
        // The 133 bytes are cut into 2, 60 and 71: once between the number and its complement, and
        // once within the data.
        QTest::newRow("split in the empty header")
            << QList<QByteArray>{header + data + eot + end.left(2), end.mid(2, 60), end.mid(62)}
            << true;
        // One check byte is missing, so the header has not been sent in full and the batch does
        // not count as ended.
        QTest::newRow("cut short")
            << QList<QByteArray>{header + data + eot + end.chopped(1)} << false;
        // Here a block 0 does follow an EOT, but it carries a name, so it opens another file.
        QTest::newRow("the next file's header")
            << QList<QByteArray>{header + data + eot + header + data} << false;
        // Block 256 of a file of zeros looks like the empty header, but no EOT came before it.
        QTest::newRow("data block 0 of zeros")
            << QList<QByteArray>{header + data + block('\x01', 0, {})} << false;
        // The watch has to count its way through a block by its length. If it looked for the EOT
        // byte alone, this data would make the zero block behind it look like the end.
        QTest::newRow("EOT inside a block is data")
            << QList<QByteArray>{header + block('\x02', 1, QByteArray(1024, '\x04')) +
                                 block('\x01', 0, {})}
            << false;
        QTest::newRow("no file yet") << QList<QByteArray>{eot} << false;
    }
    void ymodemSendWatch() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, endOfBatch);
        YmodemSendWatch watch;
        for (const QByteArray& chunk : chunks) {
            watch.feed(chunk);
        }
        QCOMPARE(watch.endOfBatchSent(), endOfBatch);
    }

    void lrzszReports() {
        LrzszReport report;
        // The feed stops in the middle of a word. The rest comes with the next call, so the report
        // has to keep the unfinished line.
        report.feed("Sending: f1\n\rBytes Sent:   1024/ 300000   BPS:2150709  ETA 00:00  \rBy");
        QCOMPARE(report.fileName(), QStringLiteral("f1"));
        QCOMPARE(report.fileBytes(), 1024);
        QCOMPARE(report.fileSize(), 300000);
        report.feed("tes Sent:   9216/ 300000   BPS:16938959 ETA 00:00  ");
        // The new count is taken although no line end has followed it yet.
        QCOMPARE(report.fileBytes(), 9216);
        report.feed(
            "\r\nrz waiting to receive.file exists, skipped: g\nRetry 0: Got ZCAN\n"
            "Transfer incomplete\n");
        // The waiting message has no line end of its own and runs straight into the first reason,
        // so it has to be cut off the front. The remaining lines are joined with semicolons.
        QCOMPARE(report.reason(), QStringLiteral("file exists, skipped: g; Retry 0: Got ZCAN; "
                                                 "Transfer incomplete"));
        report.feed("Receiving: two\n");
        QCOMPARE(report.fileName(), QStringLiteral("two"));
        // A new file sets the count back to 0, so the 9216 bytes of the file before it do not
        // carry over.
        QCOMPARE(report.fileBytes(), 0);
        QCOMPARE(report.filesStarted(), 2);
    }

    void progressTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        // With no time passed there is no rate to work out, so both the rate and the time left are
        // missing.
        QTest::newRow("at start") << 0LL << 1000LL << 0LL << "0 of 1 000 bytes";
        // 1037056 bytes are left, which at 11520 a second takes just over 90 seconds. The time is
        // rounded up to 91, shown as 1:31.
        QTest::newRow("rate and time left")
            << 11520LL << 1048576LL << 1000LL
            << "11 520 of 1 048 576 bytes, 11 520 bytes/s, 1:31 left";
        QTest::newRow("size unknown") << 4096LL << -1LL << 2000LL << "4 096 bytes, 2 048 bytes/s";
        // A far end announces any size; the text is made without overflow.
        constexpr qint64 kMost = std::numeric_limits<qint64>::max();
        // The remaining bytes at 1024 a second take 9007199254740991 seconds. That is
        // 150119987579016 minutes and 31 seconds, and the minutes are not turned into hours.
        QTest::newRow("announced 2^63-1")
            << 1024LL << kMost << 1000LL
            << "1 024 of 9 223 372 036 854 775 807 bytes, 1 024 bytes/s, 150119987579016:31 left";
        // The true rate is a thousand times what a qint64 can hold, so it is held at the largest
        // value.
        QTest::newRow("all of 2^63-1 in a millisecond")
            << kMost << kMost << 1LL
            << "9 223 372 036 854 775 807 of 9 223 372 036 854 775 807 bytes, "
               "9 223 372 036 854 775 807 bytes/s, 0:00 left";
        // Once more bytes have come than were announced there is no sensible time left, so that
        // part is dropped while the rate stays.
        QTest::newRow("more than announced")
            << 2000LL << 1000LL << 1000LL << "2 000 of 1 000 bytes, 2 000 bytes/s";
    }
    void progressTexts() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, size);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(transferProgressText(bytes, size, elapsedMs), text);
    }

    void progressWindowTakesAnyValues_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("bar");
        constexpr qint64 kMost = std::numeric_limits<qint64>::max();
        // The bar counts in thousandths. Multiplying these bytes by 1000 before dividing would
        // overflow a qint64.
        QTest::newRow("all of 2^63-1") << kMost << kMost << 1000;
        QTest::newRow("none of 2^63-1") << 0LL << kMost << 0;
        QTest::newRow("half") << 500LL << 1000LL << 500;
        QTest::newRow("beyond the size") << 5000LL << 1000LL << 1000;
        // An empty file counts as complete, which also avoids dividing by its size of zero.
        QTest::newRow("empty file") << 0LL << 0LL << 1000;
    }
    void progressWindowTakesAnyValues() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, size);
        QFETCH(int, bar);
        frmTransferProgress window;
        window.begin(receiveRequest(Protocol::Zmodem, QStringLiteral("/tmp")));
        // The name is the far end's: shown as it is, never as markup.
        window.showProgress({QStringLiteral("<b>bold</b>"), bytes, size, 1000});
        auto* file = window.findChild<QLabel*>(QStringLiteral("lblFile"));
        // With automatic detection a QLabel would render the tags in the name, so the format has
        // to be fixed to plain text.
        QCOMPARE(file->textFormat(), Qt::PlainText);
        QVERIFY(file->text().endsWith(QStringLiteral("<b>bold</b>")));
        QCOMPARE(window.findChild<QProgressBar*>(QStringLiteral("prgTransfer"))->value(), bar);
    }

    void sendDialogOffersOkOnlyForFittingFiles() {
        frmProtocolSend dialog;
        QVERIFY(!okOffered(dialog));
        dialog.setFiles({QStringLiteral("/a"), QStringLiteral("/b")});
        QVERIFY(okOffered(dialog));  // ZMODEM takes a batch
        dialog.setProtocol(Protocol::Xmodem1K);
        // The files are still the two from before. Changing the protocol alone has to check them
        // again, and XMODEM takes one.
        QVERIFY(!okOffered(dialog));
        dialog.setFiles({QStringLiteral("/a")});
        QVERIFY(okOffered(dialog));
        const TransferRequest request = dialog.request();
        QCOMPARE(request.protocol, Protocol::Xmodem1K);
        QCOMPARE(request.files, QStringList{QStringLiteral("/a")});
    }

    void receiveDialogAsksXmodemForAName() {
        frmProtocolReceive dialog;
        dialog.setFolder(QStringLiteral("/tmp"));
        QVERIFY(okOffered(dialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtFileName"));
        // The dialog starts with a protocol that carries file names, so the folder is enough for
        // OK and the name field is off.
        QVERIFY(!name->isEnabled());
        dialog.setProtocol(Protocol::XmodemChecksum);
        QVERIFY(name->isEnabled());
        // Switching to XMODEM turns the name field on, but it is still empty, so OK has to go
        // until a name is there.
        QVERIFY(!okOffered(dialog));
        dialog.setFileName(QStringLiteral("u-boot.bin"));
        dialog.setExisting(ExistingFile::Rename);
        QVERIFY(okOffered(dialog));
        const TransferRequest request = dialog.request();
        QCOMPARE(request.xmodemName, QStringLiteral("u-boot.bin"));
        QCOMPARE(request.folder, QStringLiteral("/tmp"));
        QCOMPARE(request.existing, ExistingFile::Rename);
        dialog.setFolder(QString());
        QVERIFY(!okOffered(dialog));
    }

    // The entries work only with the port open; the auto-start option is on by default and
    // remembered.
    void windowEntriesFollowThePort() {
        // Declared ahead of the window so that it is destroyed after it: the port is closed while
        // the other end of the pair still exists.
        PtyPair pty;
        LiveWindow live;
        const QString slave = pty.slavePath();
        // The last argument gives the device path for a port number. This one returns the pty's
        // slave for any number, so no real serial port is touched.
        live.window =
            std::make_unique<frmTerminal>(std::make_unique<PosixSerialDevice>(), live.prompts,
                                          frmTerminal::Clock{}, [slave](int) { return slave; });
        live.window->setEndProgram([&live] { ++live.programEnds; });
        QVERIFY(!live.enabled(QStringLiteral("mnuSendProtocol")));
        QVERIFY(!live.enabled(QStringLiteral("mnuReceiveProtocol")));
        // Holds only with an empty store, which init() provides.
        QVERIFY(live.checked(QStringLiteral("mnuZmodemAutoStart")));
        live.window->togglePortOpen();
        QVERIFY(live.window->Serial1().PortOpen());
        QVERIFY(live.enabled(QStringLiteral("mnuSendProtocol")));
        QVERIFY(live.enabled(QStringLiteral("mnuReceiveProtocol")));
        live.choose(QStringLiteral("mnuZmodemAutoStart"));
        QVERIFY(!live.window->protocolCommands().autoStart());
        live.window->togglePortOpen();
        QVERIFY(!live.enabled(QStringLiteral("mnuSendProtocol")));
        // The window is destroyed before the store is read, so the value comes from what was saved
        // and not from the live window.
        live.window.reset();
        const std::unique_ptr<QSettings> store = openSettingsStore();
        store->beginGroup(kTransferSection);
        QCOMPARE(store->value(kSavedAutoStart).toBool(), false);
    }
};

QTEST_MAIN(TestProtocolRules)
#include "test_protocol_rules.moc"
