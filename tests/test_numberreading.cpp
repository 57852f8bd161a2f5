// Reading the number typed into a "&Serial" menu prompt, and the default text it offers.
#include "common/Failure.h"
#include "config/NumberReading.h"

#include "support/TableRow.h"

#include <QTest>

using namespace lumarc;
using lumarc::test::row;

// Covers both directions of a number prompt: readPromptNumber turns the typed text into a 16-bit
// value or throws a Failure, and numberPromptDefault turns a value into the text offered. Rows
// pair an input with its exact result, and the refusal rows sit just past the limits that the
// accepted rows reach.
class TestNumberReading : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void readsLeadingNumber_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("value");
        row("plain", "100", 100);
        row("blank before", " 0", 0);
        row("no number", "abc", 0);
        row("empty after blanks", " \t\n", 0);
        row("half to even, down", "2.5", 2);
        row("half to even, up", "3.5", 4);
        row("negative half to even", "-2.5", -2);
        row("nearest", "2.51", 3);
        row("point first", ".5", 0);
        row("letters after", "12ab", 12);
        // Read as 1.5, since the second point ends the number, and then rounded to the even 2.
        row("second point stops", "1.5.3", 2);
        row("negative", "-5", -5);
        row("plus sign", "+7", 7);
        // Blanks, tabs and line feeds are passed over even between digits, so three separate
        // digits make 123.
        row("blanks, tabs, line feeds anywhere", " 1 2\t3\n", 123);
        row("blank inside the sign", "- 5", -5);
        row("exponent", "1.5e2", 150);
        // 25e-1 is 2.5, a half again, and goes to 2.
        row("negative exponent", "25e-1", 2);
        row("e without digits stops", "7e", 7);
        row("tiny exponent", "1e-999", 0);
        row("hexadecimal", "&H1F", 31);
        row("hexadecimal, lower case", "&h1f", 31);
        row("hexadecimal stops at g", "&H1G", 1);
        row("octal", "&O17", 15);
        row("octal stops at 8", "&O18", 1);
        row("prefix without digits", "&H", 0);
        row("unknown prefix", "&X12", 0);
        // After a sign the prefix is not recognised, so no digit is found and the result is 0.
        row("sign before a prefix", "-&H1F", 0);
        row("largest", "32767", 32767);
        row("smallest", "-32768", -32768);
        row("rounds down into range", "32767.4", 32767);
        // The range is checked after rounding: -32768.5 goes to the even -32768 and fits, whereas
        // 32767.5 goes to 32768 and is refused.
        row("smallest half goes to even", "-32768.5", -32768);
    }
    void readsLeadingNumber() {
        QFETCH(QString, answer);
        QFETCH(int, value);
        QCOMPARE(readPromptNumber(answer, QStringLiteral("InputLen")), value);
    }

    void refusesOutOfRange_data() {
        QTest::addColumn<QString>("answer");
        row("above", "40000");
        row("below", "-32769");
        row("half rounds out of range", "32767.5");
        // 0x8000 is 32768, one too many; it must not wrap round to -32768.
        row("hexadecimal above", "&H8000");
        // Far too long for a 64-bit integer, so reading must notice the overflow and not keep the
        // lowest bits.
        row("endless hexadecimal", "&HFFFFFFFFFFFFFFFFFFFFFFFF");
        row("huge exponent", "1e400");
        row("many digits", "123456789012345678901234567890");
    }
    void refusesOutOfRange() {
        QFETCH(QString, answer);
        try {
            readPromptNumber(answer, QStringLiteral("RThreshold"));
            // Reached only when the call returned a value where it should have thrown.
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
        row("zero", 0, " 0");
        row("positive", 512, " 512");
        // The minus takes the place of the leading blank.
        row("negative", -5, "-5");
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
