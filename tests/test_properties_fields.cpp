// The pure logic of the port properties dialog: settings-string fields, the string OK builds,
// and the device chooser's entries.
#include "common/Failure.h"
#include "config/PropertySettings.h"
#include "support/FailureText.h"
#include "support/TableRow.h"

#include <QTest>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::row;

// Checks the plain functions behind the port properties dialog with Qt Test, without opening any
// window. Where a slot has a partner of the same name ending in _data, Qt Test runs the partner
// first to fill a table, then runs the slot once per row; QFETCH and QTEST look columns up by
// name, so names and types must agree between the two. The slots share no state and can run in any
// order.
class TestPropertiesFields : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void splitsAtFixedPlaces_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        // The first argument names the row in test output; the rest fill the columns in the order
        // they were added.
        row("19200,n,8,1", "19200,n,8,1", "19200", "n", "8", "1");
        row("9600,e,7,1.5", "9600,e,7,1.5", "9600", "e", "7", "1.5");
        row("110,o,5,2", "110,o,5,2", "110", "o", "5", "2");
        row("115200,m,8,1", "115200,m,8,1", "115200", "m", "8", "1");
        row("empty", "", "", "", "", "");
        // A short string fills the fields from its right end: "n,8" leaves speed and parity empty
        // and gives "n" as data bits and "8" as stop bits.
        row("too short", "n,8", "", "", "n", "8");
        row("short with point", "1.5", "", "", "", "1.5");
        row("one character", "x", "", "", "", "x");
    }
    void splitsAtFixedPlaces() {
        QFETCH(QString, settings);
        const SettingsFields fields = splitSettingsString(settings);
        QTEST(fields.speed, "speed");
        QTEST(fields.parity, "parity");
        QTEST(fields.dataBits, "dataBits");
        QTEST(fields.stopBits, "stopBits");
    }

    // The expected index is the letter's position in parityEntries(), so "n" gives 2, the place of
    // "None". Reordering that list means changing these rows too.
    void parityLetters_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("index");
        row("e", "e", 0);
        row("o", "o", 1);
        row("n", "n", 2);
        row("m", "m", 3);
        row("s", "s", 4);
        // Matching is case-sensitive, and -1 stands for no selection.
        row("upper case selects none", "N", -1);
        row("unknown", "x", -1);
        row("empty", "", -1);
    }
    void parityLetters() {
        QFETCH(QString, letter);
        QTEST(parityIndexOf(letter), "index");
    }

    // Parity goes in as the list's word and comes out as its capital first letter, so "Even"
    // becomes "E".
    void joinsChoices_data() {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<QString>("settings");
        row("even", "9600", "Even", "7", "1", "9600,E,7,1");
        row("space, 1.5", "110", "Space", "5", "1.5", "110,S,5,1.5");
        // With no parity chosen the commas stay, which keeps the later fields in their places.
        row("no parity chosen", "9600", "", "8", "1", "9600,,8,1");
        row("blanks trimmed", " 300 ", "None", " 8", "2 ", "300,N,8,2");
    }
    void joinsChoices() {
        QFETCH(QString, speed);
        QFETCH(QString, parity);
        QFETCH(QString, dataBits);
        QFETCH(QString, stopBits);
        QTEST(joinSettingsString(speed, parity, dataBits, stopBits), "settings");
    }

    void listsHoldTheirEntries() {
        const QStringList ports = portEntries();
        QCOMPARE(ports.size(), 16);
        QCOMPARE(ports.front(), QStringLiteral("Com1"));
        QCOMPARE(ports.back(), QStringLiteral("Com16"));
        QCOMPARE(
            speedEntries(),
            (QStringList{"110",     "300",     "600",     "1200",    "2400",   "4800",   "9600",
                         "14400",   "19200",   "28800",   "38400",   "56000",  "57600",  "115200",
                         "128000",  "230400",  "256000",  "460800",  "500000", "576000", "921600",
                         "1000000", "1500000", "2000000", "3000000", "4000000"}));
        QCOMPARE(parityEntries(), (QStringList{"Even", "Odd", "None", "Mark", "Space"}));
        QCOMPARE(dataBitsEntries(), (QStringList{"4", "5", "6", "7", "8"}));
        QCOMPARE(stopBitsEntries(), (QStringList{"1", "1.5", "2"}));
    }

    // Both limits are accepted: 50 and 12000000 pass, while 49 and 12000001 are refused.
    void typedSpeedMustLieInTheRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        row("lowest", "50", true);
        row("highest", "12000000", true);
        row("blanks around", " 921600 ", true);
        row("below", "49", false);
        row("above", "12000001", false);
        row("empty", "", false);
        row("words", "fast", false);
    }
    void typedSpeedMustLieInTheRange() {
        QFETCH(QString, text);
        // An empty text means checkSpeedEntry raised no failure, so emptiness is compared with
        // "taken".
        const QString refusal = failureText([&] { checkSpeedEntry(text); });
        QTEST(refusal.isEmpty(), "taken");
        if (!refusal.isEmpty()) {
            // A refusal must quote the trimmed entry and name the range; for the empty row that
            // means a bare pair of quotes.
            QVERIFY2(refusal.contains(QStringLiteral("\"%1\"").arg(text.trimmed())) &&
                         refusal.contains(QStringLiteral("50 to 12000000")),
                     qPrintable(refusal));
        }
    }

    void deviceEntriesShowWhatWasFound() {
        const QList<FoundPort> found{
            {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0", "FTDI FT232R"},
            {"/dev/ttyS0", "/dev/ttyS0", ""},
        };
        const QList<DeviceChoice> choices = deviceChoices(found);
        // Found ports come first, in the order given, and the fixed choices add to the count.
        QCOMPARE(choices.size(), found.size() + fixedDeviceChoices().size());
        QCOMPARE(choices[0].path, found[0].path);
        QCOMPARE(choices[0].label, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0  "
                                                  "(/dev/ttyUSB0, FTDI FT232R)"));
        // With the same path twice and no description, the label is the path alone, without
        // brackets.
        QCOMPARE(choices[1].label, QStringLiteral("/dev/ttyS0"));
        // A picked label stands for its path; typed text is a path of its own.
        QCOMPARE(devicePathOfChoice(choices[0].label, choices), found[0].path);
        // Text matching no label is returned as a path with its outer blanks removed.
        QCOMPARE(devicePathOfChoice(QStringLiteral("  /dev/ttyACM0 "), choices),
                 QStringLiteral("/dev/ttyACM0"));
    }

    void deviceChoiceMustBeAFullPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        row("automatic", "", true);
        row("full path", "/dev/ttyUSB0", true);
        row("bare name", "ttyUSB0", false);
        row("relative", "dev/ttyS0", false);
    }
    void deviceChoiceMustBeAFullPath() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        try {
            // The port number 3 is there so that the message can be checked for "Com3". Returning
            // normally is right only for accepted rows, and a Failure only for the others.
            checkDeviceChoice(path, 3);
            QVERIFY(accepted);
        } catch (const Failure& failure) {
            QVERIFY2(!accepted, qPrintable(failure.text()));
            QVERIFY(failure.text().contains(QStringLiteral("Com3")));
            QVERIFY(failure.text().contains(path));
        }
    }
};

// Supplies main() for this test program. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestPropertiesFields)
#include "test_properties_fields.moc"
