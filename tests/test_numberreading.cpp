// Reading the number typed into a "&Serial" menu prompt, and the default text it offers.
#include "common/Failure.h"
#include "config/NumberReading.h"

#include <QTest>

using namespace lumarc;

class TestNumberReading : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void readsLeadingNumber_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "100" << 100;
        QTest::newRow("blank before") << " 0" << 0;
        QTest::newRow("no number") << "abc" << 0;
        QTest::newRow("empty after blanks") << " \t\n" << 0;
        QTest::newRow("half to even, down") << "2.5" << 2;
        QTest::newRow("half to even, up") << "3.5" << 4;
        QTest::newRow("negative half to even") << "-2.5" << -2;
        QTest::newRow("nearest") << "2.51" << 3;
        QTest::newRow("point first") << ".5" << 0;
        QTest::newRow("letters after") << "12ab" << 12;
        QTest::newRow("second point stops") << "1.5.3" << 2;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("blanks, tabs, line feeds anywhere") << " 1 2\t3\n" << 123;
        QTest::newRow("blank inside the sign") << "- 5" << -5;
        QTest::newRow("exponent") << "1.5e2" << 150;
        QTest::newRow("negative exponent") << "25e-1" << 2;
        QTest::newRow("e without digits stops") << "7e" << 7;
        QTest::newRow("tiny exponent") << "1e-999" << 0;
        QTest::newRow("hexadecimal") << "&H1F" << 31;
        QTest::newRow("hexadecimal, lower case") << "&h1f" << 31;
        QTest::newRow("hexadecimal stops at g") << "&H1G" << 1;
        QTest::newRow("octal") << "&O17" << 15;
        QTest::newRow("octal stops at 8") << "&O18" << 1;
        QTest::newRow("prefix without digits") << "&H" << 0;
        QTest::newRow("unknown prefix") << "&X12" << 0;
        QTest::newRow("sign before a prefix") << "-&H1F" << 0;
        QTest::newRow("largest") << "32767" << 32767;
        QTest::newRow("smallest") << "-32768" << -32768;
        QTest::newRow("rounds down into range") << "32767.4" << 32767;
        QTest::newRow("smallest half goes to even") << "-32768.5" << -32768;
    }
    void readsLeadingNumber() {
        QFETCH(QString, answer);
        QFETCH(int, value);
        QCOMPARE(readPromptNumber(answer, QStringLiteral("InputLen")), value);
    }

    void refusesOutOfRange_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("above") << "40000";
        QTest::newRow("below") << "-32769";
        QTest::newRow("half rounds out of range") << "32767.5";
        QTest::newRow("hexadecimal above") << "&H8000";
        QTest::newRow("endless hexadecimal") << "&HFFFFFFFFFFFFFFFFFFFFFFFF";
        QTest::newRow("huge exponent") << "1e400";
        QTest::newRow("many digits") << "123456789012345678901234567890";
    }
    void refusesOutOfRange() {
        QFETCH(QString, answer);
        try {
            readPromptNumber(answer, QStringLiteral("RThreshold"));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), kOverflowFailure);
            QVERIFY2(failure.text().contains(QStringLiteral("RThreshold")),
                     qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(QStringLiteral("-32768 to 32767")),
                     qPrintable(failure.text()));
        }
    }

    void defaultText_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << " 0";
        QTest::newRow("positive") << 512 << " 512";
        QTest::newRow("negative") << -5 << "-5";
    }
    void defaultText() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(numberPromptDefault(value, QStringLiteral("SThreshold")), text);
    }

    void defaultTextRefusesNon16BitValue() {
        QVERIFY_THROWS_EXCEPTION(Failure, numberPromptDefault(40000, QStringLiteral("InputLen")));
    }
};

QTEST_MAIN(TestNumberReading)
#include "test_numberreading.moc"
