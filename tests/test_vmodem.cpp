// The virtual modem's engine: exact bytes out for bytes in at given times.
#include "vmodem/VirtualModem.h"

#include "support/TableRow.h"

#include <QTest>

using namespace lumarc;
using lumarc::test::row;

namespace {

// One thing the terminal does at a time: send bytes, or (with no bytes) just let time pass.
struct Step {
    // Milliseconds on a made-up clock, handed straight to the modem, so delays and guard times are
    // tested without real waiting.
    qint64 atMs;
    QByteArray bytes;
};
using Script = QList<Step>;

const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kError = "\r\nERROR\r\n";
const QByteArray kNoCarrier = "\r\nNO CARRIER\r\n";
const QByteArray kBusy = "\r\nBUSY\r\n";
const QByteArray kConnect = "\r\nCONNECT 19200\r\n";
const QByteArray kBanner = kVirtualModemBanner.toLatin1() + "\r\n";
const QByteArray kDial = "ATDT5551234\r";
// Complete output of a dial that connects: the echoed command, the result, then the banner. It
// holds only while echo is on.
const QByteArray kDialed = kDial + kConnect + kBanner;
const QDateTime kFixedTime(QDate(2024, 5, 6), QTime(7, 8, 9));

// The wall clock is pinned so that the answer to "time" can be compared exactly. Everything else
// keeps its default, and kConnect depends on that for its 19200.
VirtualModemOptions optionsWithDelay(qint64 connectDelayMs) {
    VirtualModemOptions options;
    options.connectDelayMs = connectDelayMs;
    options.wallClock = [] { return kFixedTime; };
    return options;
}

// Joins the output of all steps in order, so an expected value is the transcript of the whole
// script.
QByteArray play(VirtualModem& modem, const Script& script) {
    QByteArray out;
    for (const Step& step : script) {
        out += step.bytes.isEmpty() ? modem.tick(step.atMs) : modem.receive(step.bytes, step.atMs);
    }
    return out;
}

}  // namespace

// Lets QTest carry a Script in a data column. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Script)

class TestVirtualModem : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void conversation_data() {
        QTest::addColumn<qint64>("connectDelayMs");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("onlineAfter");

        // Command mode.
        row("AT with echo", 0LL, Script{{0, "AT\r"}}, "AT\r" + kOk, false);
        // Echo goes off only when the line is executed, so "ATE0" itself is still echoed and "AT"
        // is not.
        row("AT after ATE0", 0LL, Script{{0, "ATE0\r"}, {10, "AT\r"}}, "ATE0\r" + kOk + kOk, false);
        row("any case, LF ignored", 0LL, Script{{0, "aT\r\n"}}, "aT\r" + kOk, false);
        // V0 turns OK into "0\r". Q1 then silences its own line and the next "AT", and after Q0
        // the answer is in words again because V1 was accepted along with Q1.
        row("several commands, numeric and quiet", 0LL,
            Script{{0, "ATE0V0\r"}, {1, "ATV1Q1\r"}, {2, "AT\r"}, {3, "ATQ0\r"}},
            QByteArray("ATE0V0\r0\r") + kOk, false);
        row("ATZ restores echo", 0LL, Script{{0, "ATE0\r"}, {1, "ATZ\r"}, {2, "AT\r"}},
            "ATE0\r" + kOk + kOk + "AT\r" + kOk, false);
        row("identification", 0LL, Script{{0, "ATI\r"}},
            "ATI\r\r\n" + kVirtualModemIdentification.toLatin1() + "\r\n" + kOk, false);
        row("unknown command", 0LL, Script{{0, "ATX\r"}}, "ATX\r" + kError, false);
        row("argument out of range", 0LL, Script{{0, "ATE2\r"}}, "ATE2\r" + kError, false);
        row("not a command is ignored", 0LL, Script{{0, "hello\r"}}, QByteArray("hello\r"), false);
        // The first backspace finds an empty line and outputs nothing; \b and \x7f then erase Y
        // and X, leaving "ATE0". The literal is split because "\x7fE0" would be read as one long
        // hex escape.
        row("backspace edits the line", 0LL,
            Script{{0,
                    "\bATXY\b\x7f"
                    "E0\r"}},
            "ATXY\b \b\b \bE0\r" + kOk, false);
        row("ATO without a call", 0LL, Script{{0, "ATO\r"}}, "ATO\r" + kError, false);
        row("overlong line", 0LL, Script{{0, "AT" + QByteArray(300, 'E') + "\r"}},
            "AT" + QByteArray(300, 'E') + "\r" + kError, false);

        // Calls.
        row("dial connects with banner", 0LL, Script{{0, kDial + "\n"}}, kDialed, true);
        row("dial pulse, dashes and spaces", 0LL, Script{{0, "ATDP 1-800-555\r"}},
            "ATDP 1-800-555\r" + kConnect + kBanner, true);
        // The default busy number matches with the dash ignored.
        row("busy number", 0LL, Script{{0, "ATDT555-0000\r"}}, "ATDT555-0000\r" + kBusy, false);
        row("number without digits", 0LL, Script{{0, "ATDT   \r"}}, "ATDT   \r" + kError, false);
        row("number with letters", 0LL, Script{{0, "ATD55x1\r"}}, "ATD55x1\r" + kError, false);
        row("answer connects", 0LL, Script{{0, "ATA\r"}}, "ATA\r" + kConnect + kBanner, true);
        // The line feed after the dial command must not count as the key press that abandons
        // dialling.
        row("delayed connect", 2000LL, Script{{0, kDial + "\n"}, {1999, {}}, {2000, {}}}, kDialed,
            true);
        // The connect was due at 2000, so it is delivered before the bytes of 2500 are handled.
        // Otherwise "hi" would abandon the dialling.
        row("late receive delivers what fell due first", 2000LL, Script{{0, kDial}, {2500, "hi\r"}},
            kDialed + "hi\r\nYou said: hi\r\n", true);
        // The key itself is not echoed, and the tick at 3000, past the due time of 2000, must not
        // connect any more.
        row("key press abandons dialling", 2000LL,
            Script{{0, kDial + "\n"}, {500, "x"}, {3000, {}}}, kDial + kNoCarrier, false);

        // The escape.
        row("+++ with guard times, then ATH", 0LL,
            Script{{0, kDial}, {1000, "+++"}, {1999, {}}, {2000, {}}, {2100, "ATH\r"}},
            kDialed + kOk + "ATH\r" + kOk, false);
        // Gaps of 500 and 900 ms stay within the guard time, which restarts at the last plus: 2400
        // + 1000 = 3400. The call is only held, so the modem still counts as online.
        row("+++ typed slowly within the guard time", 0LL,
            Script{{0, kDial}, {1000, "+"}, {1500, "+"}, {2400, "+"}, {3400, {}}}, kDialed + kOk,
            true);
        row("+++ without silence before is data", 0LL, Script{{0, kDial}, {500, "+++"}, {3000, {}}},
            kDialed + "+++", true);
        // Pluses are held back while they may be an escape. The "x" after 500 ms settles it, and
        // they come out ahead of it as ordinary text.
        row("+++ followed too soon is data", 0LL, Script{{0, kDial}, {1000, "+++"}, {1500, "x\r"}},
            kDialed + "+++x\r\nYou said: +++x\r\n", true);
        row("four pluses are data", 0LL, Script{{0, kDial}, {1000, "++++"}, {3000, {}}},
            kDialed + "++++", true);
        // The tick at 2000 gives up on the first two pluses and releases them. The third is
        // released by the return, and the service still sees a single line "+++".
        row("pluses too far apart are data", 0LL,
            Script{{0, kDial}, {1000, "++"}, {2000, {}}, {2100, "+"}, {2500, "\r"}},
            kDialed + "++" + "+\r\nYou said: +++\r\n", true);
        // Returning repeats the CONNECT result but not the banner.
        row("ATO returns to the call", 0LL,
            Script{{0, kDial}, {1000, "+++"}, {2000, {}}, {2100, "ATO\r"}, {2200, "hi\r"}},
            kDialed + kOk + "ATO\r" + kConnect + "hi\r\nYou said: hi\r\n", true);
        // The refused dial leaves the held call alone, hence online at the end.
        row("dial while a call is held", 0LL,
            Script{{0, kDial}, {1000, "+++"}, {2000, {}}, {2100, "ATD1\r"}},
            kDialed + kOk + "ATD1\r" + kError, true);

        // The service.
        row("bye ends the call, commands work again", 0LL,
            Script{{0, kDial}, {10, "bye\r"}, {20, "AT\r"}},
            kDialed + "bye\r\nGoodbye.\r\n" + kNoCarrier + "AT\r" + kOk, false);
        // Leading spaces and letter case do not matter for the command word. One space after it is
        // the separator, so the second one and the trailing one are sent back.
        row("echo keeps the text as typed", 0LL, Script{{0, kDial}, {10, "  ECHO  a b \r"}},
            kDialed + "  ECHO  a b \r\n a b \r\n", true);
        row("time", 0LL, Script{{0, kDial}, {10, "time\r"}},
            kDialed + "time\r\nThe time is 2024-05-06 07:08:09\r\n", true);
        row("backspace in a service line", 0LL, Script{{0, kDial}, {10, "hx\bi\r\n"}},
            kDialed + "hx\b \bi\r\nYou said: hi\r\n", true);
        row("empty line gives only the line end", 0LL, Script{{0, kDial}, {10, "\r"}},
            kDialed + "\r\n", true);
    }
    void conversation() {
        QFETCH(qint64, connectDelayMs);
        QFETCH(Script, script);
        QFETCH(QByteArray, expected);
        QFETCH(bool, onlineAfter);
        VirtualModem modem(optionsWithDelay(connectDelayMs));
        QCOMPARE(play(modem, script), expected);
        QCOMPARE(modem.online(), onlineAfter);
    }

    void helpListsEveryCommand() {
        VirtualModem modem(optionsWithDelay(0));
        play(modem, {{0, kDial}});
        const QByteArray help = modem.receive("help\r", 10);
        // Each command must start its own line, indented by two spaces. The name doubles as the
        // failure message.
        for (const char* command : {"help", "time", "echo <text>", "bye"}) {
            QVERIFY2(help.contains(QByteArray("\r\n  ") + command), command);
        }
        QVERIFY(help.endsWith("\r\n"));
        QVERIFY(modem.online());
    }

    // DTR dropped or port closed: the call ends silently, and a command line cut short by it
    // (the program sends "ATH" without a line end before it drops DTR) does not spoil the next.
    void hangUpEndsCallAndForgetsPartialLine() {
        VirtualModem modem(optionsWithDelay(0));
        play(modem, {{0, kDial}, {10, "+++"}});
        QVERIFY(modem.online());
        modem.hangUp();
        QVERIFY(!modem.online());
        // With no deadline left, the later tick has nothing to deliver.
        QVERIFY(!modem.nextDeadline().has_value());
        QCOMPARE(modem.tick(5000), QByteArray());

        QCOMPARE(modem.receive("ATH", 6000), QByteArray("ATH"));
        modem.hangUp();
        // Had "ATH" survived the hang-up, this line would read "ATHATDT5551234" and could not give
        // the plain dial transcript.
        QCOMPARE(modem.receive(kDial, 7000), kDialed);
    }

    void nextDeadlineFollowsPendingWork() {
        VirtualModem modem(optionsWithDelay(1500));
        QVERIFY(!modem.nextDeadline().has_value());
        modem.receive(kDial, 100);
        // Dialled at 100 with a delay of 1500, so the connect is due at 1600.
        QCOMPARE(modem.nextDeadline(), std::optional<qint64>(1600));
        modem.tick(1600);
        QVERIFY(!modem.nextDeadline().has_value());
        // A lone plus after enough silence may begin an escape, so the modem needs waking when the
        // guard time runs out.
        modem.receive("+", 3000);
        QCOMPARE(modem.nextDeadline(), std::optional<qint64>(3000 + kDefaultGuardTimeMs));
    }

    void busyNumberIsConfigurableAndComparedByDigits() {
        VirtualModemOptions options;
        // Only the digits count, so this equals 5551234. It replaces the default, which is why
        // 5550000 connects below.
        options.busyNumber = "(555) 12-34";
        VirtualModem modem(options);
        // With echo off, the comparisons that follow see the results alone.
        QVERIFY(modem.receive("ATE0\r", 0).endsWith(kOk));
        QCOMPARE(modem.receive("ATD 5551234\r", 1), kBusy);
        QCOMPARE(modem.receive("ATD5550000\r", 2), kConnect + kBanner);
    }
};

QTEST_GUILESS_MAIN(TestVirtualModem)
#include "test_vmodem.moc"
