// The Hex view's row rules: byte streams, cut into chunks at set times, against the rows each
// rule makes (RX and TX in the order they came, no row over 16 bytes, a bounded log); the
// typed values read strictly; the View menu's Hex Rows choices, their prompts and refusals, and
// that they come back at the next start.
#include "common/Failure.h"
#include "common/SettingsStore.h"
#include "support/FakeSerialDevice.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/HexLog.h"
#include "terminal/views/HexView.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/ViewRules.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumarc;

// Compares the rows a HexLog makes from text-coded chunks with expected text, then drives whole
// windows to see the same rule chosen, shown and stored. In the stream table, ruleOf builds the
// rule, feed turns strings into append calls and rowsOf turns the kept rows back into strings. The
// menu test uses Rig for a fake port with scripted answers, and makes three windows in turn over
// one settings store. That store is cleared before each test but not between windows, which is how
// a rule reaches the next start.
Q_DECLARE_METATYPE(lumarc::HexRowRule)
Q_DECLARE_METATYPE(lumarc::HexRowSplit)

namespace {

// The value goes only into the field its split uses and the others keep their defaults; Chunk
// ignores it. A rule that has been through several choices therefore needs its other fields set by
// hand, as hexRowsMenu does for its kept rule.
HexRowRule ruleOf(HexRowSplit split, int value = 0) {
    HexRowRule rule;
    rule.split = split;
    if (split == HexRowSplit::Bytes) {
        rule.frameBytes = value;
    } else if (split == HexRowSplit::Delimiter) {
        rule.delimiter = static_cast<std::uint8_t>(value);
    } else if (split == HexRowSplit::Gap) {
        rule.gapMs = value;
    }
    return rule;
}

// Chunks as "R 10 7E01": direction (R received, T sent), time in ms, the bytes in hex.
void feed(HexLog& log, const QStringList& chunks) {
    for (const QString& chunk : chunks) {
        const QStringList parts = chunk.split(QLatin1Char(' '));
        // "R 10 7E01" becomes append(7E 01, false, 10). A missing third part gives no bytes, but
        // the direction and the time must be there, since they are read by index.
        log.append(QByteArray::fromHex(parts.value(2).toLatin1()), parts[0] == QLatin1String("T"),
                   parts[1].toLongLong());
    }
}

// Rows as "R0@10 7E01": direction, offset, time of the first chunk, the bytes in hex.
QStringList rowsOf(const HexLog& log) {
    QStringList rows;
    // Rows are asked for by number from firstRow(), which need not be 0 in a log that drops old
    // rows.
    for (qint64 n = log.firstRow(); n < log.firstRow() + log.rowCount(); ++n) {
        const HexRow row = log.row(n);
        // Only the first row.count bytes are read, so a short row shows nothing of the unfilled
        // rest. Upper case matters because the expected texts are compared exactly.
        rows << QStringLiteral("%1%2@%3 %4")
                    .arg(row.sent ? QLatin1Char('T') : QLatin1Char('R'))
                    .arg(row.offset)
                    .arg(row.timeMs)
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char*>(row.bytes.data()), row.count)
                            .toHex()
                            .toUpper()));
    }
    return rows;
}

// 0x00, 0x01, ... as hex digits, count bytes from first.
QString counting(int first, int count) {
    // counting(16, 4) gives "10111213", so a table row can name a slice of a longer run:
    // counting(0, 20) is counting(0, 16) followed by counting(16, 4).
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(first + i));
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// A window on a fake device with its port open.
struct Rig {
    // Declared before the window so that it outlives it: members are destroyed in reverse order,
    // and the window asks its questions here.
    test::ScriptedPrompts prompts;
    // Not owned: the window takes the device over in start(), and this pointer is good only while
    // that window lives.
    test::FakeSerialDevice* device = nullptr;
    std::unique_ptr<frmTerminal> window;

    frmTerminal& start() {
        auto fake = std::make_unique<test::FakeSerialDevice>();
        // Taken before the move below, which leaves fake empty.
        device = fake.get();
        window = std::make_unique<frmTerminal>(std::move(fake), prompts, frmTerminal::Clock{},
                                               [](int) { return QStringLiteral("/dev/fake"); });
        window->setEndProgram([] {});
        window->show();
        window->togglePortOpen();
        return *window;
    }
    // Searches by object name, so start() must have run. The result is null when no action has the
    // name.
    QAction* entry(const char* name) const {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }
};

}  // namespace

// Qt Test runs the private slots in order, each _data slot filling the table for the test of the
// same name. initTestCase runs once, before any settings are touched, and init runs before every
// table row.
class TestHexRows : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    void init() { openSettingsStore()->clear(); }

    void rowsOfStreams_data() {
        QTest::addColumn<HexRowRule>("rule");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("rows");
        // The typed parameters turn the braced lists into QStringList, since the stored types must
        // match the declared columns exactly.
        const auto row = [](const char* name, HexRowRule rule, QStringList chunks,
                            QStringList rows) { QTest::newRow(name) << rule << chunks << rows; };
        const HexRowRule chunk = ruleOf(HexRowSplit::Chunk);
        row("chunk: each chunk starts a row", chunk, {"R 0 0102", "R 1 03"},
            {"R0@0 0102", "R2@1 03"});
        row("chunk: a long chunk goes on over rows", chunk, {"R 0 " + counting(0, 20)},
            {"R0@0 " + counting(0, 16), "R16@0 " + counting(16, 4)});

        // A row keeps the time of the chunk that began it: the first takes ten bytes at 0 and six
        // at 5 and stays @0, while the second begins inside the later chunk and is @5.
        row("16 bytes: rows fill across chunks", ruleOf(HexRowSplit::Bytes, 16),
            {"R 0 " + counting(0, 10), "R 5 " + counting(10, 10)},
            {"R0@0 " + counting(0, 16), "R16@5 " + counting(16, 4)});
        row("4 bytes", ruleOf(HexRowSplit::Bytes, 4), {"R 0 010203", "R 1 040506070809"},
            {"R0@0 01020304", "R4@1 05060708", "R8@1 09"});
        // Frames are counted apart from rows: the first 20 bytes make rows of 16 and 4, and byte
        // 20 starts a new row although the one before has room for 12 more.
        row("20 bytes: a frame longer than a row goes on over two", ruleOf(HexRowSplit::Bytes, 20),
            {"R 0 " + counting(0, 40)},
            {"R0@0 " + counting(0, 16), "R16@0 " + counting(16, 4), "R20@0 " + counting(20, 16),
             "R36@0 " + counting(36, 4)});
        row("1 byte", ruleOf(HexRowSplit::Bytes, 1), {"R 0 0A0B"}, {"R0@0 0A", "R1@0 0B"});
        // Each direction counts its own frames and offsets. AA cuts the row after 01 02, yet the
        // frame is still two bytes short, so 03 04 completes it and 05 starts the next one at
        // offset 4.
        row("4 bytes: sent bytes between keep the frames in place", ruleOf(HexRowSplit::Bytes, 4),
            {"R 0 0102", "T 1 AA", "R 2 030405", "T 3 BB"},
            {"R0@0 0102", "T0@1 AA", "R2@2 0304", "R4@2 05", "T1@3 BB"});

        row("delimiter 0A: lines whatever the chunks", ruleOf(HexRowSplit::Delimiter, 0x0A),
            {"R 0 61620A6364", "R 1 650A", "R 2 0A"}, {"R0@0 61620A", "R3@0 6364650A", "R7@2 0A"});
        // The delimiter stays as the last byte of the row it ends, so an opening 7E makes a row by
        // itself.
        row("delimiter 7E: flags end frames", ruleOf(HexRowSplit::Delimiter, 0x7E),
            {"R 0 7E01", "R 1 027E03", "R 2 047E"}, {"R0@0 7E", "R1@0 01027E", "R4@1 03047E"});
        row("delimiter 00 is a byte like any", ruleOf(HexRowSplit::Delimiter, 0x00), {"R 0 410042"},
            {"R0@0 4100", "R2@0 42"});
        // The 20 bytes make rows of 16 and 4; the next chunk adds 12 to fill the second row, and
        // its last two bytes begin a row at offset 32.
        row("delimiter: no delimiter, rows still end at 16", ruleOf(HexRowSplit::Delimiter, 0x0A),
            {"R 0 " + counting(0x20, 20), "R 1 " + counting(0x40, 14)},
            {"R0@0 " + counting(0x20, 16), "R16@0 " + counting(0x30, 4) + counting(0x40, 12),
             "R32@1 " + counting(0x4C, 2)});
        row("delimiter: a sent byte ends the open row, the next RX starts one",
            ruleOf(HexRowSplit::Delimiter, 0x0A), {"R 0 6162", "T 1 78", "R 2 630A", "T 3 79"},
            {"R0@0 6162", "T0@1 78", "R2@2 630A", "T1@3 79"});
        // 42 has no delimiter after it, but the received 0D comes between, so 43 starts a new row
        // at sent offset 3.
        row("delimiter: each direction ends its own frames", ruleOf(HexRowSplit::Delimiter, 0x0D),
            {"T 0 410D42", "R 1 0D", "T 2 43"}, {"T0@0 410D", "T2@0 42", "R0@1 0D", "T3@2 43"});

        // The pause runs from the chunk before, not from the row's start: 30 - 0 joins, 80 - 30 is
        // exactly 50 and breaks, 100 - 80 joins, 200 - 100 breaks.
        row("gap 50: a pause of 50 ms or more starts a row", ruleOf(HexRowSplit::Gap, 50),
            {"R 0 01", "R 30 02", "R 80 03", "R 100 04", "R 200 05"},
            {"R0@0 0102", "R2@80 0304", "R4@200 05"});
        row("gap: without a pause rows still end at 16", ruleOf(HexRowSplit::Gap, 50),
            {"R 0 " + counting(0, 20), "R 10 " + counting(20, 2)},
            {"R0@0 " + counting(0, 16), "R16@0 " + counting(16, 6)});
        row("gap: TX between keeps the order, its pause is its own", ruleOf(HexRowSplit::Gap, 50),
            {"R 0 01", "T 10 AA", "R 20 02", "T 40 BB", "T 100 CC"},
            {"R0@0 01", "T0@10 AA", "R1@20 02", "T1@40 BB", "T2@100 CC"});
        // 10 - 1000 is negative and so below 50: the byte joins the open row, which keeps its time
        // of 1000.
        row("gap: a clock going back is no pause", ruleOf(HexRowSplit::Gap, 50),
            {"R 1000 01", "R 10 02"}, {"R0@1000 0102"});
    }
    void rowsOfStreams() {
        QFETCH(HexRowRule, rule);
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, rows);
        HexLog log(100);
        log.setRule(rule);
        feed(log, chunks);
        QCOMPARE(rowsOf(log), rows);
    }

    // A new rule, and Clear, end the open row; the offsets go on.
    void ruleChangeAndClearEndTheRow() {
        HexLog log(100);
        log.setRule(ruleOf(HexRowSplit::Delimiter, 0x0A));
        feed(log, {"R 0 6162"});
        log.setRule(ruleOf(HexRowSplit::Bytes, 4));
        // The new frames count from the change, not from offset 0: the six bytes at offset 2 split
        // into four and two.
        feed(log, {"R 1 636465666768"});
        QCOMPARE(rowsOf(log), (QStringList{"R0@0 6162", "R2@1 63646566", "R6@1 6768"}));
        log.clear();
        // Offset 8 is the two bytes plus the six before; clearing drops the rows but not the
        // count.
        feed(log, {"R 2 69"});
        QCOMPARE(rowsOf(log), QStringList{"R8@2 69"});
    }

    // Whatever the rule, a chunk far larger than the rows kept leaves just the rows kept, the
    // last of them holding the chunk's tail at its offset.
    void hugeChunkIsBounded_data() {
        QTest::addColumn<HexRowRule>("rule");
        test::row("chunk", ruleOf(HexRowSplit::Chunk));
        test::row("3 bytes", ruleOf(HexRowSplit::Bytes, 3));
        // Here nearly every byte ends a row, so one chunk makes about a million rows for a log of
        // 100.
        test::row("delimiter, every byte one", ruleOf(HexRowSplit::Delimiter, 'a'));
        test::row("delimiter never seen", ruleOf(HexRowSplit::Delimiter, 0xFF));
        test::row("gap", ruleOf(HexRowSplit::Gap, 1));
    }
    void hugeChunkIsBounded() {
        QFETCH(HexRowRule, rule);
        HexLog log(100);
        log.setRule(rule);
        QByteArray chunk(1 << 20, 'a');
        chunk.append("tail");
        log.append(chunk, false, 0);
        // The second chunk meets a log that is already full. With 3-byte frames, the 2,097,160
        // bytes in all leave a remainder of 1, so the last row holds just the final "l".
        log.append(chunk, false, 5);
        QCOMPARE(log.rowCount(), qint64(100));
        const HexRow last = log.row(log.firstRow() + log.rowCount() - 1);
        QCOMPARE(last.offset + last.count, qint64(2 * chunk.size()));
        // Checked before the count is used as a length below.
        QVERIFY(last.count >= 1 && last.count <= kHexRowBytes);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(last.bytes.data()), last.count),
                 chunk.right(last.count));
    }

    // What the prompts take: strictly the value asked for, else a refusal naming the answer.
    void typedValues_data() {
        QTest::addColumn<HexRowSplit>("split");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("refusal");
        const auto bytes = HexRowSplit::Bytes;
        const auto delimiter = HexRowSplit::Delimiter;
        const auto gap = HexRowSplit::Gap;
        // An empty refusal marks an answer that is taken. Otherwise the refusal is the start of
        // the expected message, and the value is never compared.
        test::row("bytes", bytes, " 8 ", 8, "");
        test::row("bytes at the top", bytes, "4096", 4096, "");
        test::row("no bytes", bytes, "0", 0, "\"0\" is no number of bytes from 1 to 4096.");
        test::row("bytes past the top", bytes, "4097", 0, "\"4097\" is no number of bytes");
        // QString::toInt would take a leading plus, so this row holds the reading to digits alone.
        test::row("bytes signed", bytes, "+8", 0, "\"+8\" is no number");
        test::row("bytes in hex", bytes, "0x10", 0, "\"0x10\" is no number");
        test::row("bytes far too many digits", bytes, "99999999999", 0, "\"99999999999\" is no");
        test::row("delimiter", delimiter, "7E", 0x7E, "");
        test::row("delimiter lower case, 0x", delimiter, " 0x0a", 0x0A, "");
        test::row("delimiter one digit", delimiter, "a", 0x0A, "");
        // 0 is a proper delimiter, so success cannot be told from the value.
        test::row("delimiter 00", delimiter, "00", 0, "");
        test::row("delimiter of two bytes", delimiter, "7E7E", 0,
                  "\"7E7E\" is no byte in hex from 00 to FF, such as 7E or 0x0A.");
        test::row("delimiter not hex", delimiter, "G1", 0, "\"G1\" is no byte");
        test::row("delimiter 0x alone", delimiter, "0x", 0, "\"0x\" is no byte");
        // The text is two characters, a backslash and an n, not a line feed.
        test::row("delimiter a character", delimiter, "\\n", 0, "\"\\n\" is no byte");
        test::row("gap", gap, "250", 250, "");
        test::row("gap too long", gap, "60001", 0,
                  "\"60001\" is no pause in milliseconds from 1 to 60000.");
        test::row("gap not a number", gap, "fast", 0, "\"fast\" is no pause");
        test::row("a long answer is quoted short", gap, QString(200, QLatin1Char('9')), 0,
                  "\"" + QString(20, QLatin1Char('9')) + "\" is no pause");
    }
    void typedValues() {
        QFETCH(HexRowSplit, split);
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(QString, refusal);
        try {
            const int read = split == HexRowSplit::Bytes       ? hexFrameBytesOf(text)
                             : split == HexRowSplit::Delimiter ? hexDelimiterOf(text)
                                                               : hexGapMsOf(text);
            // Reached only when the text was taken, so an expected refusal fails here and shows
            // the number that was read.
            QVERIFY2(refusal.isEmpty(), qPrintable(QString::number(read)));
            QCOMPARE(read, value);
        } catch (const Failure& failure) {
            // Every text starts with an empty one, so the first half is what catches a refusal
            // nobody expected.
            QVERIFY2(!refusal.isEmpty() && failure.text().startsWith(refusal),
                     qPrintable(failure.text()));
        }
        if (split == HexRowSplit::Delimiter && refusal.isEmpty()) {
            // The text made for a delimiter must itself be a valid answer that reads back as the
            // same byte.
            QCOMPARE(hexDelimiterOf(hexDelimiterText(std::uint8_t(value))), std::uint8_t(value));
        }
    }

    // The View menu's choices: each asks for its value, refuses a bad one by name and keeps the
    // rule in force; the rows follow the rule with RX and TX in order; the next start has it.
    void hexRowsMenu() {
        {
            Rig rig;
            frmTerminal& window = rig.start();
            TerminalViews& views = window.views();
            views.setView(ViewKind::Hex);
            const QString delimiterPrompt =
                QStringLiteral("Start a Hex row after which byte (in hex, such as 7E or 0x0A)?");
            // Queued before the trigger, because the question is asked and answered while
            // trigger() runs.
            rig.prompts.expectInputBox(delimiterPrompt, QStringLiteral("7e"),
                                       QStringLiteral("0x0A"));
            rig.entry("mnuHexRowsDelimiter")->trigger();
            QCOMPARE(views.hexRowRule(), ruleOf(HexRowSplit::Delimiter, 0x7E));
            QVERIFY(rig.entry("mnuHexRowsDelimiter")->isChecked());
            QCOMPARE(rig.entry("mnuHexRowsDelimiter")->text(),
                     QStringLiteral("After a &Delimiter Byte (0x7E)..."));

            const HexLog& log = views.hexView().log();
            rig.device->feed("\x7e\x01");
            // 7E ends its own row and 01 opens a second. The bytes arrive through the event loop,
            // hence the waiting compare.
            QTRY_COMPARE(log.rowCount(), qint64(2));
            QTest::keyClick(&views.hexView(), Qt::Key_X);
            QTRY_COMPARE(rig.device->written(), QByteArray("x"));
            QTRY_COMPARE(log.rowCount(), qint64(3));
            // The typed x has closed the row of 01, so 02 starts a new one, ended by 7E, and 03
            // opens the fifth.
            rig.device->feed("\x02\x7e\x03");
            QTRY_COMPARE(log.rowCount(), qint64(5));
            QStringList rows = rowsOf(log);
            for (QString& row : rows) {
                // Times here come from a running clock, so offset and time are cut away and the
                // direction goes last: "R0@12 7E" becomes "7ER".
                row = row.section(QLatin1Char(' '), 1) + row.left(1);
            }
            QCOMPARE(rows, (QStringList{"7ER", "01R", "78T", "027ER", "03R"}));

            rig.prompts.expectInputBox(
                QStringLiteral("Start a Hex row every how many bytes (1 to 4096)?"),
                QStringLiteral("0"), QStringLiteral("16"));
            rig.prompts.expectMsgBox(QStringLiteral("\"0\" is no number of bytes from 1 to 4096."),
                                     kAnswerOk, kMbOk | kMbExclamation);
            rig.entry("mnuHexRowsBytes")->trigger();
            QCOMPARE(views.hexRowRule(), ruleOf(HexRowSplit::Delimiter, 0x7E));
            // trigger() itself checks a checkable action before its handler asks anything, so
            // after a refusal the mark has to be back on the rule in force.
            QVERIFY(rig.entry("mnuHexRowsDelimiter")->isChecked());
            QVERIFY(!rig.entry("mnuHexRowsBytes")->isChecked());

            // Cancelled: no message, nothing changes.
            rig.prompts.expectInputBox(
                QStringLiteral("Start a Hex row after a pause of how many milliseconds (1 to "
                               "60000)?"),
                QString(), QStringLiteral("100"));
            rig.entry("mnuHexRowsGap")->trigger();
            QVERIFY(rig.entry("mnuHexRowsDelimiter")->isChecked());

            rig.prompts.expectInputBox(
                QStringLiteral("Start a Hex row every how many bytes (1 to 4096)?"),
                QStringLiteral("8"));
            rig.entry("mnuHexRowsBytes")->trigger();
            QCOMPARE(rig.entry("mnuHexRowsBytes")->text(), QStringLiteral("Every &N Bytes (8)..."));
            QVERIFY(rig.prompts.done());
        }
        {
            Rig rig;
            rig.start();
            HexRowRule kept = ruleOf(HexRowSplit::Bytes, 8);
            // The delimiter chosen earlier is stored along with the byte count, though the rule no
            // longer splits by it.
            kept.delimiter = 0x7E;
            QCOMPARE(rig.window->views().hexRowRule(), kept);
            QVERIFY(rig.entry("mnuHexRowsBytes")->isChecked());
            // No answer is queued, so this choice must take effect without asking.
            rig.entry("mnuHexRowsChunk")->trigger();
            QCOMPARE(rig.window->views().hexRowRule().split, HexRowSplit::Chunk);
            QVERIFY(rig.prompts.done());
        }
        // Saved values that are no rule leave the defaults.
        {
            // The block ends the store's life before the next window starts, so the values are
            // written by the time it reads them.
            const std::unique_ptr<QSettings> store = openSettingsStore();
            store->setValue(kViewSection + QStringLiteral("/") + kSavedHexRows,
                            QStringLiteral("Frames"));
            store->setValue(kViewSection + QStringLiteral("/") + kSavedHexRowBytes,
                            QStringLiteral("-3"));
            store->setValue(kViewSection + QStringLiteral("/") + kSavedHexRowDelimiter,
                            QStringLiteral("0x100"));
            // Read as a floating-point number this would be 1000, a pause within range; only a
            // strict reading refuses it.
            store->setValue(kViewSection + QStringLiteral("/") + kSavedHexRowGap,
                            QStringLiteral("1e3"));
        }
        Rig rig;
        rig.start();
        // Compares the whole rule, so the 8 and 7E kept by the earlier windows must be gone as
        // well.
        QCOMPARE(rig.window->views().hexRowRule(), HexRowRule{});
        QVERIFY(rig.entry("mnuHexRowsChunk")->isChecked());
    }

  private:
    // Lives as long as the test object, so the folder outlasts every window and store made in the
    // tests.
    QTemporaryDir settingsDir_;
};

QTEST_MAIN(TestHexRows)
#include "test_hex_rows.moc"
