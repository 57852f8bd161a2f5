// The serial component's pure parts: the settings string, the termios field groups, the
// parity-mark decoder, the line/error events of a poll, the failure texts and the port map.
#include "common/SettingsStore.h"
#include "serial/LineEvents.h"
#include "serial/LineSettings.h"
#include "serial/ParityMarks.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/SerialFailures.h"
#include "serial/TermiosGroups.h"
#include "support/FailureText.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::row;

// QTest keeps table cells as QVariant, so the type must be registered before a column or QFETCH
// can use it. The macro has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LineSnapshot)

namespace {

// A termios value with every bit set, so a group function that forgets to clear shows.
termios dirtyTermios() {
    // The fill also reaches the control characters, so c_cc[VMIN] reads 255 until something writes
    // it.
    termios attributes;
    std::memset(&attributes, 0xFF, sizeof attributes);
    return attributes;
}

// Fills in the counters as well as the lines. Rows for a device that reports no counts build
// LineSnapshot directly with std::nullopt instead.
LineSnapshot withCounters(LineCounters counts, ModemLines lines = {}) {
    return LineSnapshot{lines, counts};
}

}  // namespace

// Most slots come in pairs: the one ending in _data fills a table, and QtTest runs its partner
// once per row. A column name must match the QFETCH variable in the partner, and its type must
// match too.
class TestSerialLogic : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    // QtTest runs this once, before the first test, so the port map tests below write into the
    // temporary directory. The directory is a member because it must outlive those tests.
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void settingsAccepted_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("reported");
        row("start-up value", "19200,n,8,1", "19200,n,8,1");
        row("upper-case parity, 1.5 stop", "9600,E,7,1.5", "9600,e,7,1.5");
        row("blanks around parts", " 300 , o , 5 , 2 ", "300,o,5,2");
        // The settings string takes speeds that have no B constant: rawModeIsEightBitClean checks
        // that standardSpeed has none for 250000.
        row("mark, non-standard speed", "250000,M,8,1", "250000,m,8,1");
        row("space, lowest speed", "1,s,6,2", "1,s,6,2");
    }
    // Parsing and formatting are checked as one round trip. The result is the canonical form, with
    // lower-case parity and no blanks, so it can differ from what was given.
    void settingsAccepted() {
        QFETCH(QString, given);
        QFETCH(QString, reported);
        QCOMPARE(formatSettings(parseSettings(given)), reported);
    }

    // The mentions are fragments the message must contain: usually the refused value in quotes and
    // what would have been allowed. The rest of the wording can change without breaking a row.
    void settingsRefused_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("mentions");
        const QString allowedParity = QStringLiteral("n (none), e (even), o (odd), m (mark)");
        row("empty parity", "9600,,8,1", QStringList{"parity", allowedParity});
        row("unknown parity", "9600,x,8,1", QStringList{"\"x\"", allowedParity});
        row("4 data bits", "9600,n,4,1",
            QStringList{"\"4\"", "Linux serial drivers support 5 to 8 data bits"});
        row("9 data bits", "9600,n,9,1",
            QStringList{"\"9\"", "Linux serial drivers support 5 to 8 data bits"});
        row("speed 0", "0,n,8,1", QStringList{"speed \"0\"", "above 0"});
        row("negative speed", "-9600,n,8,1", QStringList{"\"-9600\"", "above 0"});
        row("speed not a number", "fast,n,8,1", QStringList{"\"fast\""});
        row("3 stop bits", "9600,n,8,3", QStringList{"\"3\"", "1, 1.5 or 2"});
        row("missing field", "9600,n,8", QStringList{"\"9600,n,8\"", "four"});
        // The refused string does not contain 19200,n,8,1, so that match can come only from the
        // example the message itself gives.
        row("extra field", "9600,n,8,1,1", QStringList{"four", "19200,n,8,1"});
        row("empty", "", QStringList{"four"});
        row("junk", "hello", QStringList{"\"hello\"", "four"});
    }
    void settingsRefused() {
        QFETCH(QString, given);
        QFETCH(QStringList, mentions);
        // failureText runs the call and gives back the text of its failure. An empty result means
        // that nothing was refused.
        const QString text = failureText([&] { parseSettings(given); });
        QVERIFY2(!text.isEmpty(), "refused settings were accepted");
        for (const QString& mention : mentions) {
            QVERIFY2(text.contains(mention), qPrintable(text));
        }
    }

    // Walks the codes from none to Xon/RTS, which must therefore stay contiguous, and converts
    // each to the enum and back. Code 4 is the first one past the end, and its refusal must name
    // both the bad code and the highest valid one.
    void handshakingRange() {
        for (int code = kHandshakeNone; code <= kHandshakeXonRts; ++code) {
            QCOMPARE(handshakingCode(handshakingFromCode(code)), code);
        }
        const QString text = failureText([] { handshakingFromCode(4); });
        QVERIFY(text.contains(QLatin1String("4")) && text.contains(QLatin1String("3 (Xon/RTS)")));
    }

    // Each group function, given a termios with every bit set, leaves exactly its bits.
    // The drain wake and the line-rate figures rest on these.
    void characterTimeOnTheWire_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<double>("bits");
        QTest::addColumn<qint64>("nanoseconds");
        // A character is one start bit, the data bits, a parity bit if there is one, and the stop
        // bits. Here 1 + 8 + 0 + 1 = 10 bits, and 10 / 115200 s is 86805.6 ns, cut to 86805:
        // fractions are dropped, not rounded.
        row("8N1 at 115200", "115200,n,8,1", 10.0, 86805LL);
        row("7E1 at 9600", "9600,e,7,1", 10.0, 1041666LL);
        row("8O2 at 3000000", "3000000,o,8,2", 12.0, 4000LL);
        // Half a stop bit counts, which is why the bit total is a double: 1 + 5 + 1.5 = 7.5 bits,
        // and 7.5 / 300 s is exactly 25 ms.
        row("5N1.5 at 300", "300,n,5,1.5", 7.5, 25000000LL);
        // Mark parity takes a bit on the wire like even or odd: 1 + 8 + 1 + 1 = 11 bits.
        row("8M1 at 921600", "921600,m,8,1", 11.0, 11935LL);
    }
    void characterTimeOnTheWire() {
        QFETCH(QString, settings);
        QFETCH(double, bits);
        QFETCH(qint64, nanoseconds);
        const LineSettings parsed = parseSettings(settings);
        QCOMPARE(bitsPerCharacter(parsed), bits);
        QCOMPARE(characterTime(parsed).count(), nanoseconds);
    }

    // A mask picks the bits a row looks at and the column after it gives their expected value. A
    // mask of 0 leaves that flag word unchecked.
    void termiosGroups_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("value");
        QTest::addColumn<uint>("cflagMask");
        QTest::addColumn<uint>("cflag");
        QTest::addColumn<uint>("iflagMask");
        QTest::addColumn<uint>("iflag");
        // CMSPAR turns the parity bit into a constant: with PARODD it is mark, without it space.
        // All three bits are in the mask, so a leftover one changes the parity and fails the row.
        const uint parityC = PARENB | PARODD | CMSPAR;
        // With parity on, INPCK and PARMRK make the tty mark bad bytes in the stream for
        // ParityMarkDecoder. IGNPAR must be clear or those bytes would be dropped, and ISTRIP must
        // be clear or the top bit would be lost.
        const uint parityI = INPCK | PARMRK | IGNPAR | ISTRIP;
        row("5 bits", "data", 5, uint(CSIZE), uint(CS5), 0u, 0u);
        row("6 bits", "data", 6, uint(CSIZE), uint(CS6), 0u, 0u);
        row("7 bits", "data", 7, uint(CSIZE), uint(CS7), 0u, 0u);
        row("8 bits", "data", 8, uint(CSIZE), uint(CS8), 0u, 0u);
        row("no parity", "parity", int(Parity::None), parityC, 0u, parityI, 0u);
        row("even", "parity", int(Parity::Even), parityC, uint(PARENB), parityI,
            uint(INPCK | PARMRK));
        row("odd", "parity", int(Parity::Odd), parityC, uint(PARENB | PARODD), parityI,
            uint(INPCK | PARMRK));
        row("mark", "parity", int(Parity::Mark), parityC, parityC, parityI, uint(INPCK | PARMRK));
        row("space", "parity", int(Parity::Space), parityC, uint(PARENB | CMSPAR), parityI,
            uint(INPCK | PARMRK));
        row("1 stop", "stop", int(StopBits::One), uint(CSTOPB), 0u, 0u, 0u);
        // termios has a single flag for stop bits, CSTOPB, so 1.5 cannot be told from 2 there.
        row("1.5 stop sent as 2", "stop", int(StopBits::OneAndHalf), uint(CSTOPB), uint(CSTOPB), 0u,
            0u);
        row("2 stop", "stop", int(StopBits::Two), uint(CSTOPB), uint(CSTOPB), 0u, 0u);
        // IXANY is in the mask but in no expected value: left set, it would let any received
        // character restart output that XOFF had stopped.
        const uint flowI = IXON | IXOFF | IXANY;
        row("no flow", "flow", kHandshakeNone, uint(CRTSCTS), 0u, flowI, 0u);
        row("xon/xoff", "flow", kHandshakeXonXoff, uint(CRTSCTS), 0u, flowI, uint(IXON | IXOFF));
        row("rts", "flow", kHandshakeRts, uint(CRTSCTS), uint(CRTSCTS), flowI, 0u);
        row("xon/rts", "flow", kHandshakeXonRts, uint(CRTSCTS), uint(CRTSCTS), flowI,
            uint(IXON | IXOFF));
    }
    void termiosGroups() {
        QFETCH(QString, group);
        QFETCH(int, value);
        QFETCH(uint, cflagMask);
        QFETCH(uint, cflag);
        QFETCH(uint, iflagMask);
        QFETCH(uint, iflag);
        termios attributes = dirtyTermios();
        if (group == QLatin1String("data")) {
            setDataBits(attributes, value);
        } else if (group == QLatin1String("parity")) {
            setParity(attributes, Parity(value));
        } else if (group == QLatin1String("stop")) {
            setStopBits(attributes, StopBits(value));
        } else {
            // Takes the "flow" rows, and also any group name the branches above do not know.
            setFlowControl(attributes, Handshaking(value));
        }
        // The other bits are still set from dirtyTermios, so the words can be compared only
        // through their masks.
        QCOMPARE(uint(attributes.c_cflag) & cflagMask, cflag);
        QCOMPARE(uint(attributes.c_iflag) & iflagMask, iflag);
    }

    // A driver that keeps part of the framing as it was: the refusal names what it kept back.
    void framingNotTakenNamesTheSetting_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("driverKeeps");  // what the driver applies instead
        QTest::addColumn<QString>("cause");
        row("all taken", "9600,e,7,1", "9600,e,7,1", QString());
        row("a pty: 8 bits, no parity", "9600,e,7,1", "9600,n,8,1",
            "this device does not support 7 data bits with even parity");
        row("data bits only", "9600,n,5,1", "9600,n,8,1",
            "this device does not support 5 data bits with no parity");
        // Mark and odd share PARENB and PARODD and differ only in CMSPAR, so this row fails if the
        // comparison leaves CMSPAR out.
        row("mark parity", "9600,m,8,1", "9600,o,8,1",
            "this device does not support 8 data bits with mark parity");
        // Stop bits get a sentence of their own, while data bits and parity are named together
        // even when only one of them was not taken.
        row("stop bits", "9600,n,8,2", "9600,n,8,1", "this device does not support 2 stop bits");
    }
    void framingNotTakenNamesTheSetting() {
        QFETCH(QString, asked);
        QFETCH(QString, driverKeeps);
        QFETCH(QString, cause);
        // Stands in for what the driver reports back. It starts from zero, so it holds just the
        // bits setFraming writes for the kept settings. An empty cause means everything asked for
        // was taken.
        termios applied{};
        setFraming(applied, parseSettings(driverKeeps), Handshaking::None);
        QCOMPARE(framingNotTaken(applied, parseSettings(asked)), cause);
    }

    void rawModeIsEightBitClean() {
        termios attributes = dirtyTermios();
        setRawMode(attributes);
        // The order matters for the check below: framing also writes input flags. PARMRK ends up
        // clear because the default LineSettings have no parity; with parity it would be set.
        setFraming(attributes, LineSettings{}, Handshaking::None);
        // Each of these flags would alter or swallow received bytes: ISTRIP cuts bit 7, the CR and
        // NL flags rewrite or drop line ends, IXON consumes XON and XOFF, and PARMRK doubles 0xFF.
        QCOMPARE(attributes.c_iflag & tcflag_t(ISTRIP | INLCR | IGNCR | ICRNL | IXON | PARMRK),
                 tcflag_t(0));
        QCOMPARE(attributes.c_oflag & tcflag_t(OPOST), tcflag_t(0));
        QCOMPARE(attributes.c_lflag & tcflag_t(ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        // CLOCAL makes the tty ignore the carrier line, so a device without carrier does not
        // block, and CREAD turns the receiver on.
        QCOMPARE(attributes.c_cflag & tcflag_t(CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        // With VMIN at 1 a blocking read returns as soon as one byte is there.
        QCOMPARE(int(attributes.c_cc[VMIN]), 1);
        QVERIFY(standardSpeed(115200) == B115200);
        QVERIFY(!standardSpeed(250000));
    }

    // With PARMRK the tty sends a real 0xFF as FF FF, a bad byte X as FF 00 X and a break as FF 00
    // 00. Each entry in "reads" is one read from the device, so two entries split a mark between
    // reads.
    void parityMarks_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QByteArray>("decoded");
        QTest::addColumn<int>("badBytes");
        QTest::addColumn<int>("breaks");
        using Reads = QList<QByteArray>;
        row("plain", Reads{"ab\x01"}, "?", QByteArray("ab\x01"), 0, 0);
        // The literals are split because a hex escape takes in every hex digit after it: "\xFFb"
        // would be one oversized escape, not 0xFF and then b.
        row("real 0xFF doubled",
            Reads{"a\xFF\xFF"
                  "b"},
            "?",
            QByteArray("a\xFF"
                       "b"),
            0, 0);
        // The length is given because the 0x00 would otherwise end the string. Here a FF 00 Z b
        // becomes a ? b, with Z replaced and counted once.
        row("bad byte replaced",
            Reads{QByteArray("a\xFF\x00"
                             "Zb",
                             5)},
            "?", QByteArray("a?b"), 1, 0);
        // An empty replacement reaches the decoder as nullopt: the mark is removed and Z kept, but
        // it still counts as a bad byte.
        row("bad byte kept without replacement",
            Reads{QByteArray("a\xFF\x00"
                             "Zb",
                             5)},
            "", QByteArray("aZb"), 1, 0);
        row("break adds no byte",
            Reads{QByteArray("a\xFF\x00\x00"
                             "b",
                             5)},
            "?", QByteArray("ab"), 0, 1);
        row("mark split after 0xFF",
            Reads{"a\xFF", QByteArray("\x00"
                                      "Z",
                                      2)},
            "#", QByteArray("a#"), 1, 0);
        row("mark split after 0xFF 0x00", Reads{QByteArray("\xFF\x00", 2), "Z"}, "#",
            QByteArray("#"), 1, 0);
        row("doubled 0xFF split", Reads{"\xFF", "\xFF"}, "?", QByteArray("\xFF"), 0, 0);
        // 0xFF followed by neither 0xFF nor 0x00 is no mark, so both bytes pass through unchanged.
        row("unmarked 0xFF kept",
            Reads{"\xFF"
                  "A"},
            "?",
            QByteArray("\xFF"
                       "A"),
            0, 0);
    }
    void parityMarks() {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QString, replacement);
        QFETCH(QByteArray, decoded);
        QFETCH(int, badBytes);
        QFETCH(int, breaks);
        // One decoder serves the whole row, since it carries an unfinished mark from one read to
        // the next. Output is appended to out and the counts are per call, so they are summed
        // here.
        ParityMarkDecoder decoder;
        QByteArray out;
        int bad = 0;
        int brk = 0;
        const std::optional<char> with =
            replacement.isEmpty() ? std::nullopt : std::optional<char>(replacement[0].toLatin1());
        for (const QByteArray& read : reads) {
            const auto counts = decoder.decode(read.constData(), read.size(), with, out);
            bad += counts.badBytes;
            brk += counts.breaks;
        }
        QCOMPARE(out, decoded);
        QCOMPARE(bad, badBytes);
        QCOMPARE(brk, breaks);
        // No row ends inside a mark, so nothing may still be held back.
        QCOMPARE(decoder.held(), 0);
    }

    // A trailing 0xFF could begin a mark, so the decoder withholds it. Once marking is off no
    // second half will come, and takeHeld hands the byte over and empties the decoder; otherwise
    // it would be lost.
    void heldMarkIsReturnedWhenMarkingStops() {
        ParityMarkDecoder decoder;
        QByteArray out;
        decoder.decode("x\xFF", 2, '?', out);
        QCOMPARE(decoder.held(), 1);
        QCOMPARE(decoder.takeHeld(), QByteArray("\xFF"));
        QCOMPARE(decoder.held(), 0);
    }

    void lineEventsOfAPoll_data() {
        QTest::addColumn<LineSnapshot>("before");
        QTest::addColumn<LineSnapshot>("now");
        QTest::addColumn<QList<int>>("events");
        LineCounters cts;
        cts.cts = 1;
        row("cts counted", withCounters({}), withCounters(cts), QList<int>{comEvCTS});
        // Without counters the events can come only from comparing the line states.
        const LineSnapshot linesOnly{ModemLines{}, std::nullopt};
        // The positions in ModemLines are CTS, DSR, CD and ring, as the events expected in these
        // rows show.
        row("dsr and cd by state only", linesOnly,
            LineSnapshot{ModemLines{false, true, true, false}, std::nullopt},
            QList<int>{comEvDSR, comEvCD});
        row("ring comes on", linesOnly,
            LineSnapshot{ModemLines{false, false, false, true}, std::nullopt},
            QList<int>{comEvRing});
        row("ring going off is no new ring",
            LineSnapshot{ModemLines{false, false, false, true}, std::nullopt}, linesOnly,
            QList<int>{});
        // The amounts differ on purpose: a counter that rose by 7 raises its event once, just like
        // one that rose by 1.
        LineCounters errors;
        errors.brk = 1;
        errors.frame = 3;
        errors.overrun = 1;
        errors.parity = 7;
        errors.bufOverrun = 2;
        row("each error once, in order", withCounters({}), withCounters(errors),
            QList<int>{comEventBreak, comEventFrame, comEventOverrun, comEventRxParity,
                       comEventRxOver});
        // The CTS counter and the CTS line both changed between the polls, yet this is one event,
        // not two.
        row("counted and state change raise once", withCounters({}),
            withCounters(cts, ModemLines{true, false, false, false}), QList<int>{comEvCTS});
        row("no lines, no counts (a pty)", LineSnapshot{}, LineSnapshot{}, QList<int>{});
        // Counters are running totals, so high but equal values raise nothing.
        row("unchanged", withCounters(errors), withCounters(errors), QList<int>{});
    }
    void lineEventsOfAPoll() {
        QFETCH(LineSnapshot, before);
        QFETCH(LineSnapshot, now);
        QFETCH(QList<int>, events);
        QCOMPARE(lineEvents(before, now), events);
    }

    void failureTexts_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("mentions");
        row("no such device", ENOENT, "no such device");
        row("no device behind the node", ENXIO, "no such device");
        row("gone", EIO, "gone away");
        row("not a tty", ENOTTY, "not a serial device");
        // EWOULDBLOCK is what flock gives when another program has the lock, while EBUSY is what
        // opening a tty in exclusive mode gives. They need different texts because the user's way
        // out differs.
        row("flock taken, holder unknown", EWOULDBLOCK, "in use by another program");
        row("exclusive, nobody holds it", EBUSY, "left locked for exclusive use");
    }
    void failureTexts() {
        QFETCH(int, err);
        QFETCH(QString, mentions);
        const QString path = QStringLiteral("/dev/ttyNOWHERE9");
        // The error number is passed in and nothing is opened here, so these texts can be checked
        // without a device.
        const QString text = deviceFailureText(QStringLiteral("open"), path, err);
        QVERIFY2(text.startsWith(QStringLiteral("Cannot open /dev/ttyNOWHERE9: ")),
                 qPrintable(text));
        QVERIFY2(text.contains(mentions), qPrintable(text));
    }

    // A pseudo-terminal left exclusive by a program that has ended, its other end still held:
    // the text names the program at that end, whose restart frees it.
    void leftLockedPtyNamesItsFarEnd() {
        // The pipe carries the slave's name to the parent. The child writes it only after taking
        // the exclusive lock, so a completed read also means the lock is in place.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        // The child keeps to plain system calls and leaves through _exit, so it never runs the
        // test framework's or Qt's clean-up.
        const pid_t farEnd = ::fork();
        QVERIFY(farEnd >= 0);
        if (farEnd == 0) {
            // The far end (a socat, say): it holds the master; a program that has ended
            // locked the slave and did not give it back.
            int master = -1;
            int slave = -1;
            char name[64] = {};
            if (::openpty(&master, &slave, name, nullptr, nullptr) != 0 ||
                ::ioctl(slave, TIOCEXCL) != 0) {
                ::_exit(1);
            }
            ::close(slave);
            // The whole 64-byte buffer is sent, zero padding included, so both ends agree on the
            // size and the name arrives terminated.
            if (::write(ready[1], name, sizeof name) != ssize_t(sizeof name)) {
                ::_exit(1);
            }
            // Sleeping forever keeps the master open. If the child ended, the pseudo-terminal
            // would go with it.
            for (;;) {
                ::pause();
            }
        }
        char name[64] = {};
        const bool told = ::read(ready[0], name, sizeof name) == ssize_t(sizeof name);
        // The expected program name is read from the kernel while the child is alive. The kernel
        // ends it with a newline, hence the trim.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(farEnd));
        const bool named = comm.open(QIODevice::ReadOnly);
        const QString program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // Must come before the kill, since the text names the process that holds the other end.
        const QString text =
            deviceFailureText(QStringLiteral("open"), QString::fromLatin1(name), EBUSY);
        ::kill(farEnd, SIGKILL);
        ::waitpid(farEnd, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        // Checked only now because a failing QVERIFY returns at once, which would have left the
        // child running and the pipe open.
        QVERIFY(told && named);
        QCOMPARE(text, QStringLiteral("Cannot open %1: the device was left locked for exclusive "
                                      "use by a program that has ended; %2 (process %3) holds its "
                                      "other end: restart that program to free it.")
                           .arg(QString::fromLatin1(name), program)
                           .arg(farEnd));
    }

    void permissionDeniedNamesTheGroup() {
        QTemporaryFile node;
        QVERIFY(node.open());
        const group* dialout = ::getgrnam("dialout");
        if (!dialout) {
            QSKIP("no group dialout on this system");
        }
        // A uid of -1 leaves the owner as it is and changes just the group, which is where the
        // text gets the name it suggests joining.
        QCOMPARE(
            ::chown(QFile::encodeName(node.fileName()).constData(), uid_t(-1), dialout->gr_gid), 0);
        const QString text = deviceFailureText(QStringLiteral("open"), node.fileName(), EACCES);
        QVERIFY2(text.contains(QStringLiteral("permission denied")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("add yourself to the group dialout")),
                 qPrintable(text));
    }

    void portMapStoresAndResolves() {
        PortMap::setStoredDevice(3, QStringLiteral("/dev/serial/by-id/usb-Board-if00"));
        QCOMPARE(PortMap::storedDevice(3), QStringLiteral("/dev/serial/by-id/usb-Board-if00"));
        QCOMPARE(PortMap::devicePathFor(3), QStringLiteral("/dev/serial/by-id/usb-Board-if00"));
        // Reads the store directly to pin the key itself: COM3 under the ports section. A renamed
        // key would pass the checks above but lose the mappings users have saved.
        QCOMPARE(openSettingsStore()->value(kPortsSection + QStringLiteral("/COM3")).toString(),
                 QStringLiteral("/dev/serial/by-id/usb-Board-if00"));
        // Storing an empty path removes the key instead of keeping an empty value, and leaves the
        // store without this entry for later tests.
        PortMap::setStoredDevice(3, QString());
        QVERIFY(PortMap::storedDevice(3).isEmpty());
        QVERIFY(!openSettingsStore()->contains(kPortsSection + QStringLiteral("/COM3")));
    }

    void unmappedPortBeyondFoundOnesIsRefused() {
        // A number without a stored device falls back on the ports found on the machine. With as
        // many found as there are numbers, even the last would resolve and there would be no
        // refusal to check.
        if (PortMap::foundPorts().size() >= kLastPort) {
            QSKIP("this machine has a serial port for every number");
        }
        const QString text = failureText([] { PortMap::devicePathFor(kLastPort); });
        QVERIFY2(text.contains(QStringLiteral("COM16")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Properties")), qPrintable(text));
        // Numbers start at 1, so 0 is refused whatever ports the machine has.
        QVERIFY(!failureText([] { PortMap::devicePathFor(0); }).isEmpty());
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSerialLogic)
#include "test_serial_logic.moc"
