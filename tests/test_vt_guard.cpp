// The VT view's input guard: what it passes to libvterm for each kind of sequence, the same
// however the bytes are split into chunks; and the screen fed what once corrupted libvterm's
// heap, spun its parser or crashed a resize: it lives, draws on and answers.
#include "terminal/views/VtFeeder.h"
#include "terminal/views/VtInputGuard.h"
#include "terminal/views/VtScreen.h"
#include "terminal/views/VtView.h"

#include <QTest>

#include <string>

using namespace lumarc;

namespace {

// Where the guard asked whether a REP may pass, in what it wrote.
constexpr char kAsked[] = "{rep?}";
// Where it said a cursor restore was written.
constexpr char kRestored[] = "{restored}";

// The guard's output for the chunks fed in turn, with kAsked where it asked about a REP.
QByteArray guarded(VtInputGuard& guard, const QList<QByteArray>& chunks, bool canRepeat) {
    std::string out;
    const VtInputGuard::Sink sink{
        [&out](const char* bytes, std::size_t size) { out.append(bytes, size); },
        [&out, canRepeat] {
            out += kAsked;
            return canRepeat;
        },
        [&out] { out += kRestored; }};
    for (const QByteArray& chunk : chunks) {
        guard.feed(chunk, sink);
    }
    return QByteArray::fromStdString(out);
}

QByteArray parameters(int count, const QByteArray& each, char separator = ';') {
    QList<QByteArray> all(count, each);
    return all.join(separator);
}

// The input whole, split at every byte into two chunks and fed a byte at a time gives the
// output.
void checkEverySplit(const QByteArray& input, const QByteArray& output, bool canRepeat,
                     bool newLine) {
    VtInputGuard whole;
    whole.setNewLineOnLf(newLine);
    QCOMPARE(guarded(whole, {input}, canRepeat), output);
    for (qsizetype cut = 1; cut < input.size(); ++cut) {
        VtInputGuard split;
        split.setNewLineOnLf(newLine);
        QVERIFY2(guarded(split, {input.left(cut), input.mid(cut)}, canRepeat) == output,
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    QList<QByteArray> bytes;
    for (const char byte : input) {
        bytes.append(QByteArray(1, byte));
    }
    VtInputGuard single;
    single.setNewLineOnLf(newLine);
    QCOMPARE(guarded(single, bytes, canRepeat), output);
}

QString screenText(const VtScreen& screen) {
    QStringList rows;
    for (int row = 0; row < screen.rows(); ++row) {
        rows << screen.lineText(screen.screenTop() + row);
    }
    while (!rows.isEmpty() && rows.last().isEmpty()) {
        rows.removeLast();
    }
    return rows.join(QLatin1Char('|'));
}

}  // namespace

class TestVtGuard : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Each row's input, whole, split at every byte into two chunks and fed a byte at a time,
    // gives the same output.
    void passesWhatLibvtermHandles_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("canRepeat");
        const auto row = [](const char* name, QByteArray in, QByteArray out, bool canRepeat) {
            QTest::newRow(name) << in << out << canRepeat;
        };
        const QByteArray sixteen = parameters(16, "1");
        row("text and controls", QByteArray("ab\r\n\t\x07\x7f\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"),
            QByteArray("ab\r\n\t\x07\x7f\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"), true);
        row("16 parameters pass", "\x1b[" + sixteen + "m", "\x1b[" + sixteen + "m", true);
        row("a 17th parameter is clipped", "\x1b[" + sixteen + ";2;3mX", "\x1b[" + sixteen + "mX",
            true);
        row("16 separators keep 16 empty parameters", "\x1b[" + QByteArray(16, ';') + "m",
            "\x1b[" + QByteArray(15, ';') + "m", true);
        row("colons count as separators", "\x1b[" + QByteArray(40, ':') + "m",
            "\x1b[" + QByteArray(15, ':') + "m", true);
        row("parameters past the 16th are clipped, not their intermediate",
            "\x1b[" + parameters(20, "2") + " q", "\x1b[" + parameters(16, "2") + " q", true);
        row("a huge parameter is capped", "\x1b[99999999999999999999;7H", "\x1b[65535;7H", true);
        row("leading zeros go", "\x1b[0001;0m", "\x1b[1;0m", true);
        row("a private marker passes", "\x1b[?1049h\x1b[>c", "\x1b[?1049h\x1b[>c", true);
        row("two markers: dropped", "\x1b[??1hX", "X", true);
        row("a marker after a parameter: dropped", "\x1b[1?hX", "X", true);
        row("a parameter after an intermediate: dropped", "\x1b[ 1qX", "X", true);
        row("three intermediates: dropped", "\x1b[1!!!pX\x1b!!!FY", "XY", true);
        row("a control inside a sequence goes first", "\x1b[3\r1m", "\r\x1b[31m", true);
        row("ESC abandons a sequence", "\x1b[1;2\x1b[4m", "\x1b[4m", true);
        row("CAN abandons a sequence", "\x1b[1\x18m", "\x18m", true);
        row("DEL inside a sequence is ignored",
            "\x1b[3\x7f"
            "1m",
            "\x1b[31m", true);
        row("a non-ASCII byte abandons a sequence and shows", "\x1b[1\xc3\xa9m", "\xc3\xa9m", true);
        row("REP passes when there is a character", "A\x1b[3b",
            QByteArray("A") + kAsked + "\x1b[3b", true);
        row("REP is dropped when there is none", "\x1b[bA\x1b[5bB",
            QByteArray(kAsked) + "A" + kAsked + "B", false);
        row("not a REP: a marker or an intermediate", "\x1b[?b\x1b[ b", "\x1b[?b\x1b[ b", false);
        row("C1 code points as text are dropped", "a\xc2\x80\xc2\x9b;;m\xc2\x9fz\xc2\xa0",
            "a;;mz\xc2\xa0", true);
        row("malformed UTF-8 becomes U+FFFD",
            "\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xe4\xb8X|\xff",
            "\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|"
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbdX|\xef\xbf\xbd",
            true);
        row("escape sequences pass",
            "\x1b=\x1b#8\x1b"
            "7\x1b"
            "c",
            "\x1b=\x1b#8\x1b"
            "7\x1b"
            "c",
            true);
        row("charset designations and shifts are kept, not passed",
            "\x1b(0\x1b)B\x1b*A\x1b+0\x0e\x0f\x1bn\x1bo\x1b(8", "", true);
        row("text in DEC graphics goes on as xterm's characters", "\x1b(0qx_yz\x1b(Bq",
            "\xe2\x94\x80\xe2\x94\x82\xc2\xa0\xe2\x89\xa4\xe2\x89\xa5q", true);
        row("a shift inside a sequence is kept, the sequence passes",
            "\x1b)0\x1b[1\x0em\x1b[\x0f"
            "0mq",
            "\x1b[1m\x1b[0mq", true);
        row("a string's text is not translated", "\x1b(0\x1b]0;q\x07q", "\x1b]0;q\x07\xe2\x94\x80",
            true);
        row("intermediates before a sequence or string that opens anyway are left out",
            "A\x1b![b\x1b([" + QByteArray(20, ';') + "m\x1b(P$qx\x1b\\\x1b(]0;t\x07",
            "A" + QByteArray(kAsked) + "\x1b[b\x1b[" + QByteArray(15, ';') + "m\x1b\\\x1b]0;t\x07",
            true);
        row("a cursor restore is told once written",
            "A\x1b"
            "8B\x1b(8",
            "A\x1b"
            "8" +
                QByteArray(kRestored) + "B",
            true);
        row("strings pass", "\x1b]0;t\xc3\xa9tle\x07\x1b_apc\x1b\\\x1bP$qm\x1b\\",
            "\x1b]0;t\xc3\xa9tle\x07\x1b_apc\x1b\\\x1bP$qm\x1b\\", true);
        row("requests for settings libvterm answers pass",
            "\x1bP$qm\x1b\\\x1bP$q\"q\x07\x1bP$q q\x1b\\\x1bP$qr\x07",
            "\x1bP$qm\x1b\\\x1bP$q\"q\x07\x1bP$q q\x1b\\\x1bP$qr\x07", true);
        row("requests for other settings are dropped whole",
            "\x1bP$qx\x1b\\A\x1bP$q m\x07"
            "B\x1bP$qmmmm\x1b\\C\x1bP$q",
            "\x1b\\AB\x1b\\C", true);
        row("a control inside a request goes first, DEL is left out",
            "\x1bP\r$qm\x1b\\\x1bP$qm\x1b\n\\\x1bP$q\x7fr\x07",
            "\r\x1bP$qm\x1b\\\n\x1bP$qm\x1b\\\x1bP$qr\x07", true);
        row("a request not ended by BEL or ST is dropped", "\x1bP$qm\x1b[1mA\x1bP$qm\x1bxB",
            "\x1b[1mA\x1bxB", true);
        row("other DCS strings are dropped",
            "\x1bPq#0;2~\x1b\\A\x1bP1$qx\x07"
            "B\x1bP$x\x07"
            "C",
            "\x1b\\ABC", true);
        row("a sequence inside a string is still guarded",
            "\x1b]0;a\x1b[" + QByteArray(20, ';') + "m",
            "\x1b]0;a\x1b[" + QByteArray(15, ';') + "m", true);
    }
    void passesWhatLibvtermHandles() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(bool, canRepeat);
        checkEverySplit(input, output, canRepeat, false);
    }

    // With new line on LF, a line feed in text is a line end; inside a sequence or a string
    // it is not.
    void newLineOnLf_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        const auto row = [](const char* name, QByteArray in, QByteArray out) {
            QTest::newRow(name) << in << out;
        };
        row("in text", "one\ntwo\n\nthree", "one\r\ntwo\r\n\r\nthree");
        row("after a CR, still one return", "one\r\ntwo", "one\r\r\ntwo");
        row("after UTF-8 and in DEC graphics", "\xc3\xa9\n\x1b(0q\nq",
            "\xc3\xa9\r\n\xe2\x94\x80\r\n\xe2\x94\x80");
        row("inside a control sequence", "\x1b[3\n1mA", "\n\x1b[31mA");
        row("inside an escape sequence", "\x1b\n7A",
            "\n\x1b"
            "7A");
        row("inside a string", "\x1b]0;a\nb\x07\n", "\x1b]0;a\nb\x07\r\n");
        row("inside a request for a setting", "\x1bP$\nqm\x1b\\\n", "\n\x1bP$qm\x1b\\\r\n");
        row("vertical tab and form feed stay", "a\x0b\x0c", "a\x0b\x0c");
    }
    void newLineOnLf() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        checkEverySplit(input, output, true, true);
    }

    // The program's own sequences may follow: an unfinished sequence stays held for the rest
    // of it, and a string the far end began is ended and the rest of it dropped.
    void interruptLeavesPlainText() {
        VtInputGuard guard;
        QCOMPARE(guarded(guard, {"A\x1b[3"}, true), QByteArray("A"));
        QCOMPARE(guard.interrupt(), std::string("\x1b\\"));
        QCOMPARE(guarded(guard, {"1mB"}, true), QByteArray("\x1b[31mB"));

        QCOMPARE(guarded(guard, {"\x1b]0;begun"}, true), QByteArray("\x1b]0;begun"));
        guard.interrupt();
        QCOMPARE(guarded(guard,
                         {"rest of it\x07"
                          "after"},
                         true),
                 QByteArray("after"));
        guarded(guard, {"\x1b_begun"}, true);
        guard.interrupt();
        QCOMPARE(guarded(guard,
                         {"#1~~\x1b\\"
                          "after"},
                         true),
                 QByteArray("\x1b\\after"));
    }

    // What crashed or hung libvterm: the screen lives, and draws the text after it as usual.
    void screenSurvives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        const auto row = [](const char* name, QByteArray bytes, QString text, int flags) {
            QTest::newRow(name) << bytes << text << flags;
        };
        const int plain = VtCell::DefaultFg | VtCell::DefaultBg;
        row("16 empty parameters", "\x1b[" + QByteArray(16, ';') + "mX", "X", plain);
        row("16 colons", "\x1b[" + QByteArray(16, ':') + "mX", "X", plain);
        row("the 16th parameter counts, the 17th not", "\x1b[" + parameters(15, "0") + ";1;4mX",
            "X", int(VtCell::Bold) | plain);
        row("REP before any character", "\x1b[bX", "X", plain);
        row("REP after a lone combining mark", "\xcc\x81\x1b[5bX", "X", plain);
        row("REP after a zero-width space", "A\r\xe2\x80\x8b\x1b[bX", "X", plain);
        row("REP after a combining mark where nothing is", "A\x1b[H\xcc\x81\x1b[2bX", "X", plain);
        row("REP after NUL and DEL only", QByteArray("\0\x7f\x1b[b", 5) + "X", "X", plain);
        row("REP after a C1 control as text", "\xc2\x85\x1b[bX", "X", plain);
        row("REP in an escape with an intermediate", "\x1b![bX", "X", plain);
        row("REP repeats a character", "AB\x1b[3bX", "ABBBBX", plain);
        row("C1 controls do not move the cursor left", "\xc2\x80\xc2\x80\t\x1b[KX", "        X",
            plain);
    }
    void screenSurvives() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, flags);
        VtScreen screen(6, 20);
        screen.feed(bytes);
        QCOMPARE(screenText(screen), text);
        const VtLine line = screen.line(screen.screenTop());
        QVERIFY(!line.empty());
        QCOMPARE(int(line[static_cast<std::size_t>(text.size() - 1)].flags), flags);
    }

    // A request for a setting libvterm does not know goes unanswered (libvterm's answer to it
    // reads its arguments wrongly); one it knows is answered.
    void requestsForSettings() {
        VtScreen screen(6, 20);
        QByteArray answers;
        screen.setAnswerSink([&answers](const QByteArray& answer) { answers += answer; });
        screen.feed("\x1bP$qx\x1b\\\x1bP$q m\x07\x1bP$qm\x1b\\");
        QCOMPARE(answers, QByteArray("\x1bP1$rm\x1b\\"));
        // libvterm takes each part of a DCS fed on its own as a new one.
        answers.clear();
        screen.feed("\x1bPx");
        screen.feed("$q+\x07\x1bPx");
        screen.feed("$qm\x07");
        QCOMPARE(answers, QByteArray());
    }

    // Latin-1 bytes 0x80..0x9F are C1 controls too: dropped, so a REP after them has nothing.
    void latin1C1IsNotText() {
        VtScreen screen(6, 20);
        screen.setUtf8(false);
        screen.feed("\x85\x9b\x1b[b\xe9X");
        QCOMPARE(screenText(screen), QStringLiteral("\u00e9X"));
    }

    // A scroll region, then fewer rows than the region reaches, then text: the region was
    // reset first, the cursor stayed put, and the far end's own sequence still goes on.
    void shrinkBelowTheRegion_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("region");
        const auto row = [](const char* name, QByteArray setup, int rows, QByteArray region) {
            QTest::newRow(name) << setup << rows << region;
        };
        row("region below the new last row", QByteArray("\x1b[12;40r\x1b[40;5H"), 10,
            QByteArray("1;10r"));
        row("region just past it", QByteArray("\x1b[2;11r\x1b[5;5H"), 10, QByteArray("1;10r"));
        row("origin mode on", QByteArray("\x1b[12;40r\x1b[?6h\x1b[5;5H"), 10, QByteArray("1;10r"));
        row("region that still fits stays", QByteArray("\x1b[2;9r\x1b[5;5H"), 10,
            QByteArray("2;9r"));
        row("a split sequence held over the resize", QByteArray("\x1b[12;40r\x1b[40;5H\x1b[3"), 10,
            QByteArray("1;10r"));
        row("an open string cut short", QByteArray("\x1b[12;40r\x1b[40;5H\x1b]0;title"), 10,
            QByteArray("1;10r"));
    }
    void shrinkBelowTheRegion() {
        QFETCH(QByteArray, setup);
        QFETCH(int, rows);
        QFETCH(QByteArray, region);
        VtScreen screen(50, 80);
        QByteArray answers;
        screen.setAnswerSink([&answers](const QByteArray& answer) { answers += answer; });
        screen.feed(setup);
        const int row = screen.cursorRow();
        const int column = screen.cursorColumn();
        screen.resize(rows, 80);
        // The resize's own questions are not the far end's.
        QCOMPARE(answers, QByteArray());
        QCOMPARE(screen.cursorColumn(), column);
        QCOMPARE(screen.cursorRow(), std::min(row, rows - 1));
        for (int i = 0; i < 30; ++i) {
            screen.feed("line\r\n\x1b[L\x1b[M\x1bM\x1b[S\x1b[T");
        }
        screen.feed("\x1bP$qr\x1b\\");
        QCOMPARE(answers, "\x1bP1$r" + region + "\x1b\\");
    }

    // A full screen made shorter keeps the cursor on it, on its own line, wherever it was.
    void shrinkKeepsTheCursorOnScreen_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("cursorLine");
        const auto row = [](const char* name, QByteArray bytes, int r, int c, QString line) {
            QTest::newRow(name) << bytes << r << c << line;
        };
        QByteArray numbered;
        for (int i = 0; i < 24; ++i) {
            numbered += "line " + QByteArray::number(i) + (i < 23 ? "\r\n" : "");
        }
        row("cursor on the top line", numbered + "\x1b[H", 0, 0, "line 0");
        row("cursor above the lines that go", numbered + "\x1b[5;3H", 0, 2, "line 4");
        row("cursor below them", numbered + "\x1b[20;3H", 5, 2, "line 19");
        row("cursor on the last line", numbered, 9, 7, "line 23");
        row("alternate screen", "\x1b[?1049h" + numbered + "\x1b[20;3H", 9, 2, "");
    }
    void shrinkKeepsTheCursorOnScreen() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, cursorLine);
        VtScreen screen(24, 80);
        screen.feed(bytes);
        screen.resize(10, 80);
        QCOMPARE(screen.cursorRow(), row);
        QCOMPARE(screen.cursorColumn(), column);
        if (!cursorLine.isEmpty()) {
            QCOMPARE(screen.lineText(screen.screenTop() + row), cursorLine);
        }
        // And it goes on from there.
        screen.feed("\rX");
        QCOMPARE(screen.lineText(screen.screenTop() + row).left(1), QStringLiteral("X"));
    }

    // A cursor saved further down or right than a smaller grid reaches is restored inside it.
    void restoredCursorStaysOnTheGrid() {
        VtScreen screen(24, 80);
        screen.feed(
            "\x1b[20;70H\x1b"
            "7\x1b[H");
        screen.resize(10, 40);
        screen.feed(
            "\x1b"
            "8");
        QCOMPARE(screen.cursorRow(), 9);
        QCOMPARE(screen.cursorColumn(), 39);
        screen.feed("X\x1b[2KY");
        QCOMPARE(screen.lineText(screen.screenTop() + 9).trimmed(), QStringLiteral("Y"));
    }

    // The view's feeder thread, given a REP with nothing to repeat, goes on to the next
    // bytes: the screen settles and answers.
    void feederDoesNotSpin() {
        VtView view;
        view.resize(400, 200);
        QByteArray answers;
        view.setAnswerSender([&answers](const QByteArray& answer, bool) { answers += answer; });
        view.feed("\x1b[b");
        view.feed("after\x1b[6n");
        QCOMPARE(view.screen().lineText(view.screen().screenTop()), QStringLiteral("after"));
        QTRY_COMPARE(answers, QByteArray("\x1b[1;6R"));
    }
};

QTEST_MAIN(TestVtGuard)
#include "test_vt_guard.moc"
