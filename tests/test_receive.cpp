// The received-text filter and AppendReceivedText over a string-backed terminal area, and with
// a real capture log where it matters that the log follows the screen.
#include "common/Failure.h"
#include "receive/ReceivedText.h"
#include "support/FakeTerminalHost.h"
#include "support/FileContents.h"
#include "support/LoggingHost.h"
#include "support/TableRow.h"
#include "transfer/CaptureLog.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumarc;
using lumarc::test::row;

namespace {

QString repeated(int count, char c) {
    return QString(count, QLatin1Char(c));
}

// A terminal area whose trim or append refuses, to show that the other steps still run.
class RefusingTextBox : public test::StringTextBox {
  public:
    QString refuses;
    void removeLeading(int count) override {
        if (refuses == QLatin1String("trim")) {
            throw Failure(QStringLiteral("trim refused"));
        }
        TextBox::removeLeading(count);
    }
    void setSelText(const QString& text) override {
        if (refuses == QLatin1String("append")) {
            throw Failure(QStringLiteral("append refused"));
        }
        StringTextBox::setSelText(text);
    }
};

}  // namespace

class TestReceive : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void appendsFilteredChunkAndLogsIt_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("logged");

        // logged is the chunk's log form: the log takes back one character per leading BS that
        // took a character from the screen, and no more.
        row("A LF: a lone LF ends the line", "", "A\n", "A\r\n", "A\r\n");
        row("LFs alone", "", "first\nsecond\nthird\n", "first\r\nsecond\r\nthird\r\n",
            "first\r\nsecond\r\nthird\r\n");
        row("A CR LF kept", "", "A\r\n", "A\r\n", "A\r\n");
        row("CR LF lines unchanged", "", "one\r\n\r\ntwo\r\n", "one\r\n\r\ntwo\r\n",
            "one\r\n\r\ntwo\r\n");
        row("A CR gets LF", "", "A\r", "A\r\n", "A\r\n");
        row("LF CR becomes CR LF", "", "\n\r", "\r\n", "\r\n");
        row("CR CR gives two line ends", "", "\r\r", "\r\n\r\n", "\r\n\r\n");
        row("LF LF gives two line ends", "", "\n\n", "\r\n\r\n", "\r\n\r\n");
        row("CR CR LF gives two line ends", "", "\r\r\n", "\r\n\r\n", "\r\n\r\n");
        row("A BS X", "", "A\bX", "X", "X");
        row("A B BS X", "", "AB\bX", "AX", "AX");
        row("BS takes back a whole LF line end", "", "A\n\bX", "AX", "AX");
        row("BS takes back a whole CR line end", "", "A\r\bX", "AX", "AX");
        row("ABC then BS X", "ABC", "\bX", "ABX", "\bX");
        row("ABC then BS BS X: each BS takes one", "ABC", "\b\bX", "AX", "\b\bX");
        row("ABC then BS alone", "ABC", "\b", "AB", "\b");
        row("BS past chunk start reaches terminal", "Q", "A\b\bX", "X", "\bX");
        row("terminal's line end goes whole", "AB\r\n", "\bX", "ABX", "\bX");
        row("more BS than terminal text", "AB", "\b\b\bX", "X", "\b\bX");
        // Longer than one scanned block of eight: the row's end and what it reaches are exact.
        row("a row of 12 BS through line ends and into the terminal", "XYZ",
            "ab\r\ncdefghij\b\b\b\b\b\b\b\b\b\b\b\b!", "XY!", "\b!");
        row("empty terminal then BS X: nothing to take back", "", "\bX", "X", "X");
        row("BS within the chunk, then on an empty terminal", "", "A\b\b\bX", "X", "X");
        row("after A: three BS take one", "A", "\b\b\bX", "X", "\bX");
        row("BS alone on an empty terminal", "", "\b\b", "", "");
        row("leading BS then CR", "AB", "\b\r", "A\r\n", "\b\r\n");
        row("other controls pass", "", "\x01\x1b[0m\x7f\t", "\x01\x1b[0m\x7f\t",
            "\x01\x1b[0m\x7f\t");
        row("bytes above 127 pass", "", QString::fromLatin1("\xe9\x80\xff"),
            QString::fromLatin1("\xe9\x80\xff"), QString::fromLatin1("\xe9\x80\xff"));
        row("empty chunk", "ABC", "", "ABC", "");
        row("16000 chars not trimmed", repeated(16000, 'a'), "Z", repeated(16000, 'a') + "Z", "Z");
        row("16001 chars keep last 11905", repeated(4096, 'x') + repeated(11905, 'y'), "Z",
            repeated(11905, 'y') + "Z", "Z");
        row("empty chunk still trims", repeated(4096, 'x') + repeated(11905, 'y'), "",
            repeated(11905, 'y'), "");
        row("trim then leading BS", repeated(4096, 'x') + repeated(11904, 'y') + "c", "\bX",
            repeated(11904, 'y') + "X", "\bX");
    }
    void appendsFilteredChunkAndLogsIt() {
        QFETCH(QString, before);
        QFETCH(QString, chunk);
        QFETCH(QString, after);
        QFETCH(QString, logged);

        test::FakeTerminalHost host;
        host.logIsOpen = true;
        test::StringTextBox& box = host.textBox();
        box.setText(before);
        // A selection the user made at the start collapses: text lands at the end.
        box.setSelStart(0);
        box.setSelLength(1);

        ReceivedTextState state;
        AppendReceivedText(box, chunk, host, state);

        QCOMPARE(box.text(), after);
        QCOMPARE(host.logged, logged);
        QCOMPARE(box.selStart(), box.length());
        QCOMPARE(box.selLength(), 0);
        QVERIFY(host.scripted.done());
    }

    // The same bytes split into chunks every possible way give the same screen and the same log
    // file: line ends and backspaces that straddle a chunk boundary count as in one chunk. So
    // does a log that gathers the chunks (as over a run of receive events), written after every
    // second chunk or only when it closes. The log takes back exactly what the screen gave up:
    // from its own end, as the byte 8 for what was shown before it opened, and nothing for a
    // backspace that found nothing shown.
    void sameBytesWhateverTheChunking_data() {
        QTest::addColumn<QString>("shownBefore");  // the terminal's text as the log opens
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("log");
        row("two BS take two", "XY", "AB\b\b", "XY", "");
        row("BS reaches before the log", "XY", "AB\b\b\b", "X", "\b");
        row("BS after CR LF takes the line end", "XY", "A\r\n\bB", "XYAB", "AB");
        row("mixed line ends", "XY", "1\n2\r\n3\r4\n\r5", "XY1\r\n2\r\n3\r\n4\r\n5",
            "1\r\n2\r\n3\r\n4\r\n5");
        row("empty lines", "XY", "\r\n\n\r\r\n", "XY\r\n\r\n\r\n", "\r\n\r\n\r\n");
        row("BS between CR and LF", "XY", "A\r\b\nB", "XYA\r\nB", "A\r\nB");
        row("a plain chunk ends a line end's pair", "XY", "A\rB\nC\n\rD", "XYA\r\nB\r\nC\r\nD",
            "A\r\nB\r\nC\r\nD");
        row("typing corrected", "XY", "ab\r\bcd\n\n\b\bz", "XYabcdz", "abcdz");
        row("leading BS, then a corrected line", "XY", "\b\bAB\bC\r\b", "AC", "\b\bAC");
        row("BS on an empty terminal", "", "\bX", "X", "X");
        row("after A, three BS take A alone", "", "A\b\b\bX", "X", "X");
        row("BS past all that was shown", "XY", "A\b\b\b\b\bB", "B", "\b\bB");
        row("BS past a line end shown before", "X\r\n", "\b\b\b\bC\b", "", "\b\b");
    }
    void sameBytesWhateverTheChunking() {
        QFETCH(QString, shownBefore);
        QFETCH(QString, stream);
        QFETCH(QString, screen);
        QFETCH(QString, log);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        enum Gathering { None, Pairs, Whole };
        const int cuts = int(stream.size()) - 1;
        for (int split = 0; split < (1 << cuts); ++split) {
            for (const Gathering gathering : {None, Pairs, Whole}) {
                test::LoggingHost host;
                FileDialog dialog;
                CaptureLog captureLog(host, host.scripted, dialog);
                host.log = &captureLog;
                const QString logPath =
                    dir.filePath(QStringLiteral("%1-%2").arg(split).arg(gathering));
                host.scripted.expectShowOpen(logPath);
                captureLog.openLog();
                host.textBox().setText(shownBefore);

                // Bit i of split cuts the stream after its character i.
                ReceivedTextState state;
                qsizetype from = 0;
                int chunks = 0;
                for (qsizetype i = 0; i < stream.size(); ++i) {
                    if (i == stream.size() - 1 || (split >> i & 1) != 0) {
                        if (gathering != None) {
                            captureLog.hold();
                        }
                        AppendReceivedText(host.textBox(), stream.mid(from, i + 1 - from), host,
                                           state);
                        if (gathering == Pairs && ++chunks % 2 == 0) {
                            captureLog.flush();
                        }
                        from = i + 1;
                    }
                }
                captureLog.closeLog();

                const QString how =
                    QStringLiteral("split %1, gathering %2").arg(split).arg(gathering);
                QVERIFY2(host.textBox().text() == screen, qPrintable(how));
                QVERIFY2(test::fileContents(logPath) == log.toLatin1(), qPrintable(how));
                QVERIFY(host.scripted.done());
            }
        }
    }

    // A long stream dense with CR, LF and backspaces at every offset shows and logs the same as
    // the same stream handed over one character at a time, where no stretch is long enough for
    // the filter's or the log's wide steps.
    void longStreamShowsTheSameAsCharacterByCharacter() {
        QString stream;
        quint32 seed = 12345;
        for (int i = 0; i < 4096; ++i) {
            seed = seed * 1103515245 + 12345;
            const char picks[] = {'\b', '\n', '\r', 'a', char(0xe9), '\t'};
            const quint32 pick = seed >> 16;
            stream += QChar(pick % 4 == 0 ? picks[pick / 4 % 6] : char16_t(32 + pick / 4 % 224));
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString screens[2];
        QByteArray logs[2];
        for (const int step : {0, 1}) {
            test::LoggingHost host;
            FileDialog dialog;
            CaptureLog captureLog(host, host.scripted, dialog);
            host.log = &captureLog;
            const QString logPath = dir.filePath(QString::number(step));
            host.scripted.expectShowOpen(logPath);
            captureLog.openLog();
            ReceivedTextState state;
            for (qsizetype from = 0; from < stream.size();) {
                const qsizetype size = step == 0 ? stream.size() : 1;
                AppendReceivedText(host.textBox(), stream.mid(from, size), host, state);
                from += size;
            }
            captureLog.closeLog();
            screens[step] = host.textBox().text();
            logs[step] = test::fileContents(logPath);
        }
        QCOMPARE(screens[0], screens[1]);
        QCOMPARE(logs[0], logs[1]);
        QVERIFY(logs[0].size() > 1000);
    }

    void nothingLoggedWithoutLog() {
        test::FakeTerminalHost host;
        ReceivedTextState state;
        AppendReceivedText(host.textBox(), QStringLiteral("AB\r"), host, state);
        QCOMPARE(host.textBox().text(), QStringLiteral("AB\r\n"));
        QVERIFY(host.logged.isEmpty());
    }

    void refusedStepIsShownPlainAndOthersRun_data() {
        QTest::addColumn<QString>("refuses");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("message");
        const QString overLong = repeated(16001, 'a');
        row("trim", "trim", overLong, overLong + "Z", "trim refused");
        row("append", "append", "AB", "AB", "append refused");
    }
    void refusedStepIsShownPlainAndOthersRun() {
        QFETCH(QString, refuses);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, message);

        test::FakeTerminalHost host;
        host.logIsOpen = true;
        RefusingTextBox box;
        box.setText(before);
        box.refuses = refuses;
        host.scripted.expectMsgBox(message, kAnswerOk, kMbOk);

        ReceivedTextState state;
        AppendReceivedText(box, QStringLiteral("Z"), host, state);

        QVERIFY(host.scripted.done());
        QCOMPARE(host.scripted.shown().front().title, QString());
        QCOMPARE(box.text(), after);
        QCOMPARE(host.logged, QStringLiteral("Z"));
        QCOMPARE(box.selStart(), box.length());
    }
};

QTEST_GUILESS_MAIN(TestReceive)
#include "test_receive.moc"
