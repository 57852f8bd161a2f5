// The serial component over the fake device: events, buffers, thresholds, refusals and
// handlers that re-enter the component.
#include "serial/SerialComponent.h"
#include "support/FailureText.h"
#include "support/FakeSerialDevice.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::FakeError;
using lumarc::test::FakeSerialDevice;
using lumarc::test::row;

// Drives a serial component over a fake device and checks the events it raises, the bytes it hands
// over or writes, and the calls it refuses. Each test builds its own Rig, sets properties, usually
// opens the port, then acts as the far end through rig.device and as the application through
// rig.serial. Received data, errors and line changes are delivered from the event loop, so tests
// spin it with QTRY macros or waitPolls before checking. Events come back through OnComm into
// rig.events, and an optional handler lets a test read, close or destroy the component in
// mid-event.
Q_DECLARE_METATYPE(FakeError)

namespace {

// The path resolver in Rig returns this for whatever port number it is given, so ports 1 and 2
// open the same fake.
const QString kFakePath = QStringLiteral("/dev/ttyFAKE0");

// Lets this many of the component's line polls pass (and half a poll more, so the last one
// has surely run).
void waitPolls(int polls) {
    // qWait keeps processing events while it waits, which is what lets the polls run. For 2 polls
    // it waits two and a half intervals.
    QTest::qWait(polls * kLinePollIntervalMs + kLinePollIntervalMs / 2);
}

// A component over a fake device, recording every event code it raises. onEvent, when set,
// runs inside the OnComm handler.
struct Rig {
    // Borrowed: the component owns the fake, so this pointer dangles as soon as serial is reset.
    FakeSerialDevice* device;
    // Becomes null when a handler destroys the component; check it before use in tests that do so.
    std::unique_ptr<SerialComponent> serial;
    QList<int> events;
    std::function<void(int)> onEvent;

    // The OnComm lambda captures this, so a Rig must stay at the address where it was built; the
    // tests keep it as a local variable.
    Rig() {
        auto fake = std::make_unique<FakeSerialDevice>();
        // The raw pointer has to be taken before the move below empties the unique_ptr.
        device = fake.get();
        serial = std::make_unique<SerialComponent>(std::move(fake), [](int) { return kFakePath; });
        QObject::connect(serial.get(), &SerialComponent::OnComm, [this] {
            // The code is read and recorded before onEvent runs, because the handler may pump
            // further events or destroy the component. Nothing after the handler touches serial.
            const int code = serial->CommEvent();
            events.append(code);
            if (onEvent) {
                onEvent(code);
            }
        });
    }
    void open() { serial->setPortOpen(true); }
    // Works on a copy, so the recorded events stay complete for later checks.
    QList<int> eventsWithout(int code) const {
        QList<int> rest = events;
        rest.removeAll(code);
        return rest;
    }
};

}  // namespace

// Qt Test runs the private slots in declaration order and pairs each test with the slot of the
// same name ending in _data, running it once per row. The temporary directory lives as long as
// this object, so it outlasts all the tests that use its settings.
class TestSerialEvents : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    // Qt Test calls this once before the first test, and a failure here keeps the tests from
    // running at all.
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void startsClosedWithItsInitialValues() {
        Rig rig;
        SerialComponent& s = *rig.serial;
        QVERIFY(!s.PortOpen());
        QCOMPARE(s.CommPort(), 1);
        QCOMPARE(s.Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(s.Handshaking(), 0);
        QCOMPARE(s.InBufferSize(), 1024);
        QCOMPARE(s.OutBufferSize(), 512);
        QCOMPARE(s.ParityReplace(), QStringLiteral("?"));
        QCOMPARE(s.RThreshold(), 1);
        QCOMPARE(s.InputLen(), 0);
        QCOMPARE(s.SThreshold(), 0);
        QVERIFY(s.DTREnable());
        QVERIFY(s.RTSEnable());
        QCOMPARE(s.OutBufferCount(), 0);
        QVERIFY(!s.CDHolding() && !s.CTSHolding() && !s.DSRHolding());
    }

    // Values set while closed must reach the device on opening, and values set while open must
    // reach it without reopening. The parity letter is given in upper case here and in lower case
    // in other tests; both are accepted.
    void openAppliesPortSettingsAndLines() {
        Rig rig;
        rig.serial->setSettings(QStringLiteral("9600,E,7,1.5"));
        rig.serial->setHandshaking(3);
        rig.open();
        QCOMPARE(rig.device->openedPath(), kFakePath);
        QCOMPARE(rig.serial->devicePath(), kFakePath);
        QCOMPARE(rig.device->appliedSettings().parity, Parity::Even);
        QCOMPARE(rig.device->appliedSettings().stopBits, StopBits::OneAndHalf);
        QCOMPARE(rig.device->appliedHandshaking(), Handshaking::XonRts);
        // Exactly one entry: opening raises DTR once, without a pulse.
        QCOMPARE(rig.device->dtrHistory(), QList<bool>{true});
        QVERIFY(rig.device->rts());
        // Changed while open: applied at once.
        rig.serial->setSettings(QStringLiteral("115200,n,8,1"));
        QCOMPARE(rig.device->appliedSettings().speed, 115200);
        rig.serial->setHandshaking(0);
        QCOMPARE(rig.device->appliedHandshaking(), Handshaking::None);
        rig.serial->setDTREnable(false);
        rig.serial->setDTREnable(true);
        // One entry from opening and two from the explicit changes. The new settings and
        // handshaking applied in between therefore left DTR alone.
        QCOMPARE(rig.device->dtrHistory(), (QList<bool>{true, false, true}));
    }

    // The first column is a key into the map of setter calls in the test, the second a fragment
    // the refusal text must contain. A row whose key is not in the map makes at() throw.
    void refusedValuesKeepTheOldOnes_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("mentions");
        row("settings", "Settings", "\"4\"");
        row("handshaking", "Handshaking", "0 (none)");
        row("port 0", "CommPort0", "1 to 16");
        row("port 17", "CommPort17", "1 to 16");
        row("input length", "InputLen", "-1");
        row("receive threshold", "RThreshold", "40000");
        row("send threshold", "SThreshold", "0 to 32767");
        row("two-character replacement", "ParityReplace", "\"ab\"");
    }
    void refusedValuesKeepTheOldOnes() {
        QFETCH(QString, property);
        QFETCH(QString, mentions);
        Rig rig;
        SerialComponent& s = *rig.serial;
        // One refused call per key. CommPort appears twice because both ends of its range are
        // tried: 0 lies just below 1 and 17 just above 16.
        const std::map<QString, std::function<void()>> set{
            {"Settings", [&] { s.setSettings(QStringLiteral("9600,n,4,1")); }},
            {"Handshaking", [&] { s.setHandshaking(4); }},
            {"CommPort0", [&] { s.setCommPort(0); }},
            {"CommPort17", [&] { s.setCommPort(17); }},
            {"InputLen", [&] { s.setInputLen(-1); }},
            {"RThreshold", [&] { s.setRThreshold(40000); }},
            {"SThreshold", [&] { s.setSThreshold(-5); }},
            {"ParityReplace", [&] { s.setParityReplace(QStringLiteral("ab")); }},
        };
        const QString text = failureText(set.at(property));
        QVERIFY2(text.contains(mentions), qPrintable(text));
        // Every property is compared on every row, so a refusal that disturbed some other property
        // would show as well.
        QCOMPARE(s.Settings(), QStringLiteral("19200,n,8,1"));
        QCOMPARE(s.Handshaking(), 0);
        QCOMPARE(s.CommPort(), 1);
        QCOMPARE(s.InputLen(), 0);
        QCOMPARE(s.RThreshold(), 1);
        QCOMPARE(s.SThreshold(), 0);
        QCOMPARE(s.ParityReplace(), QStringLiteral("?"));
    }

    // Setting the number already in use is accepted on an open port; a different number is refused
    // and leaves 2 in place. After closing, the same call with 5 succeeds.
    void portNumberChangesOnlyWhileClosed() {
        Rig rig;
        rig.serial->setCommPort(2);
        rig.open();
        rig.serial->setCommPort(2);  // not a change
        const QString text = failureText([&] { rig.serial->setCommPort(5); });
        QVERIFY2(text.contains(QStringLiteral("close the port")), qPrintable(text));
        QCOMPARE(rig.serial->CommPort(), 2);
        rig.serial->setPortOpen(false);
        rig.serial->setCommPort(5);
        QCOMPARE(rig.serial->CommPort(), 5);
    }

    // The device's own message must reach the caller word for word. The second open shows that the
    // failure leaves nothing behind that would block a retry.
    void refusedOpenLeavesThePortClosed() {
        Rig rig;
        rig.device->failNextOpen(QStringLiteral("Cannot open /dev/ttyFAKE0: no such device."));
        QCOMPARE(failureText([&] { rig.open(); }),
                 QStringLiteral("Cannot open /dev/ttyFAKE0: no such device."));
        QVERIFY(!rig.serial->PortOpen());
        rig.open();
        QVERIFY(rig.serial->PortOpen());
    }

    // The line column indexes both function arrays in the test, so the numbers here and the order
    // of the arrays must change together.
    void lineChangesRaiseTheirEvents_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("code");
        row("CTS", 0, comEvCTS);
        row("DSR", 1, comEvDSR);
        row("CD", 2, comEvCD);
        row("RI", 3, comEvRing);
    }
    void lineChangesRaiseTheirEvents() {
        QFETCH(int, line);
        QFETCH(int, code);
        Rig rig;
        rig.open();
        // Ring has no level to switch off: its entry ignores the argument and rings again, so the
        // second call yields a second event just as dropping a line does.
        const std::function<void(bool)> set[] = {
            [&](bool on) { rig.device->setCTS(on); }, [&](bool on) { rig.device->setDSR(on); },
            [&](bool on) { rig.device->setCD(on); }, [&](bool) { rig.device->ring(); }};
        const std::function<bool()> holding[] = {
            [&] { return rig.serial->CTSHolding(); }, [&] { return rig.serial->DSRHolding(); },
            [&] { return rig.serial->CDHolding(); }, [] { return true; }};
        set[line](true);
        // Waiting here before the line drops again keeps the rise and the fall from landing in one
        // poll.
        QTRY_COMPARE(rig.events, QList<int>{code});
        QVERIFY(holding[line]());
        set[line](false);
        QTRY_COMPARE(rig.events, (QList<int>{code, code}));
        QVERIFY(line == 3 || !holding[line]());
        // Another poll with nothing new raises nothing.
        waitPolls(2);
        QCOMPARE(rig.events.size(), 2);
    }

    void errorsRaiseTheirEvents_data() {
        // A column of this enum type relies on the metatype declaration at the top.
        QTest::addColumn<FakeError>("error");
        QTest::addColumn<int>("code");
        row("break", FakeError::Break, comEventBreak);
        row("framing", FakeError::Framing, comEventFrame);
        row("overrun", FakeError::Overrun, comEventOverrun);
        row("parity", FakeError::Parity, comEventRxParity);
        row("buffer overrun", FakeError::BufferOverrun, comEventRxOver);
    }
    void errorsRaiseTheirEvents() {
        QFETCH(FakeError, error);
        QFETCH(int, code);
        Rig rig;
        rig.open();
        rig.device->injectError(error);
        QTRY_COMPARE(rig.events, QList<int>{code});
        // A line error is only reported; unlike a vanished device, it leaves the port open.
        QVERIFY(rig.serial->PortOpen());
    }

    // The port is never opened here, so a line change, an error and data must all pass without an
    // event, even after two polls.
    void noEventsWhileClosed() {
        Rig rig;
        rig.device->setCTS(true);
        rig.device->injectError(FakeError::Framing);
        rig.device->feed("abc");
        waitPolls(2);
        QVERIFY(rig.events.isEmpty());
    }

    // With parity on, FF 00 marks the next byte as bad and FF FF stands for one real FF. The test
    // feeds A, FF 00 B, C, FF FF: B becomes the replacement, or stays when that is empty, and four
    // bytes remain in each row.
    void parityMarkedBytes_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QByteArray>("received");
        const QByteArray marked(
            "A\xFF\x00"
            "BC\xFF\xFF",
            7);
        row("replaced", "?", QByteArray("A?C\xFF"));
        row("other replacement", "#", QByteArray("A#C\xFF"));
        row("kept when empty", "", QByteArray("ABC\xFF"));
    }
    void parityMarkedBytes() {
        QFETCH(QString, replacement);
        QFETCH(QByteArray, received);
        Rig rig;
        // Parity has to be on for the marks to be decoded; with parity n the same bytes pass
        // through as data.
        rig.serial->setSettings(QStringLiteral("9600,e,7,1"));
        rig.serial->setParityReplace(replacement);
        rig.serial->setRThreshold(0);
        rig.open();
        // The feeds are split between the mark and the byte it belongs to. The explicit lengths
        // keep the zero byte, which would otherwise end the string.
        rig.device->feed(QByteArray("A\xFF\x00", 3));
        rig.device->feed(QByteArray("BC\xFF\xFF", 4));
        // The cast gives both sides the same type, which QCOMPARE requires.
        QTRY_COMPARE(rig.serial->InBufferCount(), int(received.size()));
        QCOMPARE(rig.serial->Input(), received);
    }

    // The initial settings have no parity, so FF 00 must come out unchanged and all four bytes
    // count.
    void withoutParityMarksAreData() {
        Rig rig;
        rig.serial->setRThreshold(0);
        rig.open();
        // The literal is split because a hex escape takes in every hex digit after it: written
        // together, the B would become part of the escape.
        const QByteArray bytes(
            "A\xFF\x00"
            "B",
            4);
        rig.device->feed(bytes);
        QTRY_COMPARE(rig.serial->InBufferCount(), 4);
        QCOMPARE(rig.serial->Input(), bytes);
    }

    // An input length of 0 reads everything waiting, and the reads column lists what each receive
    // event yields, in order.
    void receiveThresholdAndInputLength_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QList<QByteArray>>("reads");  // Input read in each receive event
        using Chunks = QList<QByteArray>;
        row("each arrival, all bytes", 1, 0, Chunks{"ab", "c"}, Chunks{"ab", "c"});
        row("threshold 0 never raises", 0, 0, Chunks{"abc"}, Chunks{});
        // After "ab" 2 bytes wait, below 4. After "cd" the count is 4, so one event reads them
        // all; "e" alone then stays under the threshold.
        row("below threshold waits", 4, 0, Chunks{"ab", "cd", "e"}, Chunks{"abcd"});
        // What a read leaves at or above the threshold raises another event, so all of it is
        // shown without waiting for more to arrive.
        row("input length limits each read", 1, 2, Chunks{"abcde"}, Chunks{"ab", "cd", "e"});
        row("input length 1 releases every byte", 1, 1, Chunks{"hello"},
            Chunks{"h", "e", "l", "l", "o"});
        // Five bytes reach 3, and reading "ab" leaves 3, which raises again. Reading "cd" leaves
        // 1, so "e" stays in the buffer.
        row("rest below threshold waits", 3, 2, Chunks{"abcde"}, Chunks{"ab", "cd"});
    }
    void receiveThresholdAndInputLength() {
        QFETCH(int, threshold);
        QFETCH(int, inputLen);
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QList<QByteArray>, reads);
        Rig rig;
        rig.serial->setRThreshold(threshold);
        rig.serial->setInputLen(inputLen);
        QList<QByteArray> got;
        rig.onEvent = [&](int code) {
            if (code == comEvReceive) {
                got.append(rig.serial->Input());
            }
        };
        rig.open();
        for (const QByteArray& arrival : arrivals) {
            rig.device->feed(arrival);
            // Each arrival must be taken from the device before the next is fed; otherwise "ab"
            // and "c" could merge into a single read.
            QTRY_COMPARE(rig.device->unreadCount(), 0);
        }
        // Leaves time for surplus events, so that one read too many fails the comparison too.
        waitPolls(1);
        QCOMPARE(got, reads);
        QVERIFY(rig.eventsWithout(comEvReceive).isEmpty());
    }

    // A full buffer and a full read-ahead stop reading; the rest waits at the device, and
    // nothing is lost.
    void fullBufferHoldsBackTheRest() {
        Rig rig;
        rig.serial->setRThreshold(0);
        rig.open();
        // How many bytes must remain at the device once the buffer and the read-ahead are both
        // full.
        constexpr int kLeft = 1976;
        QByteArray sent;
        for (int i = 0; i < kReceiveBufferSize + kReadAheadSize + kLeft; ++i) {
            // Successive bytes step by 7 and run through all 256 values before repeating, so lost,
            // doubled or swapped stretches show up in the final comparison.
            sent.append(char(i * 7));
        }
        rig.device->feed(sent);
        QTRY_COMPARE(rig.serial->InBufferCount(), kReceiveBufferSize);
        // The count reached its limit just now; another poll shows that it stays there instead of
        // growing.
        waitPolls(1);
        QCOMPARE(rig.serial->InBufferCount(), kReceiveBufferSize);
        QCOMPARE(rig.serial->readAheadCount(), kReadAheadSize);
        QCOMPARE(rig.device->unreadCount(), kLeft);
        QByteArray got;
        // Each evaluation reads once and then checks whether buffer, device and read-ahead are all
        // empty. Reading is what frees room for the next bytes, so it has to be part of the
        // retried expression. The outer parentheses keep the comma from splitting the macro
        // argument.
        QTRY_VERIFY((got += rig.serial->Input(), rig.device->unreadCount() == 0 &&
                                                     rig.serial->InBufferCount() == 0 &&
                                                     rig.serial->readAheadCount() == 0));
        QCOMPARE(got, sent);
    }

    // A burst far larger than one wake-up's reads keeps arriving while bytes remain, as a tty's
    // read notifier keeps firing.
    void largeBurstArrivesWhole() {
        Rig rig;
        QByteArray got;
        rig.onEvent = [&](int code) {
            if (code == comEvReceive) {
                got += rig.serial->Input();
            }
        };
        rig.open();
        QByteArray sent;
        for (int i = 0; i < 24000; ++i) {
            sent.append(char(i * 13));
        }
        rig.device->feed(sent);
        // Waits on the size first, so the content is compared only once the whole burst is in.
        QTRY_COMPARE(got.size(), sent.size());
        QCOMPARE(got, sent);
    }

    // A threshold that never fires lets the buffer fill and reading stop; a new threshold or a
    // close and reopen starts the flow again, and a reopened port starts with an empty buffer.
    void stoppedReceivingStartsAgain_data() {
        // A threshold of 2000 stalls only because the buffer stops filling before it gets there.
        // That row needs a value above kReceiveBufferSize.
        QTest::addColumn<int>("stuckAt");
        QTest::addColumn<bool>("reopen");
        row("threshold 0, then 1", 0, false);
        row("threshold 2000, then 1", 2000, false);
        row("threshold 0, close, 1, open", 0, true);
        row("threshold 2000, close, 1, open", 2000, true);
    }
    void stoppedReceivingStartsAgain() {
        QFETCH(int, stuckAt);
        QFETCH(bool, reopen);
        Rig rig;
        QByteArray got;
        // The handler is in place from the start, yet it must stay idle until the threshold drops
        // to 1; from then on its reads keep the data flowing.
        rig.onEvent = [&](int code) {
            if (code == comEvReceive) {
                got += rig.serial->Input();
            }
        };
        rig.serial->setRThreshold(stuckAt);
        rig.open();
        constexpr int kLeft = 1976;
        QByteArray sent;
        for (int i = 0; i < kReceiveBufferSize + kReadAheadSize + kLeft; ++i) {
            sent.append(char(i * 7));
        }
        rig.device->feed(sent);
        QTRY_COMPARE(rig.serial->InBufferCount(), kReceiveBufferSize);
        waitPolls(1);
        QVERIFY(rig.events.isEmpty());
        QCOMPARE(rig.device->unreadCount(), kLeft);

        if (reopen) {
            // Holding the output keeps "pending" queued, so the close has something to discard in
            // the send direction as well.
            rig.device->setOutputHeld(true);
            rig.serial->setOutput(QByteArray("pending"));
            QVERIFY(rig.serial->OutBufferCount() > 0);
            rig.serial->setPortOpen(false);
            QCOMPARE(rig.serial->InBufferCount(), 0);
            QCOMPARE(rig.serial->OutBufferCount(), 0);
            // Set while the port is closed, so the reopened port starts with a threshold that
            // fires on the first byte.
            rig.serial->setRThreshold(1);
            rig.open();
            // Still empty straight after opening: the bytes left at the device come in only when
            // the event loop runs.
            QCOMPARE(rig.serial->InBufferCount(), 0);
            // The far end still has the rest to send: it arrives, nothing from before the close.
            QTRY_COMPARE(got, sent.mid(kReceiveBufferSize + kReadAheadSize));
        } else {
            // No new data is fed here. Lowering the threshold alone must release the buffer, then
            // the read-ahead, then the rest at the device, in the order sent.
            rig.serial->setRThreshold(1);
            QTRY_COMPARE(got, sent);
        }
        QCOMPARE(rig.device->unreadCount(), 0);
    }

    // A new threshold the waiting bytes already reach raises the event from the event loop,
    // not from inside the setter; one below them raises nothing.
    void newThresholdChecksWhatWaits_data() {
        // Five bytes are waiting in each row, so 4 and 5 are reached, 6 is not, and 0 turns the
        // event off.
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("raised");
        row("reached", 4, true);
        row("exactly reached", 5, true);
        row("not reached", 6, false);
        row("none", 0, false);
    }
    void newThresholdChecksWhatWaits() {
        QFETCH(int, threshold);
        QFETCH(bool, raised);
        Rig rig;
        rig.serial->setRThreshold(0);
        rig.open();
        rig.device->feed("abcde");
        QTRY_COMPARE(rig.serial->InBufferCount(), 5);
        rig.serial->setRThreshold(threshold);
        QVERIFY(rig.events.isEmpty());
        waitPolls(1);
        // No handler reads the bytes, so they go on meeting the threshold, yet the event must come
        // just once.
        QCOMPARE(rig.events, raised ? QList<int>{comEvReceive} : QList<int>{});
    }

    // A nested event sets its own code while the outer handler is still running. The outer handler
    // must find its receive code again afterwards, and outside any handler the code is 0.
    void commEventIsValidDuringNestedEvents() {
        Rig rig;
        rig.open();
        QList<int> seenAfterNested;
        rig.onEvent = [&](int code) {
            if (code == comEvReceive) {
                // Emptying the buffer first leaves no waiting byte that could raise another
                // receive event inside the nested loop.
                rig.serial->Input();
                rig.device->setCTS(true);
                // A handler that pumps events lets the line event run inside it.
                QTRY_VERIFY(rig.events.contains(comEvCTS));
                seenAfterNested.append(rig.serial->CommEvent());
            }
        };
        rig.device->feed("x");
        QTRY_COMPARE(seenAfterNested, QList<int>{comEvReceive});
        QCOMPARE(rig.events, (QList<int>{comEvReceive, comEvCTS}));
        QCOMPARE(rig.serial->CommEvent(), 0);
    }

    // The handler closes the port without reading, with 3000 bytes sent. No second event may
    // follow, whatever was still on its way.
    void handlerMayCloseThePort() {
        Rig rig;
        rig.onEvent = [&](int code) {
            if (code == comEvReceive) {
                rig.serial->setPortOpen(false);
            }
        };
        rig.open();
        rig.device->feed(QByteArray(3000, 'z'));
        QTRY_VERIFY(!rig.serial->PortOpen());
        waitPolls(1);
        QCOMPARE(rig.events, QList<int>{comEvReceive});
        // The close empties the buffer even from inside the handler that has not read it.
        QCOMPARE(rig.serial->InBufferCount(), 0);
    }

    void handlerMayDestroyTheComponent() {
        Rig rig;
        // Resetting serial from its own signal also destroys the fake it owns. The handler and the
        // event list belong to the Rig, so both survive and can still be used.
        rig.onEvent = [&](int) { rig.serial.reset(); };
        rig.open();
        // Data and an error at once: the second must not reach a destroyed component.
        rig.device->feed("abc");
        rig.device->injectError(FakeError::Break);
        // Cleared before the event loop gets to run, since the handler will leave this pointer
        // dangling.
        rig.device = nullptr;
        QTRY_VERIFY(!rig.serial);
        waitPolls(1);
        QCOMPARE(rig.events.size(), 1);
    }

    void outputWhileClosedIsRefused() {
        Rig rig;
        // The refusal names the port by its number, which is still the initial 1.
        const QString text = failureText([&] { rig.serial->setOutput(QStringLiteral("AT\r")); });
        QVERIFY2(text.contains(QStringLiteral("COM1")) && text.contains(QStringLiteral("not open")),
                 qPrintable(text));
        QVERIFY(rig.device->written().isEmpty());
    }

    void outputLeavesInOrderAsLatin1() {
        Rig rig;
        rig.open();
        rig.serial->setOutput(QStringLiteral("AT"));
        // E9 has a Latin-1 byte and is sent as such, while 20AC has none and leaves as a question
        // mark.
        rig.serial->setOutput(QString(QChar(0xE9)) + QChar(0x20AC));
        rig.serial->setOutput(QByteArray("\x00\xFF", 2));
        // Compared without waiting: with output not held, each setOutput hands its bytes to the
        // device before it returns. The QByteArray goes out unconverted, including its zero byte.
        QCOMPARE(rig.device->written(), QByteArray("AT\xE9?\x00\xFF", 6));
        QCOMPARE(rig.device->writeCalls().size(), 3);
    }

    // The send event marks the count falling below the threshold: four held bytes are above 3, and
    // draining takes them to 0. The single byte sent later never reaches 3, so there is nothing to
    // fall from.
    void heldOutputCountsUntilItDrains() {
        Rig rig;
        rig.serial->setSThreshold(3);
        rig.open();
        rig.device->setOutputHeld(true);
        rig.serial->setOutput(QByteArray("abcd"));
        QCOMPARE(rig.serial->OutBufferCount(), 4);
        waitPolls(1);
        QVERIFY(rig.events.isEmpty());
        rig.device->setOutputHeld(false);
        QTRY_COMPARE(rig.serial->OutBufferCount(), 0);
        QTRY_COMPARE(rig.events, QList<int>{comEvSend});
        QCOMPARE(rig.device->written(), QByteArray("abcd"));
        // Below the threshold from the start: no send event.
        rig.serial->setOutput(QByteArray("x"));
        waitPolls(1);
        QCOMPARE(rig.events, QList<int>{comEvSend});
    }

    // Losing the device closes the port but keeps the received bytes readable, whereas an explicit
    // close discards them.
    void vanishedDeviceClosesAndKeepsWhatCame() {
        Rig rig;
        rig.serial->setRThreshold(0);
        rig.open();
        rig.device->feed("kept");
        QTRY_COMPARE(rig.serial->InBufferCount(), 4);
        rig.device->vanish();
        QTRY_COMPARE(rig.events, QList<int>{comEventDeviceGone});
        QVERIFY(!rig.serial->PortOpen());
        QCOMPARE(rig.serial->Input(), QByteArray("kept"));
        QVERIFY(!failureText([&] { rig.serial->setOutput(QByteArray("x")); }).isEmpty());
        // The loss is reported once; further polls must not repeat it.
        waitPolls(2);
        QCOMPARE(rig.events.size(), 1);
        // Plugged back in: opens again.
        rig.open();
        QVERIFY(rig.serial->PortOpen());
    }
};

// Provides a main with a QCoreApplication, which supplies the event loop these tests wait on
// without needing a display. The moc file is included below because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestSerialEvents)
#include "test_serial_events.moc"
