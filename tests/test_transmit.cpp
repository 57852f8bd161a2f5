// Sending a file out of the port: the choosing of the file, the blocks handed to the component,
// what arrives at the far end, Cancel, and the ways a transmission ends early.
#include "common/Failure.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "support/SimulatedUart.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "transfer/TextFileTransmitter.h"
#include "transfer/frmCancelSend.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace lumarc;
using lumarc::test::FakeSerialDevice;
using lumarc::test::FakeTerminalHost;
using lumarc::test::row;

using Sizes = QList<qint64>;

namespace {

// dialogCancelled compares the shown dialog's flags with this value, so the transmitter must pass
// on the flags it finds in the shared dialog unchanged.
constexpr int kSharedDialogFlags = 0x80004;
const QString kFakeDevice = QStringLiteral("/dev/fake-port");

// Every byte value, with line ends and NULs among them, in an order that shows a lost, doubled
// or shifted byte.
QByteArray patternBytes(qint64 size) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) {
        // 7 is odd, so each run of 256 bytes holds every value once, and i / 256 moves each run on
        // by one: byte 0 is 0, byte 256 is 1, byte 512 is 2. Without that term all runs would be
        // alike and a lost or repeated 512-byte block would not show in the content. The pattern
        // itself repeats after 65536 bytes.
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

QList<qint64> sizesOf(const QList<QByteArray>& writes) {
    QList<qint64> sizes;
    for (const QByteArray& w : writes) {
        sizes << w.size();
    }
    return sizes;
}

// The main window's side of a transmission over a fake device: the host, the shared dialog as
// the open-log procedure leaves it, an open port and the transmitter.
struct FakeRig {
    FakeRig() {
        auto owned = std::make_unique<FakeSerialDevice>();
        // Taken before the move below, since owned is null afterwards. The component owns the
        // device; this pointer only lets a test look at it and steer it.
        device = owned.get();
        serial =
            std::make_unique<SerialComponent>(std::move(owned), [](int) { return kFakeDevice; });
        // The port is open before the transmitter is built, so a test starts from a state in which
        // sending can work.
        serial->setPortOpen(true);
        // missingFileAsksAgain relies on this extension: a name typed without one is looked for
        // with .LOG added.
        openLog.defaultExt = QStringLiteral("LOG");
        openLog.flags = kSharedDialogFlags;
        transmitter = std::make_unique<TextFileTransmitter>(host, *serial, openLog);
        // Connected before a test adds its own handler, and Qt calls slots in the order of
        // connection, so blocks already holds the current block when the test's handler runs.
        QObject::connect(transmitter.get(), &TextFileTransmitter::blockWritten,
                         [this](qint64 bytes) { blocks << bytes; });
    }
    bool pairEnabled() const { return host.isCommandEnabled(kCmdTransmitTextFile); }
    int messageBoxes() const { return host.scripted.messageBoxesShown(); }

    FakeTerminalHost host;
    FileDialog openLog;
    FakeSerialDevice* device = nullptr;
    // Declared before the transmitter and so destroyed after it; the transmitter works on this
    // component and must not outlive it.
    std::unique_ptr<SerialComponent> serial;
    std::unique_ptr<TextFileTransmitter> transmitter;
    // The sizes as the blockWritten signal reports them. Tests hold them against the device's own
    // record of write calls, so a signal without a write, or a write without a signal, shows up.
    Sizes blocks;
};

}  // namespace

// Qt Test calls init and cleanup around each test function, and again for each data row, so rows
// share neither files nor a rig.
class TestTransmit : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        if (!test::writeFileContents(path, bytes)) {
            // QVERIFY returns without a value on failure, so it cannot stand in a function that
            // returns a QString; a failed write ends the whole run instead.
            qFatal("cannot write the test file %s", qPrintable(path));
        }
        return path;
    }

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        test::useTemporarySettings(*dir_);
    }
    // Destroying the QTemporaryDir removes the directory with the files the test wrote.
    void cleanup() { dir_.reset(); }

    // Sizes on both sides of the 512-byte block: 1024 must give two full blocks and no empty
    // third, 1300 gives 512 + 512 + 276, and an empty file gives no write at all.
    void blocksHandedToTheDevice_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<Sizes>("blocks");
        row("empty", 0LL, Sizes{});
        row("1", 1LL, Sizes{1});
        row("511", 511LL, Sizes{511});
        row("512", 512LL, Sizes{512});
        row("513", 513LL, Sizes{512, 1});
        row("1024", 1024LL, Sizes{512, 512});
        row("1300", 1300LL, Sizes{512, 512, 276});
    }
    void blocksHandedToTheDevice() {
        QFETCH(qint64, size);
        QFETCH(Sizes, blocks);
        FakeRig rig;
        const QByteArray content = patternBytes(size);
        const QString path = writeFile(QStringLiteral("data.txt"), content);
        rig.host.scripted.expectShowOpen(path);

        struct WhileSending {
            // The starting values are the opposite of what the checks expect, so a sample that was
            // never taken cannot pass for a good one.
            bool seen = false;
            bool visible = false;
            bool cancelled = true;
            bool pairEnabled = true;
            QString label;
        } during;
        QObject::connect(rig.transmitter.get(), &TextFileTransmitter::blockWritten, [&] {
            // Only the first block is sampled. The state has to be caught from inside the signal,
            // because the window is hidden again when TransmitTextFile returns.
            if (during.seen) {
                return;
            }
            frmCancelSend* dialog = rig.transmitter->cancelDialog();
            during = {true, dialog->isVisible(), rig.host.flags().sendCancelled, rig.pairEnabled(),
                      dialog->findChild<QLabel*>(QStringLiteral("Label1"))->text()};
        });

        // Returns only when the transmission has ended, so the checks can follow directly.
        rig.transmitter->TransmitTextFile();

        QCOMPARE(sizesOf(rig.device->writeCalls()), blocks);
        QCOMPARE(rig.blocks, blocks);
        QCOMPARE(rig.device->written(), content);
        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.messageBoxes(), 0);
        // An empty file writes no block, so blockWritten never fires and there is no sample to
        // check.
        if (!blocks.isEmpty()) {
            QVERIFY(during.seen);
            QVERIFY(during.visible);
            QVERIFY(!during.cancelled);
            QVERIFY(!during.pairEnabled);
            QCOMPARE(during.label, QStringLiteral("Transmitting Text File - ") + path);
        }
        // The ending.
        QVERIFY(rig.pairEnabled());
        // The flag is true after a normal end as well, so it tells that no transmission is
        // running, not that the user pressed Cancel.
        QVERIFY(rig.host.flags().sendCancelled);
        // The window exists even after an empty file; it is hidden at the end, not deleted.
        QVERIFY(rig.transmitter->cancelDialog() != nullptr);
        QVERIFY(!rig.transmitter->cancelDialog()->isVisible());
        // Both counts in the bar's text must reach the file size, in the same digit grouping; for
        // an empty file the text starts with "0 of 0 bytes". startsWith leaves room for more text
        // after it.
        const QString total = groupedNumber(size);
        QVERIFY(rig.transmitter->cancelDialog()
                    ->findChild<QProgressBar*>(QStringLiteral("prgSent"))
                    ->text()
                    .startsWith(total + QStringLiteral(" of ") + total + QStringLiteral(" bytes")));
    }

    void nextBlockOnlyAfterTheLastLeft() {
        FakeRig rig;
        // While output is held, a written block stays in the device's queue, so the transmitter
        // has to wait until the timer below lets it go.
        rig.device->setOutputHeld(true);
        const QByteArray content = patternBytes(1300);
        rig.host.scripted.expectShowOpen(writeFile(QStringLiteral("f.txt"), content));
        // The line: now and then everything held leaves at once.
        qsizetype seen = 0;
        qsizetype mostAtOnce = 0;
        QTimer line;
        connect(&line, &QTimer::timeout, [&] {
            const qsizetype writes = rig.device->writeCalls().size();
            // The number of writes since the last tick. A transmitter that waits for the queue
            // adds at most one per tick; one that hands over two blocks without waiting makes this
            // 2.
            mostAtOnce = std::max(mostAtOnce, writes - seen);
            seen = writes;
            // Letting go and holding again in one tick empties the queue once, and the next block
            // is held in its turn.
            rig.device->setOutputHeld(false);
            rig.device->setOutputHeld(true);
        });
        // Started before the blocking call; the ticks come while TransmitTextFile turns the event
        // loop.
        line.start(1);

        rig.transmitter->TransmitTextFile();

        // Exactly 1: a 0 would mean that no tick ever saw a new write, and the test would have
        // proved nothing.
        QCOMPARE(mostAtOnce, 1);
        QCOMPARE(sizesOf(rig.device->writeCalls()), (Sizes{512, 512, 276}));
        // Releases whatever the last block may still have in the queue before the content is
        // compared.
        rig.device->setOutputHeld(false);
        QCOMPARE(rig.device->written(), content);
    }

    void progressFollowsWhatLeftTheQueue() {
        // 4800 baud: the first 512-byte block takes over a second on the line, two of the bar's
        // steps, so the bar must move while it drains, not wait for the next block.
        auto owned = std::make_unique<test::SimulatedUart>();
        test::SimulatedUart* uart = owned.get();
        SerialComponent serial(std::move(owned), [](int) { return kFakeDevice; });
        // With a start bit, 8 data bits and a stop bit, a byte takes 10 bits, so 4800 baud carries
        // 480 bytes a second and 512 bytes need about 1.07 seconds.
        serial.setSettings(QStringLiteral("4800,n,8,1"));
        serial.setPortOpen(true);
        FakeTerminalHost host;
        FileDialog openLog;
        TextFileTransmitter transmitter(host, serial, openLog);
        constexpr qint64 kSize = 1024;
        host.scripted.expectShowOpen(writeFile(QStringLiteral("slow.txt"), patternBytes(kSize)));

        // Each sample: the bar's count, and what had at least left the kernel's buffer then.
        QList<QPair<qint64, qint64>> samples;
        qint64 handed = 0;
        connect(&transmitter, &TextFileTransmitter::blockWritten,
                [&](qint64 bytes) { handed += bytes; });
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            const frmCancelSend* dialog = transmitter.cancelDialog();
            // Before the window is first shown and after it is hidden there is no live count to
            // sample.
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            const QString text =
                dialog->findChild<QProgressBar*>(QStringLiteral("prgSent"))->text();
            // Takes the part before " of " and drops the grouping spaces, so a text starting "1
            // 024 of" gives 1024.
            const qint64 shown =
                text.section(QStringLiteral(" of "), 0, 0).remove(QLatin1Char(' ')).toLongLong();
            // The queue is read after the bar's text. It can only have drained further in between,
            // so the delay cannot make a correct bar look as if it ran ahead.
            samples.append({shown, handed - uart->pendingOutput()});
        });
        // At one look every 20 ms, the first block alone leaves room for about 50 samples.
        look.start(20);
        transmitter.TransmitTextFile();

        QVERIFY(host.scripted.done());
        QVERIFY(!samples.isEmpty());
        bool midBlock = false;
        qint64 previous = 0;
        for (const auto& [shown, leftQueue] : samples) {
            // The bar may lag behind the line but must not count bytes that are still queued.
            QVERIFY2(shown <= leftQueue,
                     qPrintable(QStringLiteral("%1 shown, %2 left").arg(shown).arg(leftQueue)));
            QVERIFY(shown >= previous);
            previous = shown;
            // A count strictly between 0 and 512 can come only from an update made while the first
            // block was draining; a bar moved once per block would jump from 0 to 512.
            midBlock = midBlock || (shown > 0 && shown < 512);
        }
        QVERIFY2(midBlock, "the bar never moved while the first block drained");
    }

    // The block count is the size divided by 512, rounded up: 513 gives 2, 1300 gives 3 and
    // 1048576 gives 2048.
    void arrivesExactlyOverPty_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("blockCount");
        row("empty", 0LL, 0);
        row("1", 1LL, 1);
        row("511", 511LL, 1);
        row("512", 512LL, 1);
        row("513", 513LL, 2);
        row("1300", 1300LL, 3);
        row("1 MiB", 1048576LL, 2048);
    }
    void arrivesExactlyOverPty() {
        QFETCH(qint64, size);
        QFETCH(int, blockCount);
        test::PtyPair pty;
        const QString slave = pty.slavePath();
        SerialComponent serial(makeSystemSerialDevice(), [slave](int) { return slave; });
        serial.setPortOpen(true);
        FakeTerminalHost host;
        FileDialog openLog;
        TextFileTransmitter transmitter(host, serial, openLog);
        Sizes blocks;
        connect(&transmitter, &TextFileTransmitter::blockWritten,
                [&](qint64 bytes) { blocks << bytes; });

        // The far end reads while the transmission pumps events; the pty holds only a few KB.
        QByteArray received;
        QSocketNotifier reader(pty.masterFd(), QSocketNotifier::Read);
        // The notifier fires only when the event loop turns. If the transmission did not turn it
        // while waiting, nobody would empty the pty and a large file would get stuck.
        connect(&reader, &QSocketNotifier::activated, [&] {
            char chunk[4096];
            const ssize_t got = ::read(pty.masterFd(), chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, got);
            }
        });

        const QByteArray content = patternBytes(size);
        host.scripted.expectShowOpen(writeFile(QStringLiteral("data.bin"), content));
        transmitter.TransmitTextFile();
        QVERIFY(host.scripted.done());
        // shown counts message boxes as well as file dialogs, so 1 means the choice of the file
        // and nothing else.
        QCOMPARE(host.scripted.shown().size(), 1);

        // The last bytes may still be in the pty when TransmitTextFile returns; this keeps the
        // loop turning until the reader has them.
        QTRY_COMPARE(received.size(), size);
        QTest::qWait(20);  // a byte too many would show up by now
        reader.setEnabled(false);
        // Takes anything the notifier left behind, so surplus bytes would make the comparison
        // below fail.
        received += pty.readMasterAvailable();
        QVERIFY(received == content);
        QCOMPARE(blocks.size(), blockCount);
        qint64 sum = 0;
        for (qint64 b : blocks) {
            // No block is empty, and none is larger than the component's output buffer.
            QVERIFY(b > 0 && b <= serial.OutBufferSize());
            sum += b;
        }
        QCOMPARE(sum, size);
    }

    void cancelWhileBlockDrains_data() {
        QTest::addColumn<bool>("byEscape");
        row("Cancel button", false);
        row("Escape key", true);
    }
    void cancelWhileBlockDrains() {
        QFETCH(bool, byEscape);
        FakeRig rig;
        // The queue never drains by itself here, so only the user's action can end the wait for
        // the first block.
        rig.device->setOutputHeld(true);
        rig.host.scripted.expectShowOpen(writeFile(QStringLiteral("long.txt"), patternBytes(1300)));
        connect(rig.transmitter.get(), &TextFileTransmitter::blockWritten, [&] {
            // The user acts while the block is still in the output queue.
            QTimer::singleShot(0, [&] {
                frmCancelSend* dialog = rig.transmitter->cancelDialog();
                if (byEscape) {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                } else {
                    dialog->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
                }
            });
        });

        rig.transmitter->TransmitTextFile();

        // Only the first block was handed over; the other 788 of the 1300 bytes must not follow
        // after the Cancel.
        QCOMPARE(rig.blocks, Sizes{512});
        QCOMPARE(sizesOf(rig.device->writeCalls()), Sizes{512});
        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.messageBoxes(), 0);
        QVERIFY(!rig.transmitter->cancelDialog()->isVisible());
        QVERIFY(rig.pairEnabled());
        QVERIFY(rig.host.flags().sendCancelled);
    }

    // A line that takes every block at once (a pty with a fast reader) gives the window its
    // turn only now and then, not after each block; a click and a vanished device must still
    // end the transmission early, and the device's going costs no 'Cannot send'.
    void answeredWhileBlocksGoAtOnce_data() {
        QTest::addColumn<bool>("vanish");
        row("Cancel clicked", false);
        row("device vanishes", true);
    }
    void answeredWhileBlocksGoAtOnce() {
        QFETCH(bool, vanish);
        FakeRig rig;
        // Far more blocks than a line taking them at once sends between two turns.
        constexpr qint64 kSize = 16LL * 1024 * 1024;
        const QByteArray content = patternBytes(kSize);
        rig.host.scripted.expectShowOpen(writeFile(QStringLiteral("big.bin"), content));
        bool acted = false;
        connect(rig.transmitter.get(), &TextFileTransmitter::blockWritten, [&] {
            if (acted) {
                return;
            }
            acted = true;
            // A timer, as a click is, comes only with a turn of the loop (what is posted runs
            // after every block anyway).
            QTimer::singleShot(1, [&] {
                if (vanish) {
                    rig.device->vanish();
                } else {
                    rig.transmitter->cancelDialog()
                        ->findChild<QPushButton*>(QStringLiteral("Command1"))
                        ->click();
                }
            });
        });

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.messageBoxes(), 0);
        qint64 handed = 0;
        for (qint64 b : rig.blocks) {
            handed += b;
        }
        // A Cancel or a loss noticed only at the end would leave the full size handed over.
        QVERIFY2(handed < kSize, "the transmission ran to its end");
        // What went out is the file's start, in order.
        QVERIFY(rig.device->written() == content.left(rig.device->written().size()));
        // Tells the two rows apart: a click on Cancel must not be taken for a lost device.
        QCOMPARE(rig.serial->deviceVanished(), vanish);
        QVERIFY(!rig.transmitter->cancelDialog()->isVisible());
    }

    void dialogCancelled_data() {
        QTest::addColumn<bool>("portOpen");
        row("port open", true);
        row("port closed meanwhile", false);
    }
    void dialogCancelled() {
        QFETCH(bool, portOpen);
        FakeRig rig;
        // Leftovers of the log procedure in the shared dialog. The file name and title must be
        // replaced, while the flags and default extension must come through as they were.
        rig.openLog.fileName = QStringLiteral("left over.log");
        rig.openLog.title = QStringLiteral("Open Communications Log File");
        // The empty path plays the user's Cancel. The callback runs as part of the scripted
        // dialog, which lets the port close while the choice is still open.
        rig.host.scripted.expectShowOpen(QString(), [&] {
            if (!portOpen) {
                rig.serial->setPortOpen(false);
            }
        });

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.host.scripted.shown().size(), 1);
        const FileDialog& shown = rig.host.scripted.lastDialog();
        QCOMPARE(shown.title, QStringLiteral("Send Text File"));
        QCOMPARE(shown.filter, QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"));
        QCOMPARE(shown.flags, kSharedDialogFlags);
        QCOMPARE(shown.defaultExt, QStringLiteral("LOG"));
        QVERIFY(shown.cancelError);
        QVERIFY(shown.fileName.isEmpty());
        // The pair is offered again only where it can work.
        QCOMPARE(rig.pairEnabled(), portOpen);
        // No transmission began, so the flag stays false, unlike after the failed open in
        // unopenableFileReportedAndEnds, where it ends up true.
        QVERIFY(!rig.host.flags().sendCancelled);
        QVERIFY(rig.device->writeCalls().isEmpty());
    }

    void missingFileAsksAgain() {
        FakeRig rig;
        // Typed without an extension, so the message must name the file with the dialog's default
        // one added: "missing" becomes "missing.LOG".
        const QString typed = dir_->filePath(QStringLiteral("missing"));
        const QString existing = writeFile(QStringLiteral("there.txt"), "AB\r\n");
        rig.host.scripted.expectShowOpen(typed)
            .expectMsgBox(typed + QStringLiteral(".LOG not found!"), kAnswerOk,
                          kMbOk | kMbExclamation)
            .expectShowOpen(existing);

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        // Two file dialogs and one message box.
        QCOMPARE(rig.host.scripted.shown().size(), 3);
        // The second dialog must start empty and not offer the name that was just not found.
        QVERIFY(rig.host.scripted.lastDialog().fileName.isEmpty());
        QCOMPARE(rig.device->written(), QByteArray("AB\r\n"));
    }

    void portClosedDuringTransfer_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("reported");
        // With 1300 bytes a second block meets the closed port and the failure is reported. With
        // 512 bytes nothing is left to hand over, so nothing fails and no message is due.
        row("blocks left", 1300LL, true);
        row("no block left", 512LL, false);
    }
    void portClosedDuringTransfer() {
        QFETCH(qint64, size);
        QFETCH(bool, reported);
        // The text the component gives for output to a closed port.
        QString closedText;
        {
            // A throwaway component whose port is never opened supplies the message, so the test
            // does not depend on its wording. If setOutput did not throw, closedText would stay
            // empty and the check below would fail.
            SerialComponent probe(std::make_unique<FakeSerialDevice>(),
                                  [](int) { return kFakeDevice; });
            try {
                probe.setOutput(QByteArray("x"));
            } catch (const Failure& failure) {
                closedText = failure.text();
            }
        }
        QVERIFY(!closedText.isEmpty());

        FakeRig rig;
        rig.device->setOutputHeld(true);
        rig.host.scripted.expectShowOpen(writeFile(QStringLiteral("f.txt"), patternBytes(size)));
        if (reported) {
            rig.host.scripted.expectMsgBox(closedText, kAnswerOk, kMbOk | kMbExclamation);
        }
        connect(rig.transmitter.get(), &TextFileTransmitter::blockWritten, [&] {
            // A hang-up while the first block drains.
            QTimer::singleShot(0, [&] {
                if (rig.serial->PortOpen()) {
                    rig.serial->setPortOpen(false);
                }
            });
        });

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        QCOMPARE(rig.messageBoxes(), reported ? 1 : 0);
        QCOMPARE(rig.blocks, Sizes{512});
        // Unlike after a Cancel, the command stays disabled, because the port is closed and a new
        // transmission could not work.
        QVERIFY(!rig.pairEnabled());
        QVERIFY(rig.host.flags().sendCancelled);
        QVERIFY(!rig.transmitter->cancelDialog()->isVisible());
    }

    // Only a regular file is sent; the open of anything else neither waits (a named pipe with
    // no writer would hold the window for good) nor sends a byte.
    void unopenableFileReportedAndEnds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        row("folder", "folder", "it is a folder, not a regular file.");
        row("named pipe, no writer", "fifo", "it is a named pipe, not a regular file.");
        row("character device", "device", "it is a character device, not a regular file.");
    }
    void unopenableFileReportedAndEnds() {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        FakeRig rig;
        QString chosen = kind;
        if (kind == QLatin1String("folder")) {
            chosen = dir_->filePath(QStringLiteral("folder.txt"));
            QVERIFY(QDir().mkpath(chosen));
        } else if (kind == QLatin1String("fifo")) {
            chosen = dir_->filePath(QStringLiteral("pipe.txt"));
            QFile::remove(chosen);
            // mkfifo fails if the name exists, hence the removal before it. Nothing opens the pipe
            // for writing, so a plain blocking open for reading would hang the test here.
            QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        } else {
            chosen = dir_->filePath(QStringLiteral("null.txt"));
            QFile::remove(chosen);
            // The path is a symbolic link, so the refusal has to name the type of the link's
            // target, a character device, and not judge by the .txt name.
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), chosen));
        }
        rig.host.scripted.expectShowOpen(chosen).expectMsgBox(
            QStringLiteral("Cannot open \"%1\": %2").arg(chosen, refusal), kAnswerOk,
            kMbOk | kMbExclamation);

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        QVERIFY(rig.device->writeCalls().isEmpty());
        // The port is still open, so the command is offered again after the failed open.
        QVERIFY(rig.pairEnabled());
        QVERIFY(rig.host.flags().sendCancelled);
        QVERIFY(rig.transmitter->cancelDialog() != nullptr);
        QVERIFY(!rig.transmitter->cancelDialog()->isVisible());
    }

    void secondStartWhileSendingIsIgnored() {
        FakeRig rig;
        const QByteArray content = patternBytes(1300);
        rig.host.scripted.expectShowOpen(writeFile(QStringLiteral("f.txt"), content));
        int starts = 0;
        connect(rig.transmitter.get(), &TextFileTransmitter::blockWritten, [&] {
            // The pair re-enabled by a port switch meanwhile, and chosen again.
            if (starts++ == 0) {
                rig.transmitter->TransmitTextFile();
            }
        });

        rig.transmitter->TransmitTextFile();

        QVERIFY(rig.host.scripted.done());
        // A second start that was not ignored would ask for a file again, and the script has only
        // one dialog to answer.
        QCOMPARE(rig.host.scripted.shown().size(), 1);
        QCOMPARE(rig.device->written(), content);
    }

    void cancelWindowKeptBetweenTransmissions() {
        FakeRig rig;
        const QString path = writeFile(QStringLiteral("f.txt"), "x");
        rig.host.scripted.expectShowOpen(path).expectShowOpen(path);
        rig.transmitter->TransmitTextFile();
        // A QPointer becomes null when its object is deleted, so a window destroyed and rebuilt
        // between the two runs is noticed even if the new one had the same address.
        QPointer<frmCancelSend> first = rig.transmitter->cancelDialog();
        rig.transmitter->TransmitTextFile();
        QVERIFY(!first.isNull());
        QCOMPARE(rig.transmitter->cancelDialog(), first.data());
        // One byte from each run shows that the second transmission really sent something through
        // the kept window.
        QCOMPARE(rig.device->written(), QByteArray("xx"));
    }
};

// Supplies main and runs the test slots. The moc output is included below because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(TestTransmit)
#include "test_transmit.moc"
