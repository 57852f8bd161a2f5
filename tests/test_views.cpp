// The View menu's views: the VT screen fed recorded sequences gives the expected cells, keys
// leave as xterm sends them, bad input stays bounded; hex rows for odd chunk splits; the
// scrollback's limit under Clear and Find; a view switch mid-stream loses nothing; Paste sends
// the exact bytes; the choices are saved; colours stay readable on a dark window.
#include "common/Failure.h"
#include "common/SettingsStore.h"
#include "config/DeviceSettings.h"
#include "receive/ReceivedText.h"
#include "serial/SerialComponent.h"
#include "support/FakeSerialDevice.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/GridFont.h"
#include "terminal/views/HexLog.h"
#include "terminal/views/HexView.h"
#include "terminal/views/SendLineBar.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/ViewRules.h"
#include "terminal/views/VtScreen.h"
#include "terminal/views/VtView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using namespace lumarc;

// Tests the terminal's Text, VT and Hex views at three levels: screen and log objects fed
// directly, view widgets on their own, and a whole window on a fake serial device. In the window
// tests, bytes come in through the device's feed() and whatever the program sends is read back
// from written(). Prompts are scripted, so an expected one must be announced before the action
// that opens it. Device input and the VT view's answers arrive through the event loop, which is
// why many checks poll with the QTRY macros. The tests share one temporary settings store and the
// global EchoOn, both reset by init().
Q_DECLARE_METATYPE(lumarc::ViewKind)
Q_DECLARE_METATYPE(lumarc::EnterSends)
Q_DECLARE_METATYPE(lumarc::Timestamps)

namespace {

// A small grid keeps the expected texts short: six rows give five '|' separators in what
// screenText() returns.
constexpr int kRows = 6;
constexpr int kColumns = 20;

// The row counts from the top of the screen, while line() counts through the scrollback too, hence
// the added screenTop(). A column beyond the cells a line holds gives a blank cell.
VtCell cellAt(const VtScreen& screen, int row, int column) {
    const VtLine line = screen.line(screen.screenTop() + row);
    return column < static_cast<int>(line.size()) ? line[column] : VtCell{};
}

// Cells alike as drawn; a cell missing from either line is a blank.
bool sameCells(const VtLine& a, const VtLine& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const VtCell x = i < a.size() ? a[i] : VtCell{};
        const VtCell y = i < b.size() ? b[i] : VtCell{};
        // The flags are compared first, so asking x alone about a default colour answers for y as
        // well. The colour value behind a default flag is ignored.
        if (x.ch != y.ch || x.flags != y.flags || (!x.has(VtCell::DefaultFg) && x.fg != y.fg) ||
            (!x.has(VtCell::DefaultBg) && x.bg != y.bg)) {
            return false;
        }
    }
    return true;
}

// The screen's rows as text, trailing blanks trimmed, joined by '|'.
QString screenText(const VtScreen& screen) {
    QStringList rows;
    for (int row = 0; row < screen.rows(); ++row) {
        rows << screen.lineText(screen.screenTop() + row);
    }
    return rows.join(QLatin1Char('|'));
}

// How far each of a range of printable ASCII glyphs advances in font, rounded to a 64th of a
// pixel; one value when the font is fit for a grid.
QSet<qint64> asciiAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    QSet<qint64> advances;
    for (char16_t ch = u'!'; ch <= u'~'; ++ch) {
        advances << qRound64(metrics.horizontalAdvance(QChar(ch)) * 64);
    }
    return advances;
}

QString describe(const QFont& font) {
    return QStringLiteral("%1 (%2 px): %3 advances")
        .arg(QFontInfo(font).family())
        .arg(QFontInfo(font).pixelSize())
        .arg(asciiAdvances(font).size());
}

// A window on a fake device with its port open.
struct Rig {
    // Declared before the window, so it is destroyed after it: the window is handed these prompts
    // and may use them until its end.
    test::ScriptedPrompts prompts;
    // Only for looking: start() moves the fake device into the window, so this pointer must not be
    // used once the window is gone.
    test::FakeSerialDevice* device = nullptr;
    std::unique_ptr<frmTerminal> window;

    frmTerminal& start(bool open = true) {
        auto fake = std::make_unique<test::FakeSerialDevice>();
        // Taken before the move below, which leaves the unique_ptr empty.
        device = fake.get();
        // The last argument gives the same device path for any port number, so no real port is
        // looked up.
        window = std::make_unique<frmTerminal>(std::move(fake), prompts, frmTerminal::Clock{},
                                               [](int) { return QStringLiteral("/dev/fake"); });
        // A function that does nothing, so a request to end the program leaves the test process
        // running.
        window->setEndProgram([] {});
        window->show();
        if (open) {
            // This is a toggle, so it is called just once on a new window; start(false) leaves the
            // port closed for tests that need that.
            window->togglePortOpen();
        }
        return *window;
    }
};

}  // namespace

class TestViews : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    void init() { openSettingsStore()->clear(); }

    // Recorded sequences and what the screen shows after them.
    void screenCells_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QRgb>("fg");
        // The defaults look at the top left cell and expect default colours. The fg value is
        // compared only when the expected flags lack DefaultFg.
        const auto row = [](const char* name, QByteArray bytes, QString text, int r = 0, int c = 0,
                            int flags = VtCell::DefaultFg | VtCell::DefaultBg, QRgb fg = 0) {
            QTest::newRow(name) << bytes << text << r << c << flags << fg;
        };
        row("plain text and CR LF", "ab\r\ncd", "ab|cd||||");
        // The reset comes after the R, whose cell must keep the pen it was written with. DefaultFg
        // is absent because the red was set explicitly.
        row("bold red", "\x1b[1;31mR\x1b[0m", "R|||||", 0, 0, VtCell::Bold | VtCell::DefaultBg,
            qRgb(224, 0, 0));
        // In the 256-colour palette the colour cube starts at 16. 196 - 16 = 180 = 5 * 36, which
        // is full red with no green or blue.
        row("256 colours", "\x1b[38;5;196mX", "X|||||", 0, 0, VtCell::DefaultBg, qRgb(255, 0, 0));
        row("true colour", "\x1b[38;2;1;2;3mX", "X|||||", 0, 0, VtCell::DefaultBg, qRgb(1, 2, 3));
        // Reverse is kept as a flag and the colours are not swapped in the cell, so both default
        // flags remain.
        row("underline and reverse", "\x1b[4;7mU", "U|||||", 0, 0,
            VtCell::Underline | VtCell::Reverse | VtCell::DefaultFg | VtCell::DefaultBg);
        // Positions in the sequences count from 1. After Y the cursor is in column 2, two rows
        // down is row 3, so Z lands at row 2, column 1 counted from 0.
        row("cursor moves", "\x1b[3;5HX\x1b[1;1HY\x1b[2BZ", "Y|| Z  X|||", 2, 1);
        // The cursor goes up from the end of "def" and the whole first line is erased, whatever
        // column the cursor is in.
        row("erase line", "abc\r\ndef\x1b[1A\x1b[2K", "|def||||");
        row("erase screen", "abc\r\ndef\x1b[2J", "|||||");
        // The region is rows 2 and 3. The line end after "two" comes at its bottom margin, so
        // "one" leaves the region while "top" above it stays.
        row("scroll region", "\x1b[2;3r\x1b[1;1Htop\x1b[2;1Hone\r\ntwo\r\nthree\x1b[r",
            "top|two|three|||");
        // The screen's rows turned past their first place, then a region scrolled both ways.
        row("scroll region after the screen scrolled",
            "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\x1b[2;5r\x1b[5;1H\nX\x1b[2;1H\x1bMY\x1b[r",
            "3|Y|5|6|7|8");
        row("alternate screen is left as it was", "main\x1b[?1049h\x1b[2J\x1b[Halt\x1b[?1049l",
            "main|||||");
        // ESC ( 0 selects the line drawing set, in which these letters stand for corners and bars;
        // ESC ( B goes back to ASCII.
        row("line drawing box", "\x1b(0lqk\r\nx x\r\nmqj\x1b(B",
            QStringLiteral("\u250c\u2500\u2510|\u2502 \u2502|\u2514\u2500\u2518|||"));
        // Row 3, column 1 is the P of " PID", written in reverse video after the clear; nothing of
        // the old junk may remain.
        row("a top-like full redraw",
            "old junk\r\nmore\x1b[H\x1b[2Jtop - 12:00\r\nTasks: 1\x1b[4;1H\x1b[7m PID\x1b[m",
            "top - 12:00|Tasks: 1|| PID||", 3, 1,
            VtCell::Reverse | VtCell::DefaultFg | VtCell::DefaultBg);
        row("UTF-8", "\xc3\xa9\xe2\x82\xac", QStringLiteral("\u00e9\u20ac|||||"));
        // Each character takes two cells, so column 1 is the right half of the first and carries
        // Continuation. The literal is split because "\x87ab" would be read as one long hex
        // escape.
        row("wide characters",
            "\xe4\xb8\xad\xe6\x96\x87"
            "ab",
            QStringLiteral("\u4e2d\u6587ab|||||"), 0, 1,
            VtCell::Continuation | VtCell::DefaultFg | VtCell::DefaultBg);
        // The accent takes no cell of its own, so column 1 already holds the x with plain default
        // flags.
        row("combining marks", "e\xcc\x81x", QStringLiteral("e\u0301x|||||"), 0, 1);
        // Inserting two blanks at column 3 and typing XY gives "abXYcdefghij". Column 8 is then
        // the f, and deleting three characters removes "fgh".
        row("insert and delete characters", "abcdefghij\x1b[1;3H\x1b[2@XY\x1b[1;8H\x1b[3P",
            "abXYcdeij|||||");
        // Three characters are blanked from column 2 on, and the rest stays in place, unlike with
        // a delete.
        row("erase characters", "abcdef\x1b[1;2H\x1b[3X", "a   ef|||||");
        // Two blank lines put in at row 2 push 2, 3 and 4 down to rows 4, 5 and 6. Deleting row 5
        // removes the 3 and brings the 4 up.
        row("insert and delete lines", "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[1M",
            "1|||2|4|");
        row("scroll down", "1\r\n2\r\n3\x1b[1T", "|1|2|3||");
        // Going up from the top row scrolls the screen down. The column is kept, so "above" starts
        // in column 5, where "first" ended.
        row("reverse index at the top", "\x1b[Hfirst\x1bMabove", "     above|first||||");
        // The text looks blank, but the erased cell has lost DefaultBg: it took the blue
        // background of the pen.
        row("an erase fills with the pen's background", "\x1b[44m\x1b[2K", "|||||", 0, 5,
            VtCell::DefaultFg);
        // Text written between the two q sequences is guarded, and the selective erase of the line
        // removes only what is not.
        row("a selective erase keeps guarded text", "\x1b[1\"qKEEP\x1b[0\"qgone\x1b[?2K",
            "KEEP|||||", 0, 0, VtCell::Guarded | VtCell::DefaultFg | VtCell::DefaultBg);
    }
    void screenCells() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, flags);
        QFETCH(QRgb, fg);
        VtScreen screen(kRows, kColumns);
        screen.feed(bytes);
        QCOMPARE(screenText(screen), text);
        const VtCell cell = cellAt(screen, row, column);
        // Compared as a whole, so a flag set in excess fails as much as a missing one.
        QCOMPARE(int(cell.flags), flags);
        if (!cell.has(VtCell::DefaultFg)) {
            QCOMPARE(cell.fg, fg);
        }
    }

    // A received chunk may end anywhere inside a character: it shows once its last byte came.
    void utf8SplitAcrossChunks() {
        const QByteArray text =
            "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"
            "b";
        for (qsizetype cut = 1; cut < text.size(); ++cut) {
            VtScreen screen(kRows, kColumns);
            screen.feed(text.left(cut));
            screen.feed(text.mid(cut));
            QCOMPARE(screen.lineText(screen.screenTop()), QString::fromUtf8(text));
        }
    }

    // Marks that come after their character, even in a later chunk, join its cell; the
    // distinct clusters kept are bounded.
    void combiningMarks() {
        VtScreen screen(kRows, kColumns);
        // The e is already on the screen when its marks arrive in the next feed, so they must
        // reach back to a cell already written.
        screen.feed("ae");
        screen.feed(
            "\xcc\x81\xcc\xa7"
            "b");
        std::vector<int> columns;
        // There is one column for each UTF-16 unit and one more for the end: a is in 0, the e and
        // its two marks in 1, b in 2, and the line ends at 3.
        QCOMPARE(screen.lineText(screen.screenTop(), &columns), QStringLiteral("ae\u0301\u0327b"));
        QCOMPARE(columns, (std::vector<int>{0, 1, 1, 1, 2, 3}));
        QCOMPARE(screen.cellText(cellAt(screen, 0, 1)), QStringLiteral("e\u0301\u0327"));

        // Each base goes with 112 marks, so the pairs are all different. The string reaches three
        // units per allowed cluster at two units a pair, which passes the bound by about half.
        QString many;
        for (char16_t base = 0x100; many.size() < 3 * int(kMaxClusters); ++base) {
            for (char16_t mark = 0x300; mark < 0x370; ++mark) {
                many += QChar(base);
                many += QChar(mark);
            }
        }
        screen.feed(many.toUtf8());
        // The cell just before the cursor holds the last pair written, which came after the bound
        // was reached.
        const VtCell last = cellAt(screen, screen.cursorRow(), screen.cursorColumn() - 1);
        // Past the bound a cell holds its base character alone, so its value stays below the range
        // used for clusters.
        QVERIFY(last.ch < kFirstCluster);
        // The last two units are the final base and its mark; only the base is expected.
        QCOMPARE(screen.cellText(last), many.right(2).left(1));
    }

    void latin1Input() {
        VtScreen screen(kRows, kColumns);
        // With UTF-8 off, each received byte is one character, so e9 and ff show at once and do
        // not wait for more bytes.
        screen.setUtf8(false);
        screen.feed("\xe9\xff");
        QCOMPARE(screen.lineText(screen.screenTop()), QStringLiteral("\u00e9\u00ff"));
        QCOMPARE(screen.keyBytes(Qt::Key_unknown, {}, QStringLiteral("\u00e9")),
                 QByteArray("\xe9"));
        // The euro sign has no Latin-1 byte, so a question mark is sent in its place.
        QCOMPARE(screen.keyBytes(Qt::Key_unknown, {}, QStringLiteral("\u20ac")), QByteArray("?"));
    }

    // With line times on, each line keeps when its text came, through scrolling into the
    // scrollback and back out on a resize; a line that never held text has none.
    void lineTimes() {
        VtScreen screen(kRows, kColumns, 100);
        // The screen's clock reads this variable by reference, so the test decides the time at
        // which each feed arrives.
        qint64 now = 0;
        screen.setLineTimes(true, [&now] { return now; });
        for (int i = 0; i < 20; ++i) {
            now = 1000 + i;
            // Two line ends before each text leave an empty line between the numbered ones, to
            // check that it has no time. The limit of 100 is enough to keep all of them.
            screen.feed("\r\n\r\nline " + QByteArray::number(i));
        }
        int checked = 0;
        for (qint64 n = screen.firstLine(); n < screen.firstLine() + screen.lineCount(); ++n) {
            const QString text = screen.lineText(n);
            if (text.isEmpty()) {
                QCOMPARE(screen.lineTime(n), qint64(0));
                continue;
            }
            QCOMPARE(screen.lineTime(n), 1000 + text.mid(5).toInt());
            ++checked;
        }
        // Without this count, the loop would pass as well if lines had been lost.
        QCOMPARE(checked, 20);
        // A cleared screen's rows lose their times; what is written next takes a new one.
        now = 5000;
        screen.feed("\x1b[H\x1b[2J");
        QCOMPARE(screen.lineTime(screen.screenTop()), qint64(0));
        now = 6000;
        screen.feed("again");
        QCOMPARE(screen.lineTime(screen.screenTop()), qint64(6000));
        // Taller: lines come back from the scrollback with their times.
        screen.resize(kRows + 4, kColumns);
        // Which line is on top depends on how many came back, so the check is just that a line
        // with text has a time.
        QCOMPARE(screen.lineText(screen.screenTop()).isEmpty() ||
                     screen.lineTime(screen.screenTop()) != 0,
                 true);
        // Turning the times off makes lineTime() answer 0, also for the line that was stamped
        // 6000.
        screen.setLineTimes(false);
        QCOMPARE(screen.lineTime(screen.screenTop() + screen.cursorRow()), qint64(0));
    }

    // Lines keep their cells when they scroll off, when a shorter screen pushes them off and a
    // taller one takes them back, and while the alternate screen is used (its lines never reach
    // the scrollback); a reverse-video bar keeps its cells in the scrollback.
    void scrollbackKeepsCells() {
        // The scrollback limit is well above the lines kept here, so none is dropped and line
        // numbers stay valid throughout.
        VtScreen screen(kRows, kColumns, 100);
        for (int i = 0; i < 10; ++i) {
            // The colour codes run from 31 to 36 in turn, so a line restored in the wrong place
            // differs in colour too.
            screen.feed("\x1b[3" + QByteArray::number(1 + i % 6) + "mline " +
                        QByteArray::number(i) + "\x1b[0m\r\n");
        }
        std::vector<VtLine> before;
        for (qint64 n = 0; n < 10; ++n) {
            before.push_back(screen.line(n));
        }
        QVERIFY(screen.firstLine() == 0 && screen.screenTop() > 0);
        // A failing QVERIFY2 returns from the lambda only. The failure is still recorded, and the
        // text passed in tells which step it belongs to.
        const auto linesKept = [&](const char* when) {
            for (qint64 n = 0; n < 10; ++n) {
                QVERIFY2(sameCells(screen.line(n), before[n]),
                         qPrintable(QStringLiteral("line %1 %2").arg(n).arg(when)));
            }
        };
        linesKept("scrolled off");
        const qint64 count = screen.lineCount();
        // Shorter first, then taller and wider, then back. Even eight rows are fewer than the
        // eleven lines present, so no blank line is added and the count must not change.
        for (const auto& [rows, columns] :
             {std::pair{3, kColumns}, {kRows + 2, kColumns + 5}, {kRows, kColumns}}) {
            screen.resize(rows, columns);
            QCOMPARE(screen.lineCount(), count);
            linesKept(qPrintable(QStringLiteral("at %1x%2").arg(rows).arg(columns)));
        }
        // The alternate screen gets more lines than it has rows, so it scrolls; these lines must
        // not add to the count.
        screen.feed("\x1b[?1049h");
        for (int i = 0; i < 20; ++i) {
            screen.feed("alternate\r\n");
        }
        screen.feed("\x1b[?1049l");
        QCOMPARE(screen.lineCount(), count);
        linesKept("after the alternate screen");

        // Taken before the feed, because the line ends that follow move the cursor away from the
        // bar.
        const qint64 barLine = screen.screenTop() + screen.cursorRow();
        // The erase fills the line with reversed blanks, then one line end for each row of the
        // screen pushes it into the scrollback.
        screen.feed("\x1b[7m\x1b[K\x1b[0m" + QByteArray(kRows, '\n'));
        QVERIFY(barLine < screen.screenTop());
        const VtLine bar = screen.line(barLine);
        // The bar has no text at all, so cells that are blank but reversed must not be trimmed
        // from a stored line.
        QCOMPARE(int(bar.size()), kColumns);
        QVERIFY(bar.back().has(VtCell::Reverse));
    }

    // DEC Special Graphics (ESC ( 0) shows each character as xterm does.
    void decGraphics_data() {
        QTest::addColumn<char>("byte");
        QTest::addColumn<uint>("shown");
        const std::pair<char, uint> xterm[] = {
            {'_', 0x00a0},  // blank
            {'`', 0x25c6},  // diamond
            {'a', 0x2592},  // checkerboard
            {'b', 0x2409},  // HT
            {'c', 0x240c},  // FF
            {'d', 0x240d},  // CR
            {'e', 0x240a},  // LF
            {'f', 0x00b0},  // degree
            {'g', 0x00b1},  // plus/minus
            {'h', 0x2424},  // NL
            {'i', 0x240b},  // VT
            {'j', 0x2518},  // lower right corner
            {'k', 0x2510},  // upper right corner
            {'l', 0x250c},  // upper left corner
            {'m', 0x2514},  // lower left corner
            {'n', 0x253c},  // crossing lines
            {'o', 0x23ba},  // scan line 1
            {'p', 0x23bb},  // scan line 3
            {'q', 0x2500},  // scan line 5 (horizontal line)
            {'r', 0x23bc},  // scan line 7
            {'s', 0x23bd},  // scan line 9
            {'t', 0x251c},  // left tee
            {'u', 0x2524},  // right tee
            {'v', 0x2534},  // bottom tee
            {'w', 0x252c},  // top tee
            {'x', 0x2502},  // vertical line
            {'y', 0x2264},  // less than or equal
            {'z', 0x2265},  // greater than or equal
            {'{', 0x03c0},  // pi
            {'|', 0x2260},  // not equal
            {'}', 0x00a3},  // pound
            {'~', 0x00b7},  // centred dot
        };
        for (const auto& [byte, shown] : xterm) {
            QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(int(byte), 0, 16)))
                << byte << shown;
        }
    }
    void decGraphics() {
        QFETCH(char, byte);
        QFETCH(uint, shown);
        for (const QByteArray& designate : {QByteArray("\x1b(0"), QByteArray("\x1b)0\x0e"),
                                            QByteArray("\x1b*0\x1bn"), QByteArray("\x1b+0\x1bo")}) {
            VtScreen screen(kRows, kColumns);
            screen.feed(designate + byte + "\x1b(B\x0f" + byte);
            QCOMPARE(uint(screen.line(screen.screenTop())[0].ch), shown);
            QCOMPARE(screen.line(screen.screenTop())[1].ch, char32_t(byte));
        }
    }

    // Which set the text is shown in as the far end designates and shifts them.
    void characterSets_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, QByteArray bytes, QString text) {
            QTest::newRow(name) << bytes << text;
        };
        row("G0 and back", "q\x1b(0q\x1b(Bq", QStringLiteral("q\u2500q"));
        row("G1 shifted in and out", "\x1b)0q\x0eq\x0fq", QStringLiteral("q\u2500q"));
        row("a single shift takes one character", "\x1b*0\x1bNqq\x1b+0\x1bOqq",
            QStringLiteral("\u2500q\u2500q"));
        row("a single shift used by a UTF-8 character", "\x1b*0\x1bN\xc3\xa9q",
            QStringLiteral("\u00e9q"));
        row("a reset brings ASCII back",
            "\x1b(0q\x1b"
            "cq",
            QStringLiteral("q"));
        row("the British set", "\x1b(A#a\x1b(B#", QStringLiteral("\u00a3a#"));
        row("a far end's own U+2A7D stays", "\xe2\xa9\xbd\x1b(0y", QStringLiteral("\u2a7d\u2264"));
        row("an unknown set leaves it as it was", "\x1b(0\x1b(7q", QStringLiteral("\u2500"));
        row("a cursor save leaves the sets",
            "\x1b(0\x1b"
            "7\x1b(B\x1b"
            "8q",
            QStringLiteral("q"));
    }
    void characterSets() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        VtScreen screen(kRows, kColumns);
        screen.feed(bytes);
        QCOMPARE(screen.lineText(screen.screenTop()), text);
    }

    // New line on LF: an LF-only device's lines start at the left, not as a staircase; a
    // line feed inside a sequence moves down only.
    void newLineOnLf() {
        VtScreen screen(kRows, kColumns);
        screen.feed("one\ntwo\n");
        QCOMPARE(screen.lineText(screen.screenTop() + 1), QStringLiteral("   two"));
        screen.setNewLineOnLf(true);
        screen.feed("\x1b[Hone\ntwo\nab\x1b[3\n1mx");
        QCOMPARE(screen.lineText(screen.screenTop()), QStringLiteral("one"));
        QCOMPARE(screen.lineText(screen.screenTop() + 1), QStringLiteral("twotwo"));
        QCOMPARE(screen.lineText(screen.screenTop() + 2), QStringLiteral("ab"));
        QCOMPARE(screen.lineText(screen.screenTop() + 3), QStringLiteral("  x"));
        screen.setNewLineOnLf(false);
        screen.feed("\nz");
        QCOMPARE(screen.lineText(screen.screenTop() + 4), QStringLiteral("   z"));
    }

    // Every key xterm encodes, with the bytes it sends.
    void keyBytes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applicationCursor");
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, int key, Qt::KeyboardModifiers mods, QString text,
                            bool app, QByteArray bytes) {
            QTest::newRow(name) << key << int(mods) << text << app << bytes;
        };
        // An empty set of modifiers, named to keep the rows below short.
        const Qt::KeyboardModifiers none;
        row("Up", Qt::Key_Up, none, "", false, "\x1b[A");
        row("Down", Qt::Key_Down, none, "", false, "\x1b[B");
        row("Right", Qt::Key_Right, none, "", false, "\x1b[C");
        row("Left", Qt::Key_Left, none, "", false, "\x1b[D");
        // In application cursor mode the arrows start with ESC O, where they otherwise start with
        // ESC [.
        row("Up, application mode", Qt::Key_Up, none, "", true, "\x1bOA");
        row("Left, application mode", Qt::Key_Left, none, "", true, "\x1bOD");
        // The modifier parameter is 1 plus 4 for Ctrl, hence the 5.
        row("Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, "", false, "\x1b[1;5A");
        row("Home", Qt::Key_Home, none, "", false, "\x1b[H");
        row("End", Qt::Key_End, none, "", false, "\x1b[F");
        row("PgUp", Qt::Key_PageUp, none, "", false, "\x1b[5~");
        row("PgDn", Qt::Key_PageDown, none, "", false, "\x1b[6~");
        row("Insert", Qt::Key_Insert, none, "", false, "\x1b[2~");
        row("Delete", Qt::Key_Delete, none, "", false, "\x1b[3~");
        row("F1", Qt::Key_F1, none, "", false, "\x1bOP");
        row("F2", Qt::Key_F2, none, "", false, "\x1bOQ");
        row("F3", Qt::Key_F3, none, "", false, "\x1bOR");
        row("F4", Qt::Key_F4, none, "", false, "\x1bOS");
        // From F5 on the keys send numbers, and the numbering has gaps: 16 is skipped after F5 and
        // 22 after F10.
        row("F5", Qt::Key_F5, none, "", false, "\x1b[15~");
        row("F6", Qt::Key_F6, none, "", false, "\x1b[17~");
        row("F7", Qt::Key_F7, none, "", false, "\x1b[18~");
        row("F8", Qt::Key_F8, none, "", false, "\x1b[19~");
        row("F9", Qt::Key_F9, none, "", false, "\x1b[20~");
        row("F10", Qt::Key_F10, none, "", false, "\x1b[21~");
        row("F11", Qt::Key_F11, none, "", false, "\x1b[23~");
        row("F12", Qt::Key_F12, none, "", false, "\x1b[24~");
        row("Tab", Qt::Key_Tab, none, "\t", false, "\t");
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, and not as Key_Tab with a
        // modifier.
        row("Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", false, "\x1b[Z");
        // Qt gives the text \b for this key, but DEL is what must be sent, so the key counts for
        // more than its text.
        row("Backspace", Qt::Key_Backspace, none, "\b", false, "\x7f");
        row("Escape", Qt::Key_Escape, none, "\x1b", false, "\x1b");
        row("Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", false, "\x01");
        row("Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", false, "\x03");
        // Ctrl+I, Ctrl+J and Ctrl+M must send the plain control codes 9, 10 and 13, not an
        // extended form with a modifier.
        row("Ctrl+I", Qt::Key_I, Qt::ControlModifier, "\t", false, "\t");
        row("Ctrl+J", Qt::Key_J, Qt::ControlModifier, "\n", false, "\n");
        row("Ctrl+M", Qt::Key_M, Qt::ControlModifier, "\r", false, "\r");
        row("Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", false, "\x1b");
        row("Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, "\x1a", false, "\x1a");
        row("Alt+x: ESC prefix", Qt::Key_X, Qt::AltModifier, "x", false, "\x1bx");
        // The text is empty here, so the control code 3 has to come from the key itself; Alt then
        // puts ESC in front.
        row("Ctrl+Alt+C", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, "", false, "\x1b\x03");
        row("a letter", Qt::Key_A, none, "a", false, "a");
        row("a character in UTF-8", Qt::Key_unknown, none, QStringLiteral("\u00e9"), false,
            "\xc3\xa9");
        // A modifier pressed by itself must give an empty result, or each capital letter would
        // send extra bytes.
        row("Shift alone sends nothing", Qt::Key_Shift, Qt::ShiftModifier, "", false, "");
    }
    void keyBytes() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, applicationCursor);
        QFETCH(QByteArray, bytes);
        VtScreen screen(kRows, kColumns);
        if (applicationCursor) {
            // The mode is switched by the sequence a far end would send, so this also checks that
            // the screen's key encoding follows what it was fed.
            screen.feed("\x1b[?1h");
        }
        QCOMPARE(screen.keyBytes(key, Qt::KeyboardModifiers(modifiers), text), bytes);
    }

    void queriesAreAnswered_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("answer");
        // The first sequence puts the cursor at row 3, column 7, and the answer must report that
        // place, counting from 1.
        QTest::newRow("cursor position")
            << QByteArray("\x1b[3;7H\x1b[6n") << QByteArray("\x1b[3;7R");
        QTest::newRow("device attributes") << QByteArray("\x1b[c") << QByteArray("\x1b[?1;2c");
        // Plain text must leave the sink unused, as any answer would be sent to the far end as if
        // typed.
        QTest::newRow("text asks nothing") << QByteArray("hello") << QByteArray();
    }
    void queriesAreAnswered() {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, answer);
        VtScreen screen(kRows, kColumns);
        QByteArray answered;
        // The result is compared right after feed(), so the screen has to call this sink before
        // feed() returns.
        screen.setAnswerSink([&answered](const QByteArray& bytes) { answered += bytes; });
        screen.feed(query);
        QCOMPARE(answered, answer);
    }

    // Input no terminal should see: nothing hangs, memory stays bounded, the next valid
    // sequence draws as usual.
    void badInputIsBounded_data() {
        QTest::addColumn<QByteArray>("bytes");
        // One megabyte of the digit 7, which is a valid parameter character, so the CSI sequence
        // never reaches an end.
        const QByteArray mega(1 << 20, '7');
        QTest::newRow("endless CSI parameters") << QByteArray("\x1b[") + mega;
        QTest::newRow("endless OSC string") << QByteArray("\x1b]0;") + mega;
        QTest::newRow("endless DCS string") << QByteArray("\x1bP") + mega;
        QTest::newRow("1 MB of one line") << QByteArray(1 << 20, 'x');
        QTest::newRow("NULs") << QByteArray(1 << 16, '\0');
        // After the ff bytes comes a two-byte lead with no continuation, then a three-byte
        // character that breaks off at the end of the input.
        QTest::newRow("invalid UTF-8") << QByteArray(1 << 16, '\xff') + "\xc3\x28\xe2\x82";
        // Each sequence is cut short by the ESC of the next one, and the last ESC is followed by
        // nothing.
        QTest::newRow("truncated sequences") << QByteArray("\x1b[1;\x1b[?\x1b(\x1b]\x1b");
    }
    void badInputIsBounded() {
        QFETCH(QByteArray, bytes);
        constexpr int limit = 100;
        VtScreen screen(kRows, kColumns, limit);
        // In pieces, as a port delivers it.
        for (qsizetype at = 0; at < bytes.size(); at += 1000) {
            screen.feed(bytes.mid(at, 1000));
        }
        // The limit applies to the scrollback alone; the rows of the screen come on top of it.
        QVERIFY(screen.lineCount() <= limit + kRows);
        // BEL and ST end any string; then a clear screen and text.
        screen.feed("\x07\x1b\\\x18\x1b[0m\x1b[H\x1b[2JOK");
        // Seeing just "OK" shows that the parser left the unfinished string or sequence and that
        // the clear removed what it had drawn.
        QCOMPARE(screen.lineText(screen.screenTop()), QStringLiteral("OK"));
    }

    // The view parses on a thread of its own: chunks split anywhere (inside sequences too)
    // and fed faster than it parses reach the screen whole and in order, as one feed would
    // leave them; answers come back in order, each marked as its chunk was fed.
    void vtViewParsesEveryChunkInOrder() {
        QByteArray stream;
        // Three times the queue's limit is fed without a pause, so the feeding side has to cope
        // with a full queue. The wide character at each line's end gives cuts inside UTF-8 a
        // chance.
        for (int i = 0; stream.size() < 3 * kMaxQueuedBytes; ++i) {
            stream += "\x1b[" + QByteArray::number(31 + i % 7) + "mline " + QByteArray::number(i) +
                      "\x1b[0m \xe4\xb8\xad\r\n";
        }
        VtView view;
        view.resize(400, 200);
        QList<QPair<QByteArray, bool>> answers;
        // The second value is the mark given to feed() with the chunk that held the query, so a
        // caller can tell which answers may be sent on.
        view.setAnswerSender([&answers](const QByteArray& answer, bool answerable) {
            answers.append({answer, answerable});
        });
        // Sizes run 1, 8, 15 and so on and stay between 7 and 1003 after the first, so the cuts
        // keep shifting against the lines.
        for (qsizetype at = 0, size = 1; at < stream.size(); at += size, size = size % 997 + 7) {
            view.feed(stream.mid(at, size));
        }
        // Marked false: the answer must still come back, carrying that mark, and ahead of the
        // answer to the query fed next.
        view.feed("\x1b[6n", false);
        view.feed("\x1b[c");
        // Asked for after the last feed. The lines are compared without waiting, so screen() must
        // bring in all that is still queued.
        const VtScreen& screen = view.screen();
        // The reference is a screen of the same size, fed on this thread in one piece.
        VtScreen direct(screen.rows(), screen.columns());
        direct.feed(stream);
        QCOMPARE(screen.firstLine(), direct.firstLine());
        QCOMPARE(screen.lineCount(), direct.lineCount());
        for (qint64 n = direct.firstLine(); n < direct.firstLine() + direct.lineCount(); ++n) {
            QVERIFY2(sameCells(screen.line(n), direct.line(n)), qPrintable(direct.lineText(n)));
        }
        // The stream ends with a line end, so the column is 1; the row is raised by one because
        // cursorRow() counts from 0.
        const QByteArray position = "\x1b[" + QByteArray::number(direct.cursorRow() + 1) + ";1R";
        // The lines could be compared at once, but the answers are delivered through the event
        // loop and have to be waited for.
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers[0], qMakePair(position, false));
        QCOMPARE(answers[1], qMakePair(QByteArray("\x1b[?1;2c"), true));
    }

    // Past its limit the scrollback keeps the newest lines; Find sees those, Clear empties all.
    void scrollbackLimitClearAndFind() {
        constexpr int limit = 50;
        VtView view;
        view.resize(400, 200);
        // Set before feeding, so the oldest lines are dropped while the new ones come in.
        view.screen().setScrollbackLimit(limit);
        for (int i = 0; i < 300; ++i) {
            view.feed(QStringLiteral("line %1\r\n").arg(i).toLatin1());
        }
        const VtScreen& screen = view.screen();
        QCOMPARE(screen.lineCount(), qint64(limit + screen.rows()));
        QCOMPARE(screen.lineText(screen.firstLine()),
                 QStringLiteral("line %1").arg(300 - limit - screen.rows() + 1));
        QVERIFY(!view.find(QStringLiteral("line 10\0"), false, Qt::CaseSensitive));
        QVERIFY(!view.find(QStringLiteral("line 200"), false, Qt::CaseSensitive));
        // The term is in capitals and the line is not, so this finds it only because case is
        // ignored; the same search with case kept fails below.
        QVERIFY(view.find(QStringLiteral("LINE 299"), false, Qt::CaseInsensitive));
        QCOMPARE(view.selectedText(), QStringLiteral("line 299"));
        QVERIFY(!view.find(QStringLiteral("LINE 299"), false, Qt::CaseSensitive));
        // Searches backwards. The line with just the number 29 was dropped long ago, so the match
        // is the start of one from 290 to 299.
        QVERIFY(view.find(QStringLiteral("line 29"), true, Qt::CaseSensitive));
        QCOMPARE(view.selectedText(), QStringLiteral("line 29"));
        view.clearView();
        // Clearing leaves the blank screen itself, so the count is the screen's rows and not zero,
        // unlike in the Hex view below.
        QCOMPARE(screen.lineCount(), qint64(screen.rows()));
        QVERIFY(!view.find(QStringLiteral("line"), false, Qt::CaseSensitive));

        HexView hex;
        hex.log().setRowLimit(limit);
        for (int i = 0; i < 300; ++i) {
            // Each number is a chunk of at most three bytes and so makes one row, which gives 300
            // rows against a limit of 50.
            hex.add(QByteArray::number(i), false, 0);
        }
        QCOMPARE(hex.lineCount(), qint64(limit));
        // The bars surround the character column, so the term matches a row whose whole text is
        // 100 and not digits elsewhere in a row.
        QVERIFY(!hex.find(QStringLiteral("|100|"), false, Qt::CaseSensitive));
        QVERIFY(hex.find(QStringLiteral("|299|"), false, Qt::CaseSensitive));
        hex.clearView();
        QCOMPARE(hex.lineCount(), qint64(0));
    }

    // Each chunk starts a row; rows hold 16 bytes; offsets count each direction's stream.
    void hexRowsForOddSplits_data() {
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<QList<int>>("rowSizes");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("one byte") << QList<int>{1} << QList<int>{1} << QList<int>{0};
        // The 15-byte row is not filled up by the next chunk. The 17 bytes take a row of 16 and
        // one of 1, and the offsets add up to 15, 31 and 47.
        QTest::newRow("15, 16, 17")
            << QList<int>{15, 16, 17} << QList<int>{15, 16, 16, 1} << QList<int>{0, 15, 31, 47};
        // The single byte after the 33 starts a row at offset 33, although the row before it holds
        // just one byte.
        QTest::newRow("33 then 1")
            << QList<int>{33, 1} << QList<int>{16, 16, 1, 1} << QList<int>{0, 16, 32, 33};
        QTest::newRow("empty chunk adds nothing")
            << QList<int>{0, 2} << QList<int>{2} << QList<int>{0};
    }
    void hexRowsForOddSplits() {
        QFETCH(QList<int>, chunks);
        QFETCH(QList<int>, rowSizes);
        QFETCH(QList<int>, offsets);
        HexView view;
        QByteArray all;
        for (const int size : chunks) {
            QByteArray chunk;
            for (int i = 0; i < size; ++i) {
                // The values go on counting from one chunk to the next, so a lost, doubled or
                // swapped byte shows when the rows are joined again.
                chunk.append(char(all.size() + i));
            }
            all += chunk;
            view.add(chunk, false, 0);
        }
        QByteArray shown;
        QCOMPARE(view.lineCount(), qint64(rowSizes.size()));
        for (int i = 0; i < rowSizes.size(); ++i) {
            const HexRow row = view.log().row(view.firstLine() + i);
            QCOMPARE(int(row.count), rowSizes[i]);
            QCOMPARE(row.offset, qint64(offsets[i]));
            // Only the first count entries of the row's bytes belong to it; a short row does not
            // use the rest.
            shown.append(reinterpret_cast<const char*>(row.bytes.data()), row.count);
        }
        QCOMPARE(shown, all);
    }

    // A chunk far larger than the rows kept keeps only its tail, with the right offsets.
    void hexHugeChunkIsBounded() {
        HexLog log(100);
        // 1 MB would need 65,536 rows of 16 bytes, far more than the 100 this log keeps.
        QByteArray chunk(1 << 20, 'a');
        chunk.append("tail");
        log.append(chunk, false, 0);
        QCOMPARE(log.rowCount(), qint64(100));
        const HexRow last = log.row(log.firstRow() + log.rowCount() - 1);
        // Worked out from the row's own count, so it holds however the tail was divided into rows;
        // the dropped bytes must still be counted.
        QCOMPARE(last.offset, qint64(chunk.size() - last.count));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(last.bytes.data()), last.count).right(4),
                 QByteArray("tail"));
        // The first byte sent has offset 0 in spite of the megabyte received, since the two
        // directions are counted apart.
        log.append("x", true, 0);
        QCOMPARE(log.row(log.firstRow() + log.rowCount() - 1).offset, qint64(0));
    }

    void hexRowText() {
        HexRow row;
        row.sent = true;
        row.offset = 0x1f0;
        row.count = 10;
        // The NUL inside would end a C string, so the length of 10 is given by hand below. The
        // space after \xff also ends that hex escape.
        const char bytes[] = "AB\x00\x7f\xff 0123";
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes), 10, row.bytes.begin());
        // Qualified because this slot hides the function. The ten bytes are padded to the width of
        // sixteen, so the character column stays aligned; 00, 7F and FF appear as dots.
        QCOMPARE(lumarc::hexRowText(row),
                 QStringLiteral("TX 000001F0 41 42 00 7F FF 20 30 31 32 33                   "
                                "|AB... 0123|"));
        // Built from local time, so the time of day expected below does not depend on the time
        // zone of the machine.
        const qint64 opened = QDateTime(QDate(2025, 1, 1), QTime(10, 0)).toMSecsSinceEpoch();
        QCOMPARE(timestampText(Timestamps::Off, opened, opened), QString());
        QCOMPARE(timestampText(Timestamps::TimeOfDay, opened + 1234, opened),
                 QStringLiteral("10:00:01.234 "));
        // 3,723,004 ms are one hour, two minutes, three seconds and four milliseconds.
        QCOMPARE(timestampText(Timestamps::SincePortOpen, opened + 3723004, opened),
                 QStringLiteral("+01:02:03.004 "));
    }

    // At the window's first size the widest hex row is in sight whole, each character drawn in
    // the cell that selection and Copy take it from; a wider window gives the chosen size back.
    void hexRowFitsTheFirstWindow_data() {
        QTest::addColumn<Timestamps>("stamps");
        test::row("no timestamps", Timestamps::Off);
        test::row("time of day", Timestamps::TimeOfDay);
        test::row("since the port opened", Timestamps::SincePortOpen);
    }
    void hexRowFitsTheFirstWindow() {
        QFETCH(Timestamps, stamps);
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        views.setView(ViewKind::Hex);
        views.setTimestamps(stamps);
        // A full row of bytes together with the chosen timestamp gives the widest line the view
        // can show.
        rig.device->feed(QByteArray(kHexRowBytes, 'x'));
        HexView& hex = views.hexView();
        QTRY_COMPARE(hex.lineCount(), qint64(1));
        const QString widest = hex.lineText(hex.firstLine());
        // Used at three window sizes. A failing check inside returns from the lambda only, so the
        // callers ask currentTestFailed() before going on.
        const auto verifyWholeRowInSight = [&] {
            const QFont& font = hex.viewFont();
            const int cell = QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
            QVERIFY2(widest.size() <= hex.visibleColumns(),
                     qPrintable(QStringLiteral("%1 columns in sight, %2 needed")
                                    .arg(hex.visibleColumns())
                                    .arg(widest.size())));
            // Compares the real drawn width with whole cells. An advance even slightly off a whole
            // pixel would add up along the row and move characters out of the cells the mouse
            // selects.
            QCOMPARE(QFontMetricsF(font).horizontalAdvance(widest), qreal(widest.size() * cell));
        };
        verifyWholeRowInSight();
        if (QTest::currentTestFailed()) {
            return;
        }

        // The pixel size of the system's fixed font is the one the view should use whenever there
        // is room for it.
        const int chosenPixels =
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).pixelSize();
        const QSize firstSize = window.size();
        window.resize(firstSize * 3);
        // Polled, because the font is fitted again only after the resize has reached the view.
        QTRY_COMPARE(QFontInfo(hex.viewFont()).pixelSize(), chosenPixels);
        verifyWholeRowInSight();
        if (QTest::currentTestFailed()) {
            return;
        }
        window.resize(firstSize);
        // Back at the first size the font must shrink again, which also proves that fitting was
        // needed there.
        QTRY_VERIFY(QFontInfo(hex.viewFont()).pixelSize() < chosenPixels);
        verifyWholeRowInSight();
    }

    // The received stream is shown whole in every view, whichever was chosen while it came;
    // the log path (the Text view's filter) sees all of it as before.
    void viewSwitchMidStreamLosesNothing() {
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        const QByteArray parts[] = {"one\r\n", "two\r\n", "three\r\n"};
        // Each part arrives while a different view is shown, so each view misses being in front
        // for two of the three.
        const ViewKind order[] = {ViewKind::Text, ViewKind::Vt, ViewKind::Hex};
        QByteArray all;
        for (int i = 0; i < 3; ++i) {
            views.setView(order[i]);
            rig.device->feed(parts[i]);
            all += parts[i];
            // Each part is shorter than a hex row and makes one, so the count tells that it has
            // arrived. Waiting also keeps two parts from being read as a single chunk.
            QTRY_COMPARE(views.hexView().log().rowCount(), qint64(i + 1));
        }
        // The Text view was in front for the first part only, yet it must hold all three.
        QCOMPARE(window.txtTerm().text(), QString::fromLatin1(all));
        // The VT screen catches up on what came while another view was shown.
        views.setView(ViewKind::Vt);
        // Taken after the switch to the VT view, so that the screen has what came in the meantime.
        const VtScreen& screen = views.vtView().screen();
        QCOMPARE(screen.lineText(screen.screenTop()), QStringLiteral("one"));
        QCOMPARE(screen.lineText(screen.screenTop() + 2), QStringLiteral("three"));
        QByteArray hexBytes;
        for (qint64 n = 0; n < views.hexView().log().rowCount(); ++n) {
            const HexRow row = views.hexView().log().row(views.hexView().firstLine() + n);
            hexBytes.append(reinterpret_cast<const char*>(row.bytes.data()), row.count);
        }
        // Joining the rows gives the stream back, which shows that nothing was dropped or repeated
        // at the switches.
        QCOMPARE(hexBytes, all);
        QVERIFY(rig.prompts.done());
    }

    // A large backlog is taken in slices, newest last; queries after the switch are answered.
    void vtCatchesUpInSlices() {
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        QByteArray backlog;
        // More than four slices of backlog, so a single slice cannot reach the last line.
        for (int i = 0; backlog.size() < 4 * kVtCatchUpSlice; ++i) {
            backlog += "line " + QByteArray::number(i) + "\r\n";
        }
        backlog += "newest";
        rig.device->feed(backlog);
        // The device must be read empty while the Text view is in front, so that all of it is
        // backlog for the VT view. The long timeout allows for the amount.
        QTRY_COMPARE_WITH_TIMEOUT(rig.device->unreadCount(), 0, 20000);
        views.setView(ViewKind::Vt);
        // The screen afresh each time: it takes the slices fed since.
        const auto cursorLine = [&views] {
            const VtScreen& screen = views.vtView().screen();
            return screen.lineText(screen.screenTop() + screen.cursorRow());
        };
        // Right after the switch the last line must not be there yet: the backlog is not parsed in
        // one long step that would block the window.
        QVERIFY(cursorLine() != QStringLiteral("newest"));
        QTRY_COMPARE(cursorLine(), QStringLiteral("newest"));
        rig.device->feed("\x1b[6n");
        // Only the start is checked, since the cursor's place in the answer depends on the size of
        // the screen.
        QTRY_VERIFY(rig.device->written().startsWith("\x1b["));
        QVERIFY(rig.prompts.done());
    }

    // Paste in the VT and Hex views sends the clipboard's bytes exactly, line ends as Enter.
    void pasteSendsExactBytes_data() {
        QTest::addColumn<ViewKind>("view");
        QTest::addColumn<EnterSends>("enter");
        QTest::addColumn<QByteArray>("sent");
        // The clipboard holds both CR LF and a lone LF, and each becomes one CR. The e with an
        // accent goes out as the byte e9, and the euro sign as '?'.
        QTest::newRow("VT, Enter CR")
            << ViewKind::Vt << EnterSends::Cr << QByteArray("AT+CMGS=\"1\"\r\xe9?\rend");
        QTest::newRow("Hex, Enter CR LF")
            << ViewKind::Hex << EnterSends::CrLf << QByteArray("AT+CMGS=\"1\"\r\n\xe9?\r\nend");
        QTest::newRow("Text, Enter LF")
            << ViewKind::Text << EnterSends::Lf << QByteArray("AT+CMGS=\"1\"\n\xe9?\nend");
    }
    void pasteSendsExactBytes() {
        QFETCH(ViewKind, view);
        QFETCH(EnterSends, enter);
        QFETCH(QByteArray, sent);
        Rig rig;
        frmTerminal& window = rig.start();
        window.views().setView(view);
        // Text put there beforehand shows at the end that pasting only sends and does not edit the
        // Text view.
        window.txtTerm().setText(QStringLiteral("kept"));
        QApplication::clipboard()->setText(QStringLiteral("AT+CMGS=\"1\"\r\n\u00e9\u20ac\nend"));
        // Through the menu entry, as the user chooses it.
        window.findChild<QAction*>(QStringLiteral("mnuEnterSends") + QString::number(int(enter)))
            ->trigger();
        window.findChild<QAction*>(QStringLiteral("mnuViewPaste"))->trigger();
        QTRY_COMPARE(rig.device->written(), sent);
        QCOMPARE(window.txtTerm().text(), QStringLiteral("kept"));
        QVERIFY(rig.prompts.done());
    }

    // The keypad's keys as xterm sends them, in the numeric and the application keypad mode;
    // "Enter" stands for the Enter choice.
    void keypadKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("application");
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, int key, const char* text, bool app,
                            const char* bytes) {
            QTest::newRow(name) << key << QString(text) << app << QByteArray(bytes);
        };
        struct Key {
            const char* name;
            int key;
            const char* text;
        };
        // With Num Lock on the digits and signs type themselves in both modes, as in xterm.
        const Key typed[] = {{"0", Qt::Key_0, "0"},           {"1", Qt::Key_1, "1"},
                             {"5", Qt::Key_5, "5"},           {"9", Qt::Key_9, "9"},
                             {"period", Qt::Key_Period, "."}, {"plus", Qt::Key_Plus, "+"},
                             {"minus", Qt::Key_Minus, "-"},   {"star", Qt::Key_Asterisk, "*"},
                             {"slash", Qt::Key_Slash, "/"}};
        for (const Key& key : typed) {
            for (const bool app : {false, true}) {
                row(qPrintable(
                        QStringLiteral("%1, %2").arg(key.name, app ? "application" : "numeric")),
                    key.key, key.text, app, key.text);
            }
        }
        // With Num Lock off they move the cursor, as the cursor keys do.
        row("Up (8), numeric", Qt::Key_Up, "", false, "\x1b[A");
        row("Up (8), application", Qt::Key_Up, "", true, "\x1b[A");
        row("End (1), application", Qt::Key_End, "", true, "\x1b[F");
        row("PgUp (9), application", Qt::Key_PageUp, "", true, "\x1b[5~");
        row("Delete (.), application", Qt::Key_Delete, "", true, "\x1b[3~");
        row("Enter, numeric", Qt::Key_Enter, "\r", false, "Enter");
        row("Enter, application", Qt::Key_Enter, "\r", true, "\x1bOM");
    }
    void keypadKeys() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, application);
        QFETCH(QByteArray, bytes);
        VtView vt;
        QByteArray sent;
        vt.setKeySender([&sent](const QByteArray& keyBytes) { sent += keyBytes; });
        vt.setEnterSender([&sent] { sent += "Enter"; });
        if (application) {
            vt.feed("\x1b=");
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeypadModifier, text);
        QApplication::sendEvent(&vt, &press);
        QCOMPARE(sent, bytes);
        // Back in the numeric mode (DECKPNM) the keypad's Enter is the Enter choice again.
        vt.feed("\x1b>");
        sent.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&vt, &enter);
        QCOMPARE(sent, QByteArray("Enter"));
    }

    // New Line on LF, off at first, turns an LF-only device's staircase into lines in the VT
    // view alone; it is kept per device.
    void newLineOnLfEntry() {
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        auto* entry = window.findChild<QAction*>(QStringLiteral("mnuVtNewLineOnLf"));
        QVERIFY(entry != nullptr);
        QVERIFY(entry->isCheckable());
        QVERIFY(!entry->isChecked());
        const QString boardA = QStringLiteral("/dev/serial/by-id/board-a");
        const QString boardB = QStringLiteral("/dev/serial/by-id/board-b");
        views.setDeviceKey(boardA);
        views.setView(ViewKind::Vt);
        rig.device->feed("one\n");
        QTRY_VERIFY(!window.txtTerm().text().isEmpty());
        const QString textOff = window.txtTerm().text();
        entry->trigger();
        QVERIFY(views.newLineOnLf());
        rig.device->feed("one\ntwo");
        // Asked through the view each time: it hands the screen over only once the feeder has
        // parsed what was queued.
        const auto row = [&views](int below) {
            const VtScreen& screen = views.vtView().screen();
            return screen.lineText(screen.screenTop() + below);
        };
        QTRY_COMPARE(row(2), QStringLiteral("two"));
        QCOMPARE(row(1), QStringLiteral("   one"));
        // The Text view shows what it showed before.
        QTRY_COMPARE(window.txtTerm().text(), textOff + textOff + QStringLiteral("two"));

        // A second board turns it off for itself; each keeps its own.
        views.setDeviceKey(boardB);
        views.load();
        entry->trigger();
        QVERIFY(!views.newLineOnLf());
        views.setDeviceKey(boardA);
        views.load();
        QVERIFY(views.newLineOnLf());
        QVERIFY(entry->isChecked());
        views.setDeviceKey(boardB);
        views.load();
        QVERIFY(!views.newLineOnLf());
        QVERIFY(!entry->isChecked());
        QVERIFY(rig.prompts.done());
    }

    // Keys typed in the VT view leave through the port; the VT view answers a query only while
    // it is shown.
    void vtViewKeysAndAnswers() {
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        views.setView(ViewKind::Vt);
        VtView& vt = views.vtView();
        QTest::keyClick(&vt, Qt::Key_Up);
        QTest::keyClick(&vt, Qt::Key_Return);
        QTest::keyClick(&vt, Qt::Key_C, Qt::ControlModifier);
        // Alt+V would open the View menu; over the VT view it is ESC v.
        QTest::keyClick(&vt, Qt::Key_V, Qt::AltModifier);
        // Up, Return, Ctrl+C and Alt+V in that order. Return sends a lone CR, as no other choice
        // for Enter was made.
        QTRY_COMPARE(rig.device->written(), QByteArray("\x1b[A\r\x03\x1bv"));
        // Empties the record, so the next comparison sees the answer to the query and nothing of
        // the keys.
        rig.device->takeWritten();
        rig.device->feed("\x1b[6n");
        // The cursor is still at the top left, since the typed keys were sent but not drawn: echo
        // is off.
        QTRY_COMPARE(rig.device->written(), QByteArray("\x1b[1;1R"));
        rig.device->takeWritten();
        views.setView(ViewKind::Text);
        rig.device->feed("\x1b[6n");
        // The query has now been read while the Text view is in front; the wait after it leaves
        // time for a wrong answer to go out.
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        QTest::qWait(20);
        // Nor later, when the screen catches up on it.
        views.setView(ViewKind::Vt);
        QTest::qWait(20);
        // Only now is the record checked, so it covers both the time in the Text view and the
        // catching up after the switch.
        QCOMPARE(rig.device->takeWritten(), QByteArray());
        QVERIFY(rig.prompts.done());
    }

    // Echo on in the VT view shows what was sent, once; an answer is not echoed.
    void vtViewEcho() {
        Rig rig;
        frmTerminal& window = rig.start();
        window.views().setView(ViewKind::Vt);
        window.flags().echoOn = true;
        VtView& vt = window.views().vtView();
        QTest::keyClicks(&vt, QStringLiteral("hi"));
        rig.device->feed("\x1b[6n");
        QTRY_COMPARE(rig.device->written(), QByteArray("hi\x1b[1;3R"));
        rig.device->takeWritten();
        QCOMPARE(vt.screen().lineText(vt.screen().screenTop()), QStringLiteral("hi"));
        window.flags().echoOn = false;
    }

    // Send Break holds the line a quarter second, only while the port is open, and says so in
    // the Status panel until Timer2 puts it back.
    void sendBreak() {
        Rig rig;
        frmTerminal& window = rig.start(false);
        QAction* entry = window.findChild<QAction*>(QStringLiteral("mnuSendBreak"));
        QVERIFY(!entry->isEnabled());
        window.togglePortOpen();
        QVERIFY(entry->isEnabled());
        QTimer* reset = window.findChild<QTimer*>(QStringLiteral("Timer2"));
        QVERIFY(!reset->isActive());
        entry->trigger();
        QCOMPARE(rig.device->breakHistory(), QList<bool>{true});
        QCOMPARE(window.panelText(kPanelStatus), QStringLiteral("Status: Break sent (250 ms)"));
        QVERIFY(reset->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(rig.device->breakHistory(), (QList<bool>{true, false}), 2000);
        window.togglePortOpen();
        QVERIFY(!entry->isEnabled());
        QVERIFY(rig.prompts.done());
    }

    // Copy Raw gives the bytes as they came, whatever the Text view made of them; Clear starts
    // it afresh, and it keeps the newest bytes of a long run.
    void copyRawGivesTheBytesReceived() {
        Rig rig;
        frmTerminal& window = rig.start();
        const QByteArray stream("\x1b[01;34mbin\x1b[0m\nab\bc\r\x00\xff\xe2\x82\xac\r\n", 28);
        rig.device->feed(stream.left(7));
        rig.device->feed(stream.mid(7));
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        QTRY_VERIFY(window.txtTerm().text().endsWith(QStringLiteral("\r\n")));
        QAction* entry = window.findChild<QAction*>(QStringLiteral("mnuViewCopyRaw"));
        QVERIFY(entry != nullptr);
        QApplication::clipboard()->clear();
        entry->trigger();
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        QCOMPARE(copied->data(QStringLiteral("application/octet-stream")), stream);
        QCOMPARE(copied->data(QStringLiteral("text/plain")), stream);
        QCOMPARE(window.panelText(kPanelStatus),
                 QStringLiteral("Status: Copied 28 bytes as received"));

        window.findChild<QAction*>(QStringLiteral("mnuViewClear"))->trigger();
        rig.device->feed("after");
        QTRY_COMPARE(window.views().rawReceived(), QByteArray("after"));

        const QByteArray run = QByteArray(kCopyRawBytes, 'a') + QByteArray(kCopyRawBytes, 'b');
        window.views().received(run);
        window.views().received("end");
        const QByteArray kept = window.views().rawReceived();
        QCOMPARE(kept.size(), kCopyRawBytes);
        QVERIFY(kept.endsWith(QByteArray(kCopyRawBytes - 3, 'b') + "end"));
        QVERIFY(rig.prompts.done());
    }

    // The wait for a vanished device and the return show as dim lines with the time in the
    // shown view, on lines of their own; the log never has them, and the far end's backspaces
    // take nothing back from them, so screen and log stay alike.
    void markersInTheShownView() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalViews& views = window.views();
        rig.prompts.expectShowOpen(path);
        window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
        rig.device->feed("one\r\ntw");
        QTRY_VERIFY(window.txtTerm().text().endsWith(QStringLiteral("tw")));
        views.markWaiting(QStringLiteral("/dev/ttyUSB0"));
        rig.device->feed("\b\b\bX\r\n");
        QTRY_VERIFY(window.txtTerm().text().endsWith(QStringLiteral("X\r\n")));
        views.markReconnected();
        const QString time = QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
        const QRegularExpression shown(
            QStringLiteral("^one\r\ntw\r\n\u2500\u2500 %1 waiting for "
                           "/dev/ttyUSB0 \u2500\u2500\r\nX\r\n"
                           "\u2500\u2500 %1 reconnected \u2500\u2500\r\n$")
                .arg(time));
        QVERIFY2(shown.match(window.txtTerm().text()).hasMatch(),
                 qPrintable(window.txtTerm().text()));
        // Dimmed: the marker's block is drawn in the marker colour, received lines are not.
        window.txtTerm().showPendingChanges();
        const QColor dim = viewColoursFor(window.txtTerm().palette().color(QPalette::Base)).marker;
        const auto colourOf = [&](int blockNumber) {
            const QTextBlock block = window.txtTerm().document()->findBlockByNumber(blockNumber);
            const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
            return formats.isEmpty() ? QColor() : formats.front().format.foreground().color();
        };
        QCOMPARE(colourOf(2), dim);
        QCOMPARE(colourOf(1), QColor());
        QCOMPARE(colourOf(4), dim);
        window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("one\r\ntwX\r\n"));
        // Only the shown view: the VT screen has the bytes, not the marks.
        views.setView(ViewKind::Vt);
        VtScreen& screen = views.vtView().screen();
        QCOMPARE(screenText(screen).section(QLatin1Char('|'), 0, 2), QStringLiteral("one|Xw|"));

        // In the VT view the mark starts a line of its own, grey; what follows goes on below.
        views.markWaiting(QStringLiteral("COM1"));
        rig.device->feed("next");
        QTRY_VERIFY(screenText(views.vtView().screen()).contains(QStringLiteral("next")));
        const QStringList rows = screenText(views.vtView().screen()).split(QLatin1Char('|'));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\u2500\u2500 %1 waiting for COM1 \u2500\u2500$").arg(time))
                     .match(rows.value(2))
                     .hasMatch(),
                 qPrintable(rows.join(QLatin1Char('|'))));
        QCOMPARE(rows.value(3), QStringLiteral("next"));
        QVERIFY(!cellAt(views.vtView().screen(), 2, 0).has(VtCell::DefaultFg));
        QVERIFY(cellAt(views.vtView().screen(), 3, 0).has(VtCell::DefaultFg));

        // The Hex view has no lines of text to mark.
        views.setView(ViewKind::Hex);
        const qint64 hexRows = views.hexView().log().rowCount();
        views.markReconnected();
        QCOMPARE(views.hexView().log().rowCount(), hexRows);
        QVERIFY(rig.prompts.done());
    }

    // A larger Text scrollback trims at line starts and keeps at most about its limit; the
    // default keeps the 16,000-character trim exactly.
    void textScrollback() {
        Rig rig;
        frmTerminal& window = rig.start();
        TerminalArea& text = window.txtTerm();
        constexpr int limit = 100000;
        // Chosen before any data comes, so the larger limit governs every trim in this test.
        window.views().setTextCharacters(limit);
        QByteArray line = QByteArray(70, 'x') + "\r\n";
        for (int i = 0; i < 4000; ++i) {
            // The number in front makes each line unique and always six digits, so all lines are
            // 78 characters long. 4000 of them are 312,000 characters, about three times the
            // limit.
            rig.device->feed(QByteArray::number(100000 + i) + line);
        }
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        QTRY_VERIFY(text.text().endsWith(QStringLiteral("103999") + QString(70, 'x') + "\r\n"));
        // The text may go a little over its limit before it is trimmed, hence the extra 1024.
        QVERIFY(text.length() <= limit + 1024);
        // A trim must not throw away more than about half of what the limit allows.
        QVERIFY(text.length() > limit / 2);
        QVERIFY(text.text().startsWith(QStringLiteral("10")));
        // A whole number of 78-character lines is left only if each trim cut exactly at the start
        // of a line.
        QCOMPARE(text.text().size() % int(line.size() + 6), 0);
        // The result is how many characters to drop. Of these eight, five go, which leaves "def"
        // and so starts at a line.
        QCOMPARE(largerTrimOf(QStringLiteral("abc\r\ndef"), 4), 5);
        // A limit under one line's length leaves the cut where it is.
        QCOMPARE(largerTrimOf(QString(40, 'x'), 8), 34);
    }

    // Timestamps in the Text view start each received line, across chunk splits; the log keeps
    // exactly the received text unless its own stamps are chosen.
    void textViewTimestamps() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        Rig rig;
        frmTerminal& window = rig.start();
        // Noted before the timestamps are switched on, to compare with the narrower grid
        // afterwards.
        const int columns = window.views().vtView().screen().columns();
        window.findChild<QAction*>(QStringLiteral("mnuTimestamps1"))->trigger();
        // The VT view keeps its stamps in a gutter, so its grid narrows.
        QVERIFY(window.views().vtView().screen().lineTimesOn());
        QVERIFY(window.views().vtView().screen().columns() < columns);
        // The prompt is announced first, because opening the log asks for its file as soon as the
        // entry is triggered.
        rig.prompts.expectShowOpen(path);
        window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
        // This text was not received, so it must get no timestamp; it also ends its line, so "one"
        // begins a new one.
        window.txtTerm().setText(QStringLiteral("before\r\n"));
        // The chunk ends inside "two". Its stamp comes with the t, and the "wo" in the next chunk
        // must not get another.
        rig.device->feed("one\r\nt");
        // Waits until the first chunk has been read, or the two could arrive as one and the split
        // would go untested.
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        rig.device->feed("wo\r\n\r\nend");
        QTRY_VERIFY(window.txtTerm().text().endsWith(QStringLiteral("end")));
        const QString stamp = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
        // The pattern has a stamp before one, two and end, but none on the empty line between
        // them.
        const QRegularExpression shown(
            QStringLiteral("^before\r\n%1one\r\n%1two\r\n\r\n%1end$").arg(stamp));
        QVERIFY2(shown.match(window.txtTerm().text()).hasMatch(),
                 qPrintable(window.txtTerm().text()));
        // Closing the log first makes sure that everything is in the file when it is read.
        window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("one\r\ntwo\r\n\r\nend"));
        // Off again: new lines come without.
        window.findChild<QAction*>(QStringLiteral("mnuTimestamps0"))->trigger();
        rig.device->feed("\r\nlast");
        // "last" begins a new line and has no stamp, while the lines already shown keep theirs.
        QTRY_VERIFY(window.txtTerm().text().endsWith(QStringLiteral("end\r\nlast")));
        QVERIFY(rig.prompts.done());
    }

    // The log holds exactly what it always did unless timestamps or the raw format are chosen.
    void logChoices_data() {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<QString>("logged");
        // The far end sends "one\r\n\x1b[1mtwo\r\n" in two chunks split inside a line.
        QTest::newRow("as shown, no stamps") << false << false << "one\r\n\x1b[1mtwo\r\n";
        // For this input both formats give the same file: the escape sequence is kept in the log
        // either way.
        QTest::newRow("raw, no stamps") << true << false << "one\r\n\x1b[1mtwo\r\n";
        // The second line is split between chunks and still gets just one stamp, placed before its
        // escape sequence.
        QTest::newRow("as shown, stamps") << false << true << "T one\r\nT \x1b[1mtwo\r\n";
        QTest::newRow("raw, stamps") << true << true << "T one\r\nT \x1b[1mtwo\r\n";
    }
    void logChoices() {
        QFETCH(bool, raw);
        QFETCH(bool, stamps);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        Rig rig;
        frmTerminal& window = rig.start();
        // Format and stamps are chosen before the log is opened, so they apply from its first byte
        // on.
        if (raw) {
            window.findChild<QAction*>(QStringLiteral("mnuLogFormatRaw"))->trigger();
        }
        if (stamps) {
            window.findChild<QAction*>(QStringLiteral("mnuLogTimestamps"))->trigger();
        }
        rig.prompts.expectShowOpen(path);
        window.findChild<QAction*>(QStringLiteral("mnuOpenLog"))->trigger();
        rig.device->feed("one\r\n\x1b[1mt");
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        rig.device->feed("wo\r\n");
        QTRY_COMPARE(rig.device->unreadCount(), 0);
        QTest::qWait(10);
        window.findChild<QAction*>(QStringLiteral("mnuCloseLog"))->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString contents = QString::fromLatin1(file.readAll());
        static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
        // Each stamp becomes a T, so the expected text does not depend on the time at which the
        // test runs.
        contents.replace(stamp, QStringLiteral("T"));
        QCOMPARE(contents, logged);
        QVERIFY(rig.prompts.done());
    }

    // The bytes a hex line stands for, or where it first goes wrong (a position counted in
    // characters from 1, as the refusal says it).
    void hexText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bad");
        QTest::addColumn<QString>("refusal");
        test::row("pairs", "01 A0 ff", QByteArray("\x01\xa0\xff"), -1, "");
        test::row("run of pairs, commas, 0x", "0x0102,a0ff", QByteArray("\x01\x02\xa0\xff"), -1,
                  "");
        test::row("semicolons, tabs, blanks around", "\t01;02 \n", QByteArray("\x01\x02"), -1, "");
        test::row("NUL is a byte", "00", QByteArray(1, '\0'), -1, "");
        test::row("nothing", "  ", QByteArray(), -1, "");
        test::row("odd digit count", "01 A", QByteArray(), 3,
                  "\"A\" is not a hex byte (character 4): type pairs of 0-9 and A-F, such as 01 A0 "
                  "FF.");
        test::row("odd run: the digit left over", "01 ABC 02", QByteArray(), 5,
                  "\"ABC\" is not a hex byte (character 6)");
        test::row("not hex", "0G", QByteArray(), 1, "\"0G\" is not a hex byte (character 2)");
        // A sign is no digit: "-1" is not 0xFF, nor "+F" 0x0F.
        test::row("a minus sign", "01 -1", QByteArray(), 3,
                  "\"-1\" is not a hex byte (character 4)");
        test::row("a plus sign", "+F", QByteArray(), 0, "\"+F\" is not a hex byte (character 1)");
        test::row("a bad digit before an odd count", "ABCG", QByteArray(), 3,
                  "\"ABCG\" is not a hex byte (character 4)");
        test::row("only the first bad piece", "01 0x 0G", QByteArray(), 4,
                  "\"0x\" is not a hex byte (character 5)");
        test::row("0x inside a run is no prefix", "AB0x12", QByteArray(), 3,
                  "\"AB0x12\" is not a hex byte (character 4)");
        test::row("characters, not UTF-16 units, before it", QStringLiteral("\U0001F600 0G"),
                  QByteArray(), 0, "\"\U0001F600\" is not a hex byte (character 1)");
        test::row("a character after an emoji", QStringLiteral("01\U0001F600"), QByteArray(), 2,
                  QStringLiteral("\"01\U0001F600\" is not a hex byte (character 3)"));
        test::row("a long piece is quoted short", QString(200, 'Z'), QByteArray(), 0,
                  "\"" + QString(20, 'Z') + "\" is not");
    }
    void hexText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(int, bad);
        QFETCH(QString, refusal);
        QCOMPARE(firstBadHexDigit(text), qsizetype(bad));
        try {
            QCOMPARE(bytesOfHexText(text), bytes);
            QVERIFY(refusal.isEmpty());
        } catch (const Failure& failure) {
            QVERIFY2(!refusal.isEmpty() && failure.text().startsWith(refusal),
                     qPrintable(failure.text()));
        }
    }

    // The bar sends whole lines with the chosen line end, hex lines as their bytes, keeps a
    // history that Up and Down walk and that the next start restores.
    void sendLineBar() {
        {
            Rig rig;
            frmTerminal& window = rig.start();
            window.findChild<QAction*>(QStringLiteral("mnuSendLineBar"))->trigger();
            SendLineBar& bar = window.views().sendLineBar();
            QVERIFY(bar.isVisible());
            QVERIFY(window.txtTerm().geometry().bottom() < bar.geometry().top());
            QTest::keyClicks(bar.line(), QStringLiteral("AT+CMGS=\"1\""));
            QTest::keyClick(bar.line(), Qt::Key_Return);
            bar.hexMode()->setChecked(true);
            QTest::keyClicks(bar.line(), QStringLiteral("01 A0 FF"));
            QTest::keyClick(bar.line(), Qt::Key_Return);
            QTRY_COMPARE(rig.device->written(), QByteArray("AT+CMGS=\"1\"\r\x01\xa0\xff"));
            // A bad hex line is refused in the field itself: nothing leaves, no box comes up.
            QTest::keyClicks(bar.line(), QStringLiteral("0G"));
            QTest::keyClick(bar.line(), Qt::Key_Return);
            QCOMPARE(bar.line()->text(), QStringLiteral("0G"));
            QVERIFY(!bar.hexError().isEmpty());
            QTest::keyClick(bar.line(), Qt::Key_Up);
            QCOMPARE(bar.line()->text(), QStringLiteral("01 A0 FF"));
            QTest::keyClick(bar.line(), Qt::Key_Up);
            QCOMPARE(bar.line()->text(), QStringLiteral("AT+CMGS=\"1\""));
            QTest::keyClick(bar.line(), Qt::Key_Down);
            QTest::keyClick(bar.line(), Qt::Key_Down);
            QCOMPARE(bar.line()->text(), QStringLiteral("0G"));
            QVERIFY(rig.prompts.done());
        }
        Rig rig;
        frmTerminal& window = rig.start();
        QVERIFY(window.views().sendLineBar().isVisible());
        QCOMPARE(window.views().sendLineBar().history(),
                 (QStringList{QStringLiteral("AT+CMGS=\"1\""), QStringLiteral("01 A0 FF")}));
        QCOMPARE(historyAfterSending({"a", "b", "c"}, "a"), (QStringList{"b", "c", "a"}));
    }

    // A hex typo shows on the field: a red outline and the refusal with the first bad digit's
    // position as its tooltip, the cursor on that digit; nothing is sent and no box comes up.
    // The mark follows the text until it reads as bytes, and goes with Hex.
    void hexErrorShowsInline() {
        Rig rig;
        frmTerminal& window = rig.start();
        window.findChild<QAction*>(QStringLiteral("mnuSendLineBar"))->trigger();
        SendLineBar& bar = window.views().sendLineBar();
        QLineEdit& line = *bar.line();
        const QString description = line.accessibleDescription();
        bar.hexMode()->setChecked(true);
        QTest::keyClicks(&line, QStringLiteral("01 0G"));
        QVERIFY(bar.hexError().isEmpty());
        QTest::keyClick(&line, Qt::Key_Return);
        const QString refusal = QStringLiteral(
            "\"0G\" is not a hex byte (character 5): type pairs of 0-9 and A-F, such as 01 A0 FF.");
        QCOMPARE(bar.hexError(), refusal);
        QCOMPARE(line.toolTip(), refusal);
        QCOMPARE(line.accessibleDescription(), refusal);
        QVERIFY(line.styleSheet().contains(QStringLiteral("border")));
        QCOMPARE(line.cursorPosition(), 4);
        QCOMPARE(line.text(), QStringLiteral("01 0G"));
        QVERIFY(bar.history().isEmpty());

        QTest::keyClick(&line, Qt::Key_End);
        QTest::keyClick(&line, Qt::Key_Backspace);
        QVERIFY(bar.hexError().startsWith(QStringLiteral("\"0\" is not a hex byte (character 4)")));
        QCOMPARE(line.toolTip(), bar.hexError());
        QTest::keyClicks(&line, QStringLiteral("F"));
        QCOMPARE(bar.hexError(), QString());
        QCOMPARE(line.toolTip(), QString());
        QCOMPARE(line.styleSheet(), QString());
        QCOMPARE(line.accessibleDescription(), description);
        QTest::keyClick(&line, Qt::Key_Return);
        QTRY_COMPARE(rig.device->written(), QByteArray("\x01\x0f"));

        QTest::keyClicks(&line, QStringLiteral("zz"));
        QTest::keyClick(&line, Qt::Key_Return);
        QVERIFY(!bar.hexError().isEmpty());
        bar.hexMode()->setChecked(false);
        QCOMPARE(bar.hexError(), QString());
        QCOMPARE(line.styleSheet(), QString());
        bar.hexMode()->setChecked(true);
        QCOMPARE(bar.hexError(), QString());
        bar.hexMode()->setChecked(false);
        QTest::keyClick(&line, Qt::Key_Return);
        QTRY_COMPARE(rig.device->written(), QByteArray("\x01\x0fzz\r"));
        QVERIFY(rig.prompts.done());
    }

    // The choices come back at the next start; a bad saved value leaves the default.
    void choicesAreSaved() {
        {
            Rig rig;
            frmTerminal& window = rig.start(false);
            window.views().setView(ViewKind::Hex);
            window.views().setViewLines(1234);
            window.views().setTimestamps(Timestamps::SincePortOpen);
            window.views().setUtf8(false);
            window.views().setFontSize(20);
            window.views().setFixedPitchText(true);
            window.findChild<QAction*>(QStringLiteral("mnuEnterSends2"))->trigger();
        }
        {
            Rig rig;
            frmTerminal& window = rig.start(false);
            QCOMPARE(window.views().view(), ViewKind::Hex);
            QVERIFY(window.views().hexView().isVisible());
            QVERIFY(!window.txtTerm().isVisible());
            QCOMPARE(window.views().viewLines(), 1234);
            QCOMPARE(window.views().vtView().screen().scrollbackLimit(), 1234);
            QVERIFY(!window.views().vtView().screen().utf8());
            QCOMPARE(window.views().fontSize(), 20);
            QCOMPARE(window.txtTerm().font().pointSize(), 20);
            QVERIFY2(asciiAdvances(window.txtTerm().font()).size() == 1,
                     qPrintable(describe(window.txtTerm().font())));
            QVERIFY(window.findChild<QAction*>(QStringLiteral("mnuEnterSends2"))->isChecked());
            QVERIFY(window.findChild<QAction*>(QStringLiteral("mnuTimestamps2"))->isChecked());
        }
        const std::unique_ptr<QSettings> store = openSettingsStore();
        // The device's own copies would be read first; the hand-edited values are the only ones.
        for (const QString& device : savedDeviceKeys(*store)) {
            store->remove(deviceGroupOf(device));
        }
        store->setValue(kViewSection + "/" + kSavedView, "Sideways");
        store->setValue(kViewSection + "/" + kSavedViewLines, "-5");
        store->sync();
        Rig rig;
        frmTerminal& window = rig.start(false);
        QCOMPARE(window.views().view(), ViewKind::Text);
        QCOMPARE(window.views().viewLines(), kDefaultViewLines);
    }

    // The order of the grid font's fallback, measured by a stand-in so no installed font matters.
    void gridFontFallsBackInOrder_data() {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("even");
        QTest::addColumn<QString>("chosen");
        const QStringList packaged = {"Pack Mono", "Other Mono"};
        QTest::addRow("the desktop's even font is kept")
            << "Desk Mono" << (QStringList{"Desk Mono", "Pack Mono"})
            << QStringList{"Desk Mono", "Pack Mono"} << "Desk Mono";
        QTest::addRow("a proportional desktop font: the first packaged family")
            << "Desk Sans" << (QStringList{"Desk Sans", "Other Mono", "Pack Mono"})
            << QStringList{"Pack Mono", "Other Mono"} << "Pack Mono";
        QTest::addRow("a packaged family not installed is passed over")
            << "Desk Sans" << QStringList{"Other Mono"} << packaged << "Other Mono";
        QTest::addRow("a packaged family that does not measure even is passed over")
            << "Desk Sans" << (QStringList{"Pack Mono", "Other Mono"}) << QStringList{"Other Mono"}
            << "Other Mono";
        QTest::addRow("installed under another case")
            << "Desk Sans" << QStringList{"pack mono"} << packaged << "Pack Mono";
        QTest::addRow("no packaged family: any installed one that measures even")
            << "Desk Sans" << (QStringList{"Serif", "Odd Mono", "Sans"}) << QStringList{"Odd Mono"}
            << "Odd Mono";
        QTest::addRow("nothing measures even: the desktop's font stays")
            << "Desk Sans" << (QStringList{"Desk Sans", "Serif", "Pack Mono"}) << QStringList{}
            << "Desk Sans";
    }
    void gridFontFallsBackInOrder() {
        QFETCH(QString, preferred);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, even);
        QFETCH(QString, chosen);
        QFont asked(preferred, 13, QFont::Bold);
        asked.setItalic(true);
        QStringList measured;
        const QFont font = chooseGridFont(asked, {"Pack Mono", "Other Mono"}, installed,
                                          [&](const QFont& candidate) {
                                              measured << candidate.family();
                                              return even.contains(candidate.family());
                                          });
        QCOMPARE(font.family(), chosen);
        QCOMPARE(font.pointSize(), 13);
        QCOMPARE(font.weight(), QFont::Bold);
        QVERIFY(font.italic());
        // Only installed families are measured, each once.
        for (const QString& family : measured) {
            QVERIFY2(family == preferred || installed.contains(family, Qt::CaseInsensitive),
                     qPrintable(family));
        }
        QCOMPARE(QSet<QString>(measured.begin(), measured.end()).size(), measured.size());
    }

    // Whatever font the views are handed (a desktop's fixed font, its proportional text font,
    // a serif), the VT and Hex grids draw in one whose glyphs all advance alike, and a cell is
    // one glyph wide; a font that already does is kept.
    void gridCellsAreOneGlyphWide_data() {
        QTest::addColumn<QFont>("handed");
        QTest::addRow("the desktop's fixed font")
            << QFontDatabase::systemFont(QFontDatabase::FixedFont);
        QTest::addRow("the desktop's text font")
            << QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QTest::addRow("a sans family") << QFont(QStringLiteral("DejaVu Sans"), 10);
        QTest::addRow("a serif family") << QFont(QStringLiteral("Serif"), 14);
    }
    void gridCellsAreOneGlyphWide() {
        QFETCH(QFont, handed);
        Rig rig;
        frmTerminal& window = rig.start(false);
        VtView& vt = window.views().vtView();
        HexView& hex = window.views().hexView();
        vt.setViewFont(handed);
        hex.setViewFont(handed);
        for (LinesView* view : {static_cast<LinesView*>(&vt), static_cast<LinesView*>(&hex)}) {
            const QFont& font = view->viewFont();
            const QSet<qint64> advances = asciiAdvances(font);
            QVERIFY2(advances.size() == 1, qPrintable(describe(font)));
            const qreal glyph = qreal(*advances.begin()) / 64;
            QVERIFY2(qAbs(view->cellWidth() - glyph) < 1,
                     qPrintable(QStringLiteral("%1: cells %2 px, glyphs %3 px")
                                    .arg(describe(font))
                                    .arg(view->cellWidth())
                                    .arg(glyph)));
            if (asciiAdvances(handed).size() == 1 && view == &vt) {
                QCOMPARE(QFontInfo(font).family(), QFontInfo(handed).family());
            }
        }
        QVERIFY(hasEvenAdvances(gridFontFor(handed)));
    }

    void coloursStayReadable_data() {
        QTest::addColumn<QColor>("background");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("dark theme") << QColor(30, 30, 30);
        QTest::newRow("black") << QColor(Qt::black);
        // The tightest case: by the usual luminance formula white reaches only about 3.9 to 1 on
        // this grey and black about 5.3 to 1.
        QTest::newRow("mid grey") << QColor(128, 128, 128);
    }
    void coloursStayReadable() {
        QFETCH(QColor, background);
        const QColor text = textViewColourFor(background);
        // The name of the colour is printed on failure, since the ratio alone would not tell which
        // one was picked.
        QVERIFY2(contrastRatio(text, background) >= kMinimumContrast, qPrintable(text.name()));
        const ViewColours colours = viewColoursFor(background);
        QVERIFY(contrastRatio(colours.sent, background) >= kMinimumContrast);
        QVERIFY(contrastRatio(colours.timestamp, background) >= kMinimumContrast);
        // On white the plain blue has contrast enough, so it must come back unchanged.
        if (background == QColor(Qt::white)) {
            QCOMPARE(text, QColor(0, 0, 255));
        }
    }

    // A theme changed while Lumarc runs: the Text view's blue follows the new background.
    void textColourFollowsATheme() {
        Rig rig;
        frmTerminal& window = rig.start(false);
        // Kept so that the application's palette can be put back; it is shared by all tests in
        // this process.
        const QPalette light = QApplication::palette();
        QCOMPARE(window.txtTerm().textColor(), textViewColourFor(light.color(QPalette::Base)));
        QPalette dark = light;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        QApplication::setPalette(dark);
        // The new palette reaches the Text view through events, so its background is waited for
        // before the colour is read.
        QTRY_COMPARE(window.txtTerm().palette().color(QPalette::Base), QColor(30, 30, 30));
        const QColor shown = window.txtTerm().textColor();
        // The light palette is restored before the contrast is checked, so a failure there does
        // not leave later tests in the dark one.
        QApplication::setPalette(light);
        QVERIFY2(contrastRatio(shown, QColor(30, 30, 30)) >= kMinimumContrast,
                 qPrintable(shown.name()));
        QTRY_COMPARE(window.txtTerm().textColor(), textViewColourFor(light.color(QPalette::Base)));
    }

    void findMatchesInLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QString>("spans");
        // Matches are written as start+length with spaces between, so "4+2" is two characters from
        // position 4.
        const auto row = [](const char* name, const char* line, const char* term, bool matchCase,
                            const char* spans) {
            QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(term) << matchCase
                                << QString::fromUtf8(spans);
        };
        row("every match", "ab cab ab", "ab", true, "0+2 4+2 7+2");
        row("case ignored", "Ab aB", "ab", false, "0+2 3+2");
        row("case kept", "Ab aB ab", "ab", true, "6+2");
        // The search goes on after the end of a match, so four letters give two matches and not
        // three.
        row("matches do not overlap", "aaaa", "aa", true, "0+2 2+2");
        row("none", "abc", "x", true, "");
        // An empty term would match at every position; it has to give no match at all.
        row("empty term finds nothing", "abc", "", true, "");
    }
    void findMatchesInLine() {
        QFETCH(QString, line);
        QFETCH(QString, term);
        QFETCH(bool, matchCase);
        QFETCH(QString, spans);
        QStringList found;
        for (const auto& [start, length] :
             findMatches(line, term, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)) {
            found << QStringLiteral("%1+%2").arg(start).arg(length);
        }
        QCOMPARE(found.join(QLatin1Char(' ')), spans);
    }

    // Find marks every match in sight, in each view, and the marks outlast the selection: a word
    // found three times covers about three times the pixels of one found once; an empty Find
    // takes the marks away.
    void findHighlightsEveryMatch_data() {
        QTest::addColumn<ViewKind>("view");
        QTest::newRow("Text") << ViewKind::Text;
        QTest::newRow("VT") << ViewKind::Vt;
        QTest::newRow("Hex") << ViewKind::Hex;
    }
    void findHighlightsEveryMatch() {
        QFETCH(ViewKind, view);
        Rig rig;
        frmTerminal& window = rig.start();
        window.views().setView(view);
        // Wide enough for a whole Hex row, printable characters included.
        window.resize(1200, window.height());
        // One chunk a line, so each is a row of its own in the Hex view too.
        for (const char* line : {"alpha gamma\r\n", "alpha alpha\r\n"}) {
            rig.device->feed(line);
            // Each line is read before the next is fed, otherwise both could arrive as one chunk
            // and share a hex row.
            QTRY_COMPARE(rig.device->unreadCount(), 0);
        }
        QWidget* shown = window.views().shownWidget();
        QAction* findEntry = window.findChild<QAction*>(QStringLiteral("mnuViewFind"));
        const auto markedAfterFinding = [&](const QString& term) {
            // An empty term stands for a Find with nothing typed in, which must remove the marks.
            rig.prompts.expectInputBox(QStringLiteral("Find:"), term);
            findEntry->trigger();
            // A click away from the text drops the selection, which covers the current match.
            auto* area = static_cast<QAbstractScrollArea*>(shown)->viewport();
            // Four pixels in from the bottom right corner is away from the two short lines at the
            // top.
            QTest::mouseClick(area, Qt::LeftButton, {},
                              QPoint(area->width() - 4, area->height() - 4));
            QTest::qWait(50);
            return markedPixels(shown->grab().toImage());
        };
        // The pixels that pass for tinted without any search are the baseline, taken off the
        // counts below.
        const int unmarked = markedAfterFinding(QString());
        const int once = markedAfterFinding(QStringLiteral("gamma")) - unmarked;
        // In capitals, so the three words are found only when case is ignored. They have five
        // letters like "gamma", which makes the areas comparable.
        const int thrice = markedAfterFinding(QStringLiteral("ALPHA")) - unmarked;
        QVERIFY2(once > 0, qPrintable(QString::number(once)));
        // More than twice and not exactly three times, because the letters drawn over the tint
        // cover differing numbers of pixels.
        QVERIFY2(thrice > 2 * once, qPrintable(QStringLiteral("%1 vs %2").arg(thrice).arg(once)));
        QCOMPARE(markedAfterFinding(QString()), unmarked);
        QVERIFY(rig.prompts.done());
    }

    // A VT line with a double-width character and one outside the BMP (two UTF-16 units):
    // selecting by cells copies the characters in them, Find selects and tints the cells its
    // match takes, a double-click selects the word under the pointer; an edge inside a wide
    // character takes all of it. The cells: '#' selected (or tinted by Find), '-' not.
    void vtWideCharacters_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cells");
        // The line's cells: "ab " 0-2, 中 3-4, " cd " 5-8, 😀 9-10, " cd ef" 11-16.
        using test::row;
        row("drag after the wide character", "drag", 6, 8, "", "cd", "------##----------");
        row("drag after the emoji", "drag", 12, 14, "", "cd", "------------##----");
        row("drag from inside the wide character", "drag", 4, 8, "", "中 cd", "---#####----------");
        row("drag back to inside the emoji", "drag", 10, 2, "", " 中 cd 😀", "--#########-------");
        row("drag within the wide character", "drag", 3, 4, "", "中", "---##-------------");
        row("find after the wide character", "find", 1, 0, "cd", "cd", "------##----------");
        row("find next after the emoji", "find", 2, 0, "cd", "cd", "------------##----");
        row("find backwards", "findBack", 1, 0, "cd", "cd", "------------##----");
        row("find backwards again", "findBack", 2, 0, "cd", "cd", "------##----------");
        row("find the emoji", "find", 1, 0, "😀 c", "😀 c", "---------####-----");
        row("tint every match", "tint", 0, 0, "cd", "", "------##----##----");
        row("tint the emoji", "tint", 0, 0, "😀", "", "---------##-------");
        row("double-click after the wide character", "click2", 7, 0, "", "cd",
            "------##----------");
        row("double-click after the emoji", "click2", 15, 0, "", "ef", "---------------##-");
        row("double-click the wide character's right half", "click2", 4, 0, "", "中",
            "---##-------------");
    }
    void vtWideCharacters() {
        QFETCH(QString, action);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, term);
        QFETCH(QString, text);
        QFETCH(QString, cells);
        struct Vt : VtView {
            using LinesView::cellHeight;
        } vt;
        QPalette palette = vt.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, Qt::blue);
        vt.setPalette(palette);
        vt.resize(600, 200);
        vt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&vt));
        vt.feed(QStringLiteral("ab 中 cd 😀 cd ef\r\n").toUtf8());
        const QVector<int> wide{4, 10};
        for (const int continuation : wide) {
            QVERIFY(
                vt.screen().line(vt.screen().screenTop())[continuation].has(VtCell::Continuation));
        }
        QWidget* area = vt.viewport();
        const int width = vt.cellWidth();
        const int y = vt.cellHeight() / 2;
        const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButton button) {
            QMouseEvent event(type, QPointF(x, y), area->mapToGlobal(QPointF(x, y)), button,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              {});
            QApplication::sendEvent(area, &event);
        };
        if (action == QLatin1String("drag")) {
            mouse(QEvent::MouseButtonPress, from * width, Qt::LeftButton);
            mouse(QEvent::MouseMove, to * width, Qt::NoButton);
            mouse(QEvent::MouseButtonRelease, to * width, Qt::LeftButton);
        } else if (action == QLatin1String("click2")) {
            QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(from * width + width / 4, y));
        } else if (action == QLatin1String("tint")) {
            vt.setFindHighlight(term, Qt::CaseSensitive);
        } else {
            for (int time = 0; time < from; ++time) {
                QVERIFY(vt.find(term, action == QLatin1String("findBack"), Qt::CaseSensitive));
            }
        }
        QCOMPARE(vt.selectedText(), text);
        vt.copy();
        if (!text.isEmpty()) {
            QCOMPARE(QApplication::clipboard()->text(), text);
        }
        // Each cell of the first row marked when a quarter of its pixels are.
        const QImage image = area->grab().toImage();
        QString marked;
        for (int column = 0; column < cells.size(); ++column) {
            int count = 0;
            for (int py = 0; py < vt.cellHeight(); ++py) {
                for (int px = column * width; px < (column + 1) * width; ++px) {
                    const QColor pixel = image.pixelColor(px, py);
                    count += action == QLatin1String("tint") ? pixel.red() - pixel.blue() > 60 &&
                                                                   pixel.green() - pixel.blue() > 40
                                                             : pixel.blue() - pixel.red() > 60;
                }
            }
            marked += count * 4 >= width * vt.cellHeight() ? QLatin1Char('#') : QLatin1Char('-');
        }
        QCOMPARE(marked, cells);
    }

  private:
    // Pixels tinted by the find highlight: far more red and green than blue.
    static int markedPixels(const QImage& image) {
        int marked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The comparison adds 0 or 1. The margins are the same as those for tinted cells
                // in vtWideCharacters().
                marked += pixel.red() - pixel.blue() > 60 && pixel.green() - pixel.blue() > 40;
            }
        }
        return marked;
    }

    // Lives as long as the test object, so the settings folder is there for every test and is
    // removed at the end.
    QTemporaryDir settingsDir_;
};

QTEST_MAIN(TestViews)
#include "test_views.moc"
