// The timeline: bytes joined into lines (line ends, quiet, text shown safely, bounds), the order
// of lines from several sources, the Timeline's sources and quiet timer, its log, and its view's
// Find and Copy.
#include "common/ProcessSignals.h"
#include "common/Prompts.h"
#include "session/Timeline.h"
#include "session/TimelineLines.h"
#include "session/TimelineLog.h"
#include "session/TimelineText.h"
#include "session/TimelineView.h"
#include "session/frmTimeline.h"
#include "support/FileContents.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "terminal/views/ViewRules.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumarc;
using lumarc::test::fileContents;
using lumarc::test::row;
using lumarc::test::ScriptedPrompts;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kWall = 1'800'000'000'000;

// Every line as "text", or as "source:text@ms" when stamps matter.
QStringList texts(const TimelineLines& lines) {
    QStringList shown;
    // Line numbers go on rising when old lines are dropped or cleared, so the walk starts at
    // firstNumber and not at 0; endNumber is one past the last line.
    for (qint64 n = lines.firstNumber(); n < lines.endNumber(); ++n) {
        shown << lines.line(n).text;
    }
    return shown;
}

QStringList stamped(const TimelineLines& lines) {
    QStringList shown;
    for (qint64 n = lines.firstNumber(); n < lines.endNumber(); ++n) {
        const TimelineLine& line = lines.line(n);
        shown << QStringLiteral("%1:%2@%3").arg(line.source).arg(line.text).arg(line.monoMs);
    }
    return shown;
}

// The lines bytes make when they come in the chunks cut at the given places, all at one time,
// the partial line shown by quiet at the end.
QStringList joined(const QByteArray& bytes, const QList<qsizetype>& cuts) {
    TimelineLines lines;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // The cuts are offsets into the bytes, in rising order. Cut 1 of "a\nb\n" gives the chunks
        // "a" and "\nb\n"; the call after the loop sends what follows the last cut.
        lines.received(0, QByteArrayView(bytes).sliced(from, cut - from), 0, kWall);
        from = cut;
    }
    lines.received(0, QByteArrayView(bytes).sliced(from), 0, kWall);
    // With the bytes all at time 0, quiet has lasted exactly long enough at kTimelineQuietMs;
    // without this check a line with no end, or an unfinished UTF-8 sequence, would stay unseen.
    lines.quietCheck(kTimelineQuietMs);
    return texts(lines);
}

QString causeOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A clock the test moves.
struct FakeClocks {
    // Starting at 5000 instead of 0 shows that stamps count from the first byte received: that
    // line still gets stamp 0.
    qint64 mono = 5000;
    qint64 wall = kWall;
    void install(Timeline& timeline) {
        // Both lambdas keep this object's address, so it must stay in place while the timeline
        // reads its clocks.
        timeline.setClocks([this] { return mono; }, [this] { return wall; });
    }
    void advance(qint64 ms) {
        mono += ms;
        wall += ms;
    }
};

}  // namespace

// The tests go from the inside out: TimelineLines is fed bytes and times directly, without an
// event loop; Timeline adds sources, clocks and a real QTimer, with FakeClocks supplying the time
// it reads; the log and the window are then driven through a Timeline. ScriptedPrompts stands in
// for the dialogs, and the expected ones are queued before the call that raises them. Files made
// by the tests lie in one temporary folder, which goes when the object does.
class TestTimeline : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

  private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }

    void bytesBecomeLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        using L = QStringList;
        row("CR LF", QByteArray("a\r\nb\r\n"), L{"a", "b"});
        row("LF CR", QByteArray("a\n\rb\n\r"), L{"a", "b"});
        row("LF", QByteArray("a\nb\n"), L{"a", "b"});
        row("CR", QByteArray("a\rb\r"), L{"a", "b"});
        row("CR LF twice keeps the empty line", QByteArray("a\r\n\r\nb\r\n"), L{"a", "", "b"});
        row("LF twice keeps it", QByteArray("a\n\nb\n"), L{"a", "", "b"});
        row("CR twice keeps it", QByteArray("a\r\rb\r"), L{"a", "", "b"});
        // The CR LF is complete after two characters, so the CR behind it is a line end of its own
        // and makes an empty line; were it taken into the pair, the empty line would be lost.
        row("CR LF then CR", QByteArray("a\r\n\rb\n"), L{"a", "", "b"});
        row("an empty first line", QByteArray("\r\nx\r\n"), L{"", "x"});
        row("a partial line after quiet", QByteArray("ab\r\ncd"), L{"ab", "cd"});
        row("tab, escape, bell", QByteArray("a\tb\x1b[0m\a\r\n"), L{u"a\u2409b\u241b[0m\u2407"_s});
        row("NUL and DEL", QByteArray("\x00x\x7f\n", 4), L{u"\u2400x\u2421"_s});
        row("UTF-8", QByteArray("h\xc3\xa9llo \xe2\x82\xac\r\n"), L{u"h\u00e9llo \u20ac"_s});
        row("outside the BMP", QByteArray("\xf0\x9f\x98\x80!\n"), L{u"\U0001F600!"_s});
        // 0xE9 opens a three-byte UTF-8 sequence, but CR cannot continue it, so the byte is read
        // as Latin-1.
        row("Latin-1 byte", QByteArray("caf\xe9\r\n"), L{u"caf\u00e9"_s});
        row("lone continuation", QByteArray("\x80\n"), L{"<U+0080>"});
        // A sequence that breaks off is read byte by byte as Latin-1: E2 is a letter, while 82
        // falls among the C1 controls and is shown by its code point.
        row("sequence cut by a line end", QByteArray("\xe2\x82\r\n"), L{u"\u00e2<U+0082>"_s});
        // The two bytes could still begin a four-byte character, so they wait; the quiet check
        // ends the wait and shows them singly.
        row("sequence cut by quiet", QByteArray("x\xf0\x9f"), L{u"x\u00f0<U+009F>"_s});
        row("overlong", QByteArray("\xc0\xaf\n"), L{u"\u00c0\u00af"_s});
        // These bytes would give the surrogate U+D800, which UTF-8 excludes. Read as Latin-1, A0
        // is a no-break space and stays itself, whereas 80 is a control.
        row("surrogate", QByteArray("\xed\xa0\x80\n"), L{u"\u00ed\u00a0<U+0080>"_s});
        row("past U+10FFFF", QByteArray("\xf4\x90\x80\x80\n"),
            L{u"\u00f4<U+0090><U+0080><U+0080>"_s});
        // Valid UTF-8 for the control U+009B still appears as its code point. The literal is split
        // because the 1 would be read as part of the hex escape.
        row("C1 in UTF-8",
            QByteArray("\xc2\x9b"
                       "1m\n"),
            L{"<U+009B>1m"});
        row("direction override",
            QByteArray("a\xe2\x80\xae"
                       "b\n"),
            L{"a<U+202E>b"});
        row("line separator",
            QByteArray("a\xe2\x80\xa8"
                       "b\n"),
            L{"a<U+2028>b"});
    }
    // Whatever the chunks, the same lines: whole, cut at every byte boundary, a byte a chunk.
    void bytesBecomeLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(joined(bytes, {}), lines);
        // A cut may fall inside a UTF-8 sequence or between CR and LF, so the lines must depend on
        // state kept between chunks and not on where a chunk ends. Four bytes give three runs of
        // two chunks, then one run of four single bytes.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            QCOMPARE(joined(bytes, {cut}), lines);
        }
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            everyByte << cut;
        }
        QCOMPARE(joined(bytes, everyByte), lines);
    }

    void quietEndsAPartialLine() {
        TimelineLines lines;
        QVERIFY(!lines.nextDeadline());
        lines.received(0, "abc", 0, kWall);
        lines.received(0, "def", 60, kWall + 60);
        // Quiet runs from the last byte and not the first: 60 + 100 = 160. The checks at 159 and
        // 160 fix the limit to the millisecond.
        QCOMPARE(lines.nextDeadline(), std::optional<qint64>(160));
        lines.quietCheck(159);
        QCOMPARE(lines.size(), 0);
        lines.quietCheck(160);
        QCOMPARE(stamped(lines), QStringList{"0:abcdef@0"});
        // Nothing waits: no deadline, so the owner runs no timer.
        QVERIFY(!lines.nextDeadline());

        // The prompt's line end, after it was shown, starts no empty line.
        lines.received(0, "\r\nnext\r\n", 900, kWall + 900);
        QCOMPARE(stamped(lines), (QStringList{"0:abcdef@0", "0:next@900"}));
        QVERIFY(!lines.nextDeadline());
    }

    // Quiet is measured between the bytes, so a late timer changes nothing.
    void quietPassedBeforeBytesCutsWithoutACheck() {
        TimelineLines lines;
        lines.received(0, "ab", 0, kWall);
        // A gap of 99 ms still joins, while the gap of 100 from ef to gh cuts. No quietCheck is
        // called, so received itself has to compare the times.
        lines.received(0, "cd\n", 99, kWall);
        lines.received(0, "ef", 200, kWall);
        lines.received(0, "gh\n", 300, kWall);
        QCOMPARE(stamped(lines), (QStringList{"0:abcd@0", "0:ef@200", "0:gh@300"}));
    }

    void lineEndPartnerOnlyWhileQuick_data() {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<QStringList>("lines");
        row("LF 50 ms after CR", qint64(50), QStringList{"a", "b"});
        // After 50 ms the LF still belongs to the CR; after 200 it is a line end of its own, and
        // the empty line shows it.
        row("LF 200 ms after CR", qint64(200), QStringList{"a", "", "b"});
    }
    void lineEndPartnerOnlyWhileQuick() {
        QFETCH(qint64, later);
        QFETCH(QStringList, lines);
        TimelineLines joined;
        joined.received(0, "a\r", 0, kWall);
        joined.received(0, "\nb\n", later, kWall);
        QCOMPARE(texts(joined), lines);
    }

    void sourcesInterleaveByFirstByte_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("lines");
        using L = QStringList;
        row("alternating whole lines", L{"0 a1\n 0", "1 b1\n 10", "0 a2\n 20", "1 b2\n 30"},
            L{"0:a1@0", "1:b1@10", "0:a2@20", "1:b2@30"});
        // a1 began first: b1, finished earlier, waits for it.
        row("a line cut by a chunk", L{"0 a 0", "1 b1\n 10", "0 1\n 20"}, L{"0:a1@0", "1:b1@10"});
        // b1, b2 and c1 are complete at 10 and 15 but began after x, so they stay back until y
        // ends that line at 30. Then the four come out in order of first byte.
        row("several waiting lines", L{"0 x 0", "1 b1\nb2\n 10", "2 c1\n 15", "0 y\n 30"},
            L{"0:xy@0", "1:b1@10", "1:b2@10", "2:c1@15"});
        row("same stamp keeps arrival", L{"0 x\n 5", "1 y\n 5", "0 z\n 5"},
            L{"0:x@5", "1:y@5", "0:z@5"});
        // a is shown at once although b, from the same source, is unfinished; b keeps its stamp 0
        // when c completes it at 10.
        row("one source's own partial never holds it", L{"0 a\nb 0", "0 c\n 10"},
            L{"0:a@0", "0:bc@0"});
    }
    // Each event is "source bytes ms".
    void sourcesInterleaveByFirstByte() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, lines);
        TimelineLines joined;
        qint64 last = 0;
        for (const QString& event : events) {
            const QStringList parts = event.split(QLatin1Char(' '));
            last = parts[2].toLongLong();
            joined.received(parts[0].toInt(), parts[1].toUtf8(), last, kWall + last);
        }
        QCOMPARE(stamped(joined), lines);
    }

    void aWaitingLineIsHeldOnlyUntilItsPartnerLineIsShown() {
        TimelineLines joined;
        joined.received(0, "a", 0, kWall);
        joined.received(1, "b\n", 10, kWall);
        QCOMPARE(joined.size(), 0);
        // The unfinished a sets the deadline: its quiet is over at 0 + kTimelineQuietMs. Showing
        // it also frees b, which began later.
        QCOMPARE(joined.nextDeadline(), std::optional<qint64>(kTimelineQuietMs));
        joined.quietCheck(kTimelineQuietMs);
        QCOMPARE(stamped(joined), (QStringList{"0:a@0", "1:b@10"}));
    }

    // A line that keeps growing without an end is cut once another port's line has waited
    // long enough; it goes on as a new line, in order.
    void aSlowLineCutsWhenOthersWaitTooLong() {
        TimelineLines joined;
        joined.received(0, ".", 0, kWall);
        joined.received(1, "b\n", 10, kWall);
        // Dots 50 ms apart keep the line from falling quiet. With the first at 0 and the last at
        // 500 there are eleven of them, the number expected below.
        for (qint64 t = 50; t < 10 + kTimelineMaxWaitMs; t += 50) {
            joined.received(0, ".", t, kWall);
        }
        QCOMPARE(joined.size(), 0);
        // Two deadlines compete: quiet after the dot at 500 would end at 600, the waiting line b
        // runs out at 10 + kTimelineMaxWaitMs, and the earlier one counts.
        QCOMPARE(joined.nextDeadline(), std::optional<qint64>(10 + kTimelineMaxWaitMs));
        joined.quietCheck(10 + kTimelineMaxWaitMs);
        QCOMPARE(stamped(joined), (QStringList{"0:...........@0", "1:b@10"}));
        joined.received(0, ".\n", 520, kWall);
        QCOMPARE(stamped(joined).last(), QStringLiteral("0:.@520"));
    }

    void endSourceShowsItsPartialLine() {
        TimelineLines joined;
        joined.received(0, "half", 0, kWall);
        joined.received(1, "b\n", 10, kWall);
        // Ending the source takes the place of its line end: half is shown without waiting for
        // quiet, and b, which it held back, follows.
        joined.endSource(0, 20);
        QCOMPARE(stamped(joined), (QStringList{"0:half@0", "1:b@10"}));
        QVERIFY(!joined.nextDeadline());
    }

    void aRunawayLineIsCutAtTheBound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qsizetype>>("lengths");
        const qsizetype max = kTimelineMaxLineChars;
        row("three lines' worth", QByteArray(2 * max + 10, 'x'), QList<qsizetype>{max, max, 10});
        // A line that just fills the bound keeps its own line end: the CR LF after it must not
        // make an empty line before y.
        row("exactly full, then its end", QByteArray(max, 'x') + "\r\ny\r\n",
            QList<qsizetype>{max, 1});
        row("one past full, then its end", QByteArray(max + 1, 'x') + "\r\n",
            QList<qsizetype>{max, 1});
        // A character or a visible form is not split between two lines.
        row("a character at the bound", QByteArray(max - 1, 'x') + "\xf0\x9f\x98\x80\n",
            QList<qsizetype>{max - 1, 2});
        // The visible form of U+202E has 8 characters where 3 places are left, so it goes to the
        // next line whole; the row above does the same with a character of two UTF-16 units where
        // one is left.
        row("a visible form at the bound", QByteArray(max - 3, 'x') + "\xe2\x80\xae\n",
            QList<qsizetype>{max - 3, 8});
    }
    void aRunawayLineIsCutAtTheBound() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qsizetype>, lengths);
        // Whole, and in chunks of 1000 bytes.
        for (const qsizetype chunk : {bytes.size(), qsizetype(1000)}) {
            TimelineLines joined;
            for (qsizetype at = 0; at < bytes.size(); at += chunk) {
                joined.received(
                    0, QByteArrayView(bytes).sliced(at).first(std::min(chunk, bytes.size() - at)),
                    0, kWall);
            }
            joined.quietCheck(kTimelineQuietMs);
            QList<qsizetype> got;
            for (const QString& text : texts(joined)) {
                got << text.size();
            }
            QCOMPARE(got, lengths);
        }
    }

    void oldestLinesDropPastTheBounds() {
        // Room for 5 lines and 1000 characters: of eight lines the first three go, and the rest
        // keep their numbers 3 to 7.
        TimelineLines byCount(5, 1000);
        QStringList added;
        byCount.setAdded([&added](const TimelineLine& line) { added << line.text; });
        byCount.received(0, "0\n1\n2\n3\n4\n5\n6\n7\n", 0, kWall);
        QCOMPARE(byCount.firstNumber(), 3);
        QCOMPARE(byCount.endNumber(), 8);
        QCOMPARE(texts(byCount), (QStringList{"3", "4", "5", "6", "7"}));
        // Each line was handed on before it was dropped.
        QCOMPARE(added.size(), 8);

        // Here the characters are the bound: twelve exceed 10, and dropping the oldest line whole
        // leaves 8.
        TimelineLines byChars(100, 10);
        byChars.received(0, "aaaa\nbbbb\ncccc\n", 0, kWall);
        QCOMPARE(texts(byChars), (QStringList{"bbbb", "cccc"}));
        QCOMPARE(byChars.characters(), 8);

        byChars.clear();
        QCOMPARE(byChars.size(), 0);
        // Clearing does not restart the numbers: the next line is 3, so a number from before the
        // clear cannot come to mean another line.
        QCOMPARE(byChars.firstNumber(), 3);
        byChars.received(0, "d\n", 0, kWall);
        QCOMPARE(byChars.line(3).text, QStringLiteral("d"));
    }

    void stampsAsText() {
        QCOMPARE(monoStampText(0), QStringLiteral("+0.000"));
        QCOMPARE(monoStampText(12345), QStringLiteral("+12.345"));
        QCOMPARE(monoStampText(3600007), QStringLiteral("+3600.007"));
        QCOMPARE(visibleLabel(QStringLiteral("tty\tUSB\x1b")), u"tty\u2409USB\u241b"_s);
    }

    void paletteReadsOnLightAndDark() {
        // Each colour has to keep the minimum contrast on white and on black. Collecting the
        // values in a set shows duplicates: two equal colours would make it smaller than
        // kTimelineColours.
        std::set<QRgb> distinct;
        for (const QColor& colour : kTimelinePalette) {
            QVERIFY2(contrastRatio(colour, Qt::white) >= kMinimumContrast,
                     qPrintable(colour.name()));
            QVERIFY2(contrastRatio(colour, Qt::black) >= kMinimumContrast,
                     qPrintable(colour.name()));
            distinct.insert(colour.rgb());
        }
        QCOMPARE(distinct.size(), size_t(kTimelineColours));
    }

    void sourcesKeepTheirLabelsAndColours() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        FakeClocks clocks;
        clocks.install(timeline);
        std::set<QRgb> colours;
        QList<int> ids;
        for (int i = 0; i < kTimelineColours; ++i) {
            ids << timeline.addSource(QStringLiteral("tty%1").arg(i));
        }
        timeline.received(ids[0], "zero\n");
        timeline.received(ids[1], "one\n");
        timeline.renameSource(ids[1], QStringLiteral("ttyACM0"));
        timeline.received(ids[1], "renamed\n");
        timeline.removeSource(ids[0]);
        timeline.received(ids[0], "after removal\n");
        // A new source takes the colour the removed one left.
        const int added = timeline.addSource(QStringLiteral("new"));
        timeline.received(added, "new\n");

        const TimelineLines& lines = timeline.lines();
        QStringList shown;
        for (qint64 n = lines.firstNumber(); n < lines.endNumber(); ++n) {
            shown << timeline.labelOf(lines.line(n)) + ' ' + lines.line(n).text;
            colours.insert(timeline.colourOf(lines.line(n)).rgb());
        }
        // A line keeps the label it came in under: one stays tty1 after the rename. Bytes for the
        // removed source are dropped, while its old line keeps its label and colour.
        QCOMPARE(shown, (QStringList{"tty0 zero", "tty1 one", "ttyACM0 renamed", "new new"}));
        QCOMPARE(timeline.colourOf(lines.line(0)), timeline.colourOf(lines.line(3)));
        QCOMPARE(timeline.colourOf(lines.line(1)), timeline.colourOf(lines.line(2)));
        QVERIFY(timeline.colourOf(lines.line(0)) != timeline.colourOf(lines.line(1)));
        QCOMPARE(timeline.labelWidth(), 7);
        QVERIFY(prompts.done());
    }

    // Stamps count from the timeline's first byte; the quiet timer runs only while a partial
    // line waits, and shows it.
    void clockAndQuietTimer() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        FakeClocks clocks;
        clocks.install(timeline);
        // Found by type as a child of the timeline; a second QTimer among its children would make
        // this lookup ambiguous.
        QTimer* quiet = timeline.findChild<QTimer*>();
        QVERIFY(quiet);
        const int a = timeline.addSource(QStringLiteral("a"));
        const int b = timeline.addSource(QStringLiteral("b"));
        int changes = 0;
        connect(&timeline, &Timeline::linesChanged, this, [&changes] { ++changes; });

        timeline.received(a, "first\n");
        QVERIFY(!quiet->isActive());
        clocks.advance(1234);
        timeline.received(b, "prompt> ");
        QVERIFY(quiet->isActive());
        QCOMPARE(timeline.lines().size(), 1);
        // The fake time jumps at once, but the QTimer still runs in real time. QTRY_COMPARE keeps
        // the event loop going until it fires and the timeline reads the later clock.
        clocks.advance(kTimelineQuietMs);
        QTRY_COMPARE(timeline.lines().size(), 2);
        QVERIFY(!quiet->isActive());
        QCOMPARE(changes, 2);
        // The first byte sets the zero, so mono 5000 becomes 0 and 6234 becomes 1234; the wall
        // time is kept as it is.
        QCOMPARE(stamped(timeline.lines()), (QStringList{"0:first@0", "1:prompt> @1234"}));
        QCOMPARE(timeline.lines().line(1).wallMs, kWall + 1234);
    }

    // Two real ports read as a session reads them: a line that a chunk boundary cuts is joined,
    // and the lines take the order their first bytes were read in, whatever order they finish.
    void twoPtysInterleaveInTheOrderRead() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        FakeClocks clocks;
        clocks.install(timeline);
        test::PtyPair ports[2];
        int slaves[2] = {-1, -1};
        qsizetype read[2] = {0, 0};
        int sources[2] = {timeline.addSource(QStringLiteral("ttyUSB0")),
                          timeline.addSource(QStringLiteral("ttyUSB1"))};
        std::unique_ptr<QSocketNotifier> notifiers[2];
        for (int p = 0; p < 2; ++p) {
            QVERIFY2(ports[p].failure().isEmpty(), qPrintable(ports[p].failure()));
            slaves[p] = ::open(QFile::encodeName(ports[p].slavePath()).constData(),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            QVERIFY(slaves[p] >= 0);
            notifiers[p] = std::make_unique<QSocketNotifier>(slaves[p], QSocketNotifier::Read);
            connect(notifiers[p].get(), &QSocketNotifier::activated, this, [&, p] {
                char buffer[256];
                const ssize_t n = ::read(slaves[p], buffer, sizeof buffer);
                if (n > 0) {
                    read[p] += n;
                    timeline.received(sources[p], QByteArray(buffer, n));
                }
            });
        }
        // Each step: a port, its bytes, then the test waits until they are read, and the clock
        // moves on 10 ms.
        const std::pair<int, QByteArray> steps[] = {
            {0, "A1 begins"}, {1, "B1 whole\r\n"}, {0, " and ends\r\nA2\r\n"},
            {1, "B2 "},       {0, "A3\r\n"},       {1, "too\r\n"}};
        qsizetype sent[2] = {0, 0};
        for (const auto& [port, bytes] : steps) {
            QVERIFY(ports[port].writeMaster(bytes));
            sent[port] += bytes.size();
            // Waiting for the bytes before the clock moves gives the steps exact stamps, 10 ms
            // apart. Otherwise bytes of two steps could be read together or under a later time.
            QTRY_COMPARE(read[port], sent[port]);
            clocks.advance(10);
        }
        // B1 is complete at 10 but began after A1, which ends at 20, so it comes second. A3,
        // complete at 40, likewise waits for B2, begun at 30 and finished at 50.
        QCOMPARE(stamped(timeline.lines()), (QStringList{"0:A1 begins and ends@0", "1:B1 whole@10",
                                                         "0:A2@20", "1:B2 too@30", "0:A3@40"}));
        for (int p = 0; p < 2; ++p) {
            // The notifier goes before its descriptor is closed, since a QSocketNotifier must not
            // watch a closed one.
            notifiers[p].reset();
            ::close(slaves[p]);
        }
        QVERIFY(prompts.done());
    }

    void logWritesEachLine() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        FakeClocks clocks;
        // Built from local time, as the log writes it, so the expected text holds in whatever time
        // zone the test runs.
        clocks.wall = QDateTime(QDate(2027, 1, 4), QTime(9, 30, 0, 42)).toMSecsSinceEpoch();
        clocks.install(timeline);
        const int usb = timeline.addSource(QStringLiteral("ttyUSB0"));
        const int acm = timeline.addSource(QStringLiteral("ttyACM1"));
        timeline.received(usb, "before the log\n");

        const QString file = path("timeline.log");
        QVERIFY(test::writeFileContents(file, "old\n"));
        // Replace? No: appended to.
        prompts.expectShowOpen(file).expectMsgBox("Replace existing file - " + file + "?",
                                                  kAnswerNo, kMbYesNoCancel | kMbQuestion);
        timeline.log().open();
        QVERIFY(timeline.log().isOpen());
        QCOMPARE(prompts.lastDialog().title, kTimelineLogTitle);
        clocks.advance(12345);
        timeline.received(usb, "h\xc3\xa9llo\tthere\r\n");
        clocks.advance(1000);
        timeline.received(acm, "boot\r\n");
        // Four fields parted by tabs: wall time, seconds since the first byte, label, text. The
        // received tab appears as a picture, so it cannot pass for a separator. 09:30:00.042 plus
        // 12.345 s gives 09:30:12.387.
        const QByteArray expected =
            "old\n"
            "2027-01-04 09:30:12.387\t+12.345\tttyUSB0\th\xc3\xa9llo"
            "\xe2\x90\x89there\n"
            "2027-01-04 09:30:13.387\t+13.345\tttyACM1\tboot\n";
        QCOMPARE(fileContents(file), expected);
        timeline.log().close();
        QVERIFY(!timeline.log().isOpen());
        timeline.received(usb, "after\n");
        QCOMPARE(fileContents(file), expected);

        // Replace? Yes: emptied first.
        prompts.expectShowOpen(file).expectMsgBox("Replace existing file - " + file + "?",
                                                  kAnswerYes);
        timeline.log().open();
        timeline.received(acm, "fresh\n");
        QCOMPARE(fileContents(file), "2027-01-04 09:30:13.387\t+13.345\tttyACM1\tfresh\n");
        QVERIFY(prompts.done());
    }

    void logRefusesWithoutWaiting_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        const QString pipe = path("unread.pipe");
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // A blocking open for writing would wait until somebody reads; a non-blocking one fails at
        // once, which is how the log can refuse without hanging.
        row("a named pipe nobody reads", pipe,
            "Cannot open the timeline log " + pipe +
                ": it is a named pipe and no program is reading from it");
        const QString folder = path("folder.d");
        QDir().mkpath(folder);
        row("a folder", folder, "Cannot open the timeline log " + folder + ": " + causeOf(EISDIR));
        const QString socketPath = path("a.socket");
        QFile::remove(socketPath);
        // bind makes the socket file, and closing the descriptor leaves it in the folder, so the
        // log meets a socket as its target.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(),
                     sizeof address.sun_path - 1);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(listener);
        row("a socket", socketPath,
            "Cannot open the timeline log " + socketPath + ": it is a socket, not a regular file");
    }
    void logRefusesWithoutWaiting() {
        QFETCH(QString, target);
        QFETCH(QString, message);
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        int changes = 0;
        connect(&timeline, &Timeline::logChanged, this, [&changes] { ++changes; });
        prompts.expectMsgBox(message, kAnswerOk, kMbOk | kMbExclamation);
        QVERIFY(!timeline.log().openAt(target));
        QVERIFY(!timeline.log().isOpen());
        QCOMPARE(changes, 0);
        QVERIFY(prompts.done());
    }

    // A failed write is told once and closes the log; the timeline keeps every line.
    void failedWriteIsReportedOnce() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        const int source = timeline.addSource(QStringLiteral("ttyS0"));
        // /dev/full opens like a file but refuses writes with ENOSPC, so the fault shows at the
        // first line and not at opening.
        QVERIFY(timeline.log().openAt(QStringLiteral("/dev/full")));
        prompts.expectMsgBox("Cannot write to the timeline log /dev/full: " + causeOf(ENOSPC),
                             kAnswerOk, kMbOk | kMbExclamation);
        // Two lines come in one call, yet one message box is queued: the log has to be closed
        // before the second line is written.
        timeline.received(source, "one\ntwo\n");
        timeline.received(source, "three\n");
        QVERIFY(!timeline.log().isOpen());
        QCOMPARE(texts(timeline.lines()), (QStringList{"one", "two", "three"}));
        QVERIFY(prompts.done());
    }

    // A reader that stops reading fills the pipe: the log keeps what waits, never blocks, and
    // gives up with one message once too much waits.
    void pipeThatStopsReadingNeverBlocks() {
        ignoreBrokenPipes();
        const QString pipe = path("slow.pipe");
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The reader is opened first, and non-blocking so that it does not wait for a writer.
        // Without it openAt would refuse the pipe.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        const int source = timeline.addSource(QStringLiteral("ttyS0"));
        QVERIFY(timeline.log().openAt(pipe));
        const QByteArray line = QByteArray(1000, 'x') + '\n';
        timeline.received(source, line);
        char first[64] = {};
        // This is the one read; it shows that lines pass while there is room. From here on the
        // pipe fills, and then the log's own backlog.
        QVERIFY(::read(reader, first, sizeof first) > 0);
        prompts.expectMsgBoxStarting(
            "Cannot write to the timeline log " + pipe + ": it takes no more data", kAnswerOk);
        qsizetype sent = 0;
        while (timeline.log().isOpen() && sent < 4 * kTimelineLogBacklog) {
            timeline.received(source, line);
            sent += line.size();
        }
        QVERIFY(!timeline.log().isOpen());
        // The log's lines are longer than the bytes: their stamps and label.
        QVERIFY(sent > kTimelineLogBacklog / 2);
        QVERIFY(prompts.done());
        ::close(reader);
    }

    void viewShowsFindsAndCopies() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        FakeClocks clocks;
        clocks.wall = QDateTime(QDate(2027, 1, 4), QTime(9, 30, 0, 42)).toMSecsSinceEpoch();
        clocks.install(timeline);
        const int usb = timeline.addSource(QStringLiteral("ttyUSB0"));
        const int acm = timeline.addSource(QStringLiteral("ttyACM10"));
        timeline.received(usb, "Boot ok\n");
        clocks.advance(12345);
        timeline.received(acm, "boot again\n");
        timeline.received(usb, "BOOT done\n");

        frmTimeline window(timeline, prompts);
        QCOMPARE(window.objectName(), QStringLiteral("frmTimeline"));
        QCOMPARE(window.windowTitle(), kTimelineWindowTitle);
        window.show();
        TimelineView& view = window.view();
        QCOMPARE(view.lineCount(), 3);
        // The seconds are right-aligned and the labels padded to the widest, ttyACM10 with eight
        // characters, so the texts begin in one column.
        QCOMPARE(view.lineText(0), QStringLiteral("09:30:00.042     +0.000  ttyUSB0   Boot ok"));
        QCOMPARE(view.lineText(1), QStringLiteral("09:30:12.387    +12.345  ttyACM10  boot again"));

        // Find... asks, then finds from the top; Find Next goes on; case as chosen.
        prompts.expectInputBox(QStringLiteral("Find:"), QStringLiteral("boot"));
        window.askFind();
        QCOMPARE(view.selectedText(), QStringLiteral("Boot"));
        QVERIFY(window.find(false));
        QCOMPARE(view.selectedText(), QStringLiteral("boot"));
        // The search goes on from the present match, downwards with false and upwards with true:
        // Boot, boot, BOOT, then back to boot.
        QVERIFY(window.find(false));
        QCOMPARE(view.selectedText(), QStringLiteral("BOOT"));
        QVERIFY(window.find(true));
        QCOMPARE(view.selectedText(), QStringLiteral("boot"));
        window.findChild<QAction*>(QStringLiteral("mnuTimelineMatchCase"))->trigger();
        // With case matched, nothing below the selected boot fits, as the last line has BOOT. The
        // search does not begin again at the top, and the selection stays for the copy that
        // follows.
        QVERIFY(!window.find(false));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("sbrTimeline"))->text(),
                 QStringLiteral("\"boot\" not found"));

        // Copy: the selection, and every line with its stamps and label.
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("boot"));
        window.findChild<QAction*>(QStringLiteral("mnuTimelineSelectAll"))->trigger();
        window.findChild<QAction*>(QStringLiteral("mnuTimelineCopy"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 view.lineText(0) + '\n' + view.lineText(1) + '\n' + view.lineText(2));

        window.findChild<QAction*>(QStringLiteral("mnuTimelineClear"))->trigger();
        QCOMPARE(view.lineCount(), 0);
        timeline.received(usb, "later\n");
        QCOMPARE(view.lineCount(), 1);
        // Numbers go on after Clear, so the line is asked for by firstLine and not by 0. The label
        // is still padded for ttyACM10.
        QVERIFY(view.lineText(view.firstLine()).endsWith(QStringLiteral("ttyUSB0   later")));
        QVERIFY(prompts.done());
    }

    void windowFollowsTheLog() {
        ScriptedPrompts prompts;
        Timeline timeline(prompts);
        frmTimeline window(timeline, prompts);
        QAction* open = window.findChild<QAction*>(QStringLiteral("mnuTimelineOpenLog"));
        QAction* close = window.findChild<QAction*>(QStringLiteral("mnuTimelineCloseLog"));
        // Of the two actions the one that fits the log's state is enabled, so they must change
        // over together when the log opens or closes.
        QVERIFY(open->isEnabled() && !close->isEnabled());
        const QString file = path("menu.log");
        QFile::remove(file);
        prompts.expectShowOpen(file);
        open->trigger();
        QVERIFY(!open->isEnabled() && close->isEnabled());
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("sbrTimeline"))->text(), "Log: " + file);
        close->trigger();
        QVERIFY(open->isEnabled() && !close->isEnabled());
        // Cancel in the dialog: nothing opens, nothing is said.
        prompts.expectShowOpen(QString());
        open->trigger();
        QVERIFY(!timeline.log().isOpen());
        QVERIFY(prompts.done());
    }
};

QTEST_MAIN(TestTimeline)
#include "test_timeline.moc"
