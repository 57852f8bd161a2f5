// The main window's pure rules: layout, connect-time clock text, saved-value conversions.
#include "support/FailureText.h"
#include "support/TableRow.h"
#include "terminal/TerminalRules.h"

#include <QTest>

#include <optional>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::row;

namespace {

// Times are in milliseconds, the unit connectTimeText() takes.
constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;

}  // namespace

// Every rule here is a plain function from values to a value, so each test is a table and one
// call, with no state carried between rows.
class TestTerminalRules : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void layout_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("terminal");
        QTest::addColumn<QRect>("statusBar");
        QTest::addColumn<int>("indicatorLeft");
        // Toolbar 26 high, status bar 21 high, indicator 16 wide throughout.
        row("design size", QSize(477, 329), QRect(0, 26, 477, 282), QRect(0, 308, 477, 21), 453);
        row("wide", QSize(1200, 900), QRect(0, 26, 1200, 853), QRect(0, 879, 1200, 21), 1176);
        row("exactly both bars", QSize(100, 47), QRect(0, 26, 100, 0), QRect(0, 26, 100, 21), 76);
        // The terminal's height stops at 0 instead of going negative, while the status bar keeps
        // to the bottom edge at 30 - 21 = 9 and so overlaps the toolbar.
        row("shorter than both bars", QSize(100, 30), QRect(0, 26, 100, 0), QRect(0, 9, 100, 21),
            76);
        // The status bar's top stops at 0, not -21, but the indicator's left edge is not limited
        // and becomes 0 - 24 = -24.
        row("minimised", QSize(0, 0), QRect(0, 26, 0, 0), QRect(0, 0, 0, 21), -24);
        // Negative sizes count as 0 before anything is derived from them, hence -24 again and not
        // -29.
        row("negative from toolkit", QSize(-5, -5), QRect(0, 26, 0, 0), QRect(0, 0, 0, 21), -24);
    }
    void layout() {
        QFETCH(QSize, client);
        QFETCH(QRect, terminal);
        QFETCH(QRect, statusBar);
        QFETCH(int, indicatorLeft);
        const TerminalLayout layout = terminalLayoutFor(client, 26, 21, 16);
        QCOMPARE(layout.terminalArea, terminal);
        QCOMPARE(layout.statusBar, statusBar);
        QCOMPARE(layout.toolBar, QRect(0, 0, std::max(client.width(), 0), 26));
        QCOMPARE(layout.indicatorLeft, indicatorLeft);
    }

    void connectTime_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        row("just started", qint64(0), "00:00:00 ");
        row("one second", kSecond, "00:00:01 ");
        // A timer may fire a few milliseconds early. Cutting 996 down to whole seconds would show
        // 00:00:00 and make the clock seem to skip, so the nearest second is expected. The
        // trailing blank belongs to the text.
        row("a tick that came early", qint64(996), "00:00:01 ");
        row("1 h 2 min 3 s", (kHour + 2 * 60 * kSecond + 3 * kSecond), "01:02:03 ");
        row("last second of a day", (24 * kHour - kSecond), "23:59:59 ");
        row("24 hours start again", (24 * kHour), "00:00:00 ");
        row("25 hours", (25 * kHour), "01:00:00 ");
    }
    void connectTime() {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(connectTimeText(elapsedMs), text);
    }

    void commPort_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("failure");
        row("digits", "3", 3, "");
        row("blanks around", " 12 ", 12, "");
        // 2.5 lies halfway between 2 and 3 and goes to the even one; ordinary rounding up would
        // give port 3.
        row("half rounds to even", "2.5", 2, "");
        row("lowest 16-bit", "-32768", -32768, "");
        row("letters", "COM3", 0,
            "The saved port number \"COM3\" (setting \"CommPort\") is "
            "not a number.");
        row("above 16 bits", "32768", 0,
            "The saved port number \"32768\" (setting \"CommPort\") lies outside -32768 to "
            "32767.");
    }
    void commPort() {
        QFETCH(QString, saved);
        QFETCH(int, port);
        QFETCH(QString, failure);
        QCOMPARE(failureText([&] { commPortFromSaved(saved); }), failure);
        // The port of a failing row is only a filler, so the value is compared just where no
        // failure is expected.
        if (failure.isEmpty()) {
            QCOMPARE(commPortFromSaved(saved), port);
        }
    }

    void handshaking_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("failure");
        row("code", "2", 2, "");
        row("beyond 16 bits is fine", "70000", 70000, "");
        row("no number", "Xon", 0,
            "The saved flow control \"Xon\" (setting \"Handshaking\") "
            "is not a number.");
        // 4294967296 is 2 to the power 32; cut down to 32 bits it would pass as 0, so it has to be
        // refused by range.
        row("beyond 32 bits", "4294967296", 0,
            "The saved flow control \"4294967296\" (setting \"Handshaking\") lies outside "
            "-2147483648 to 2147483647.");
    }
    void handshaking() {
        QFETCH(QString, saved);
        QFETCH(int, code);
        QFETCH(QString, failure);
        QCOMPARE(failureText([&] { handshakingFromSaved(saved); }), failure);
        if (failure.isEmpty()) {
            QCOMPARE(handshakingFromSaved(saved), code);
        }
    }

    void echo_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("echo");  // -1: names no Boolean
        row("True", "True", 1);
        row("False", "False", 0);
        row("letter case ignored", "tRUE", 1);
        row("non-zero number", "-1", 1);
        // The number is tested against zero as it stands; rounding it to a whole number first
        // would make 0.25 false.
        row("small fraction is non-zero", "0.25", 1);
        row("zero", "0", 0);
        row("absent", "", -1);
        row("other text", "Yes", -1);
    }
    void echo() {
        QFETCH(QString, saved);
        QFETCH(int, echo);
        const std::optional<bool> converted = echoFromSaved(saved);
        // Folds the three outcomes into one int, so that "no Boolean" stays distinct from a saved
        // False.
        QCOMPARE(converted.has_value() ? int(*converted) : -1, echo);
    }
};

// No application object is created: the rules need neither an event loop nor a window.
QTEST_APPLESS_MAIN(TestTerminalRules)
#include "test_terminal_rules.moc"
