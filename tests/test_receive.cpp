// The received-text filter and AppendReceivedText over a string-backed terminal area.
#include "common/Failure.h"
#include "receive/ReceivedText.h"
#include "support/FakeTerminalHost.h"

#include <QStandardPaths>
#include <QTest>

using namespace lumarc;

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

        QTest::newRow("A LF: lone LF dropped") << ""
                                               << "A\n"
                                               << "A"
                                               << "A";
        QTest::newRow("A CR LF kept") << ""
                                      << "A\r\n"
                                      << "A\r\n"
                                      << "A\r\n";
        QTest::newRow("A CR gets LF") << ""
                                      << "A\r"
                                      << "A\r\n"
                                      << "A\r\n";
        QTest::newRow("LF CR becomes CR LF") << ""
                                             << "\n\r"
                                             << "\r\n"
                                             << "\r\n";
        QTest::newRow("CR CR gives two line ends") << ""
                                                   << "\r\r"
                                                   << "\r\n\r\n"
                                                   << "\r\n\r\n";
        QTest::newRow("A BS X") << ""
                                << "A\bX"
                                << "X"
                                << "X";
        QTest::newRow("A B BS X") << ""
                                  << "AB\bX"
                                  << "AX"
                                  << "AX";
        QTest::newRow("BS removes an LF before LFs go") << ""
                                                        << "A\n\bX"
                                                        << "AX"
                                                        << "AX";
        QTest::newRow("BS removes a CR before CRs grow") << ""
                                                         << "A\r\bX"
                                                         << "AX"
                                                         << "AX";
        QTest::newRow("ABC then BS X") << "ABC"
                                       << "\bX"
                                       << "ABX"
                                       << "X";
        QTest::newRow("ABC then BS BS X: one char goes") << "ABC"
                                                         << "\b\bX"
                                                         << "ABX"
                                                         << "X";
        QTest::newRow("ABC then BS alone") << "ABC"
                                           << "\b"
                                           << "AB"
                                           << "";
        QTest::newRow("BS past chunk start reaches terminal") << "Q"
                                                              << "A\b\bX"
                                                              << "X"
                                                              << "X";
        QTest::newRow("empty terminal then BS X") << ""
                                                  << "\bX"
                                                  << "X"
                                                  << "X";
        QTest::newRow("leading BS then CR") << "AB"
                                            << "\b\r"
                                            << "A\r\n"
                                            << "\r\n";
        QTest::newRow("other controls pass") << ""
                                             << "\x01\x1b[0m\x7f\t"
                                             << "\x01\x1b[0m\x7f\t"
                                             << "\x01\x1b[0m\x7f\t";
        QTest::newRow("bytes above 127 pass")
            << "" << QString::fromLatin1("\xe9\x80\xff") << QString::fromLatin1("\xe9\x80\xff")
            << QString::fromLatin1("\xe9\x80\xff");
        QTest::newRow("empty chunk") << "ABC"
                                     << ""
                                     << "ABC"
                                     << "";
        QTest::newRow("16000 chars not trimmed")
            << repeated(16000, 'a') << "Z" << repeated(16000, 'a') + "Z"
            << "Z";
        QTest::newRow("16001 chars keep last 11905")
            << repeated(4096, 'x') + repeated(11905, 'y') << "Z" << repeated(11905, 'y') + "Z"
            << "Z";
        QTest::newRow("empty chunk still trims")
            << repeated(4096, 'x') + repeated(11905, 'y') << "" << repeated(11905, 'y') << "";
        QTest::newRow("trim then leading BS") << repeated(4096, 'x') + repeated(11904, 'y') + "c"
                                              << "\bX" << repeated(11904, 'y') + "X"
                                              << "X";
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

        AppendReceivedText(box, chunk, host);

        QCOMPARE(box.text(), after);
        QCOMPARE(host.logged, logged);
        QCOMPARE(box.selStart(), box.length());
        QCOMPARE(box.selLength(), 0);
        QVERIFY(host.scripted.done());
        QCOMPARE(filterReceivedChunk(chunk).text, logged);
    }

    void nothingLoggedWithoutLog() {
        test::FakeTerminalHost host;
        AppendReceivedText(host.textBox(), QStringLiteral("AB\r"), host);
        QCOMPARE(host.textBox().text(), QStringLiteral("AB\r\n"));
        QVERIFY(host.logged.isEmpty());
    }

    void refusedStepIsShownPlainAndOthersRun_data() {
        QTest::addColumn<QString>("refuses");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("message");
        const QString overLong = repeated(16001, 'a');
        QTest::newRow("trim") << "trim" << overLong << overLong + "Z"
                              << "trim refused";
        QTest::newRow("append") << "append"
                                << "AB"
                                << "AB"
                                << "append refused";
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

        AppendReceivedText(box, QStringLiteral("Z"), host);

        QVERIFY(host.scripted.done());
        QCOMPARE(host.scripted.shown().front().title, QString());
        QCOMPARE(box.text(), after);
        QCOMPARE(host.logged, QStringLiteral("Z"));
        QCOMPARE(box.selStart(), box.length());
    }
};

QTEST_GUILESS_MAIN(TestReceive)
#include "test_receive.moc"
