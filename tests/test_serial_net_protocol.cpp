// The Telnet com port control layer alone, and the network device against a scripted peer:
// negotiation, sub-negotiations split at every byte, IAC doubling, the server's answers and
// notifications (as the component's events), the URL forms, and peers that send garbage,
// endless or truncated sub-negotiations, floods of IAC or nothing at all.
#include "config/PropertySettings.h"
#include "receive/AutoReconnect.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/SystemSerialDevice.h"
#include "serial/net/ComPortSession.h"
#include "serial/net/DeviceUrl.h"
#include "serial/net/NetSerialDevice.h"
#include "support/FailureText.h"
#include "support/LiveWindow.h"
#include "support/Ser2Net.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/PanelLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::row;

namespace {

// Upper limit for a wait, in milliseconds. It has to exceed the 5 second default timeout of a URL
// without a timeout option, so that the device reports its own failure before the test gives up.
constexpr int kWaitMs = 10000;
const QString kName = QStringLiteral("rfc2217://lab:2000");

// Takes ints because values such as 255 would be a narrowing error in a list of signed char; the
// cast keeps the bit pattern.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values) {
        out.append(char(value));
    }
    return out;
}

// Frames a payload as IAC SB 44 ... IAC SE, the shape both sides use for com port control. For
// example sub({11, 0xFF}) gives 255 250 44 11 255 255 255 240.
QByteArray sub(std::initializer_list<int> payload) {
    QByteArray out = bytes({255, 250, 44});
    for (const int value : payload) {
        out.append(char(value));
        // A 255 inside the payload must be doubled, or the reader would take it for the start of a
        // command such as the closing 255 240.
        if (value == 255) {
            out.append(char(value));
        }
    }
    return out + bytes({255, 240});
}

// A session after the server agreed to everything it asked.
struct Agreed {
    ComPortSession session{kName};
    Agreed() {
        session.start();
        QByteArray data, reply;
        // DO 44, DO 0, WILL 0 and WILL 3 answer the four requests that start() makes, so start()
        // has to run first. Binary mode is then on in both directions, and a CR in the data needs
        // no NUL after it.
        const QByteArray agree = bytes({255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 251, 3});
        session.receive(agree.constData(), agree.size(), data, reply);
    }
    // The buffers are new for each call, so the result holds just the data found in this piece. A
    // half-read command stays inside the session, which is what lets a test feed one stream in two
    // calls.
    QByteArray feed(const QByteArray& in, QByteArray* reply = nullptr) {
        QByteArray data, answer;
        session.receive(in.constData(), in.size(), data, answer);
        if (reply) {
            *reply = answer;
        }
        return data;
    }
};

// A scripted server on 127.0.0.1: greets each connection with `script`, sends `onSettings` once
// the client has asked for a speed, and records what the client sent. With hangUpAfterGreeting
// it closes each connection right after the greeting.
struct ScriptedPeer {
    QTcpServer server;
    QByteArray script;
    QByteArray onSettings;
    QByteArray heard;
    QTcpSocket* client = nullptr;
    bool hangUpAfterGreeting = false;
    // When each connection came, from the peer's start.
    QList<qint64> connectedAtMs;
    QElapsedTimer clock;

    explicit ScriptedPeer(QByteArray greeting = {}, QByteArray answers = {})
        : script(std::move(greeting)), onSettings(std::move(answers)) {
        clock.start();
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            client = server.nextPendingConnection();
            connectedAtMs.append(clock.elapsed());
            if (hangUpAfterGreeting) {
                client->write(script);
                client->disconnectFromHost();
                return;
            }
            QObject::connect(client, &QTcpSocket::readyRead, [this] {
                heard += client->readAll();
                if (!onSettings.isEmpty() && heard.contains(bytes({255, 250, 44, 1}))) {
                    client->write(std::exchange(onSettings, QByteArray()));
                }
            });
            if (!script.isEmpty()) {
                client->write(script);
            }
        });
    }
    QString url(const char* scheme = "rfc2217", const char* options = "") const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(QLatin1String(scheme))
            .arg(server.serverPort())
            .arg(QLatin1String(options));
    }
};

// A component on a URL; records its events.
struct UrlRig {
    SerialComponent serial;
    QList<int> events;
    // The resolver ignores the port number and returns the same URL for all of them, so a test
    // needs no stored device setting.
    explicit UrlRig(const QString& url)
        : serial(makeSystemSerialDevice(), [url](int) { return url; }) {
        QObject::connect(&serial, &SerialComponent::OnComm, [this] {
            events.append(serial.CommEvent());
            texts.append(serial.deviceFailure());
        });
        // A threshold of 0 keeps received data from raising events, so tests can compare the event
        // list exactly.
        serial.setRThreshold(0);
    }
    // Recorded inside the event because the text may be gone afterwards: a refused setting leaves
    // deviceFailure() empty again once its event is over.
    QStringList texts;  // deviceFailure() at each event
};

// What the server answers to the default settings, every one as asked.
QByteArray agreedSettings() {
    return sub({101, 0, 0, 0x4B, 0}) + sub({102, 8}) + sub({103, 1}) + sub({104, 1}) +
           sub({105, 1});
}

}  // namespace

class TestSerialNetProtocol : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    // Qt Test calls this once before the other slots. The directory is a member so that it
    // outlives the tests that use the settings in it.
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        test::useTemporarySettings(settingsDir_);
    }

    void urlForms_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("endpoint");  // empty: refused
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("refusal");  // part of the refusal text
        const auto row = [](const char* url, const char* endpoint, int timeout = 5,
                            const char* refusal = "") {
            QTest::newRow(url) << QString(url) << QString(endpoint) << timeout << QString(refusal);
        };
        row("rfc2217://lab-pi:2000", "lab-pi:2000");
        row("RFC2217://10.0.0.5:7000/", "10.0.0.5:7000");
        row("socket://[::1]:4001", "[::1]:4001");
        row("rfc2217://[fe80::1]:23?timeout=12", "[fe80::1]:23", 12);
        // A scope after '%' stays as written in the address the messages show.
        row("rfc2217://[fe80::1%2]:23", "[fe80::1%2]:23");
        row("rfc2217://host:2000?ign_set_control&timeout=2", "host:2000", 2);
        row("rfc2217://host", "", 5, "the port number is missing");
        row("rfc2217://host:0", "", 5, "not a number from 1 to 65535");
        row("rfc2217://host:70000", "", 5, "not a number from 1 to 65535");
        row("rfc2217://::1:2000", "", 5, "must be written in brackets");
        row("rfc2217://[::1:2000", "", 5, "not closed");
        row("rfc2217://:2000", "", 5, "the host is missing");
        row("rfc2217://[[0]:9", "", 5, "the host \"[0\" is not a host name");
        row("rfc2217://a]b:9", "", 5, "the host \"a]b\" is not a host name");
        row("rfc2217://host:2000?timeout=x", "", 5, "timeout \"x\"");
        // The range's ends are taken; beyond them, and what is no number at all, refused
        // with the range.
        row("rfc2217://host:2000?timeout=1", "host:2000", 1);
        row("rfc2217://host:2000?timeout=3600", "host:2000", 3600);
        row("rfc2217://host:2000?timeout=0.4", "", 5,
            "\"0.4\" is not a number of seconds from 1 to 3600");
        row("rfc2217://host:2000?timeout=0", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?timeout=-5", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?timeout=3600.5", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?timeout=nan", "", 5,
            "\"nan\" is not a number of seconds from 1 to 3600");
        row("socket://host:2000?timeout=NaN", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?timeout=inf", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?timeout=", "", 5, "from 1 to 3600");
        row("rfc2217://host:2000?colour=red", "", 5, "\"colour=red\" is not known");
        row("socket://host:2000?ign_set_control", "", 5, "not known");
    }

    void urlForms() {
        QFETCH(QString, url);
        QFETCH(QString, endpoint);
        QFETCH(int, timeout);
        QFETCH(QString, refusal);
        // Holds for the malformed rows too: a URL is recognised separately from being valid, so a
        // mistyped one gets the parser's message instead of being treated as a device path.
        QVERIFY(isDeviceUrl(url));
        DeviceUrl parsed;
        // failureText runs the call and returns the failure's text, or an empty string when it
        // succeeds, so one line serves both kinds of row.
        const QString text = failureText([&] { parsed = parseDeviceUrl(url); });
        if (endpoint.isEmpty()) {
            QVERIFY2(text.contains(refusal), qPrintable(text));
            QVERIFY2(text.contains(url), qPrintable(text));
            return;
        }
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QCOMPARE(parsed.endpoint(), endpoint);
        QCOMPARE(parsed.timeoutSeconds, timeout);
        QVERIFY(!isDeviceUrl(QStringLiteral("/dev/ttyUSB0")));
    }

    void propertiesTakeAUrlAsDevice() {
        QVERIFY(failureText([] {
                    checkDeviceChoice(QStringLiteral("rfc2217://lab:2000"), 1);
                }).isEmpty());
        QVERIFY(failureText([] {
                    checkDeviceChoice(QStringLiteral("socket://[::1]:4001"), 2);
                }).isEmpty());
        const QString text =
            failureText([] { checkDeviceChoice(QStringLiteral("rfc2217://lab"), 1); });
        QVERIFY2(text.contains(QLatin1String("\"rfc2217://lab\" is not valid: the port number "
                                             "is missing")),
                 qPrintable(text));
    }

    void negotiationAgreesOnceAndRefusesOnce() {
        ComPortSession session(kName);
        // The session speaks first: WILL 44, WILL 0, DO 0, DO 3. The server's matching verbs are
        // then answers, and answering them again would risk an endless exchange.
        QCOMPARE(session.start(), bytes({255, 251, 44, 255, 251, 0, 255, 253, 0, 255, 253, 3}));
        QByteArray data, reply;
        // ser2net's opening: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
        // DO COM-PORT.
        const QByteArray opening = bytes({255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254,
                                          1,   255, 253, 0,   255, 251, 0,   255, 253, 44});
        session.receive(opening.constData(), opening.size(), data, reply);
        QVERIFY(data.isEmpty());
        // DO 3 and WILL 1 are the two requests the session did not make and does not want, so they
        // get WONT 3 and DONT 1. WILL 3, DO 0, WILL 0 and DO 44 confirm its own requests, and DONT
        // 1 asks for what is already so; all five get silence.
        QCOMPARE(reply, bytes({255, 252, 3, 255, 254, 1}));
        QVERIFY(session.comPortAccepted());
        // Asked again, a refusal is not repeated and an agreement not answered twice.
        reply.clear();
        // Sent twice over, so the test covers a server that keeps repeating its whole opening.
        const QByteArray again = opening + opening;
        session.receive(again.constData(), again.size(), data, reply);
        QVERIFY(reply.isEmpty());
        QVERIFY(data.isEmpty());
    }

    void serverRefusingComPortControlIsSeen() {
        ComPortSession session(kName);
        session.start();
        QByteArray data, reply;
        const QByteArray no = bytes({255, 254, 44});
        session.receive(no.constData(), no.size(), data, reply);
        QVERIFY(session.comPortRefused());
        QVERIFY(!session.comPortAccepted());
    }

    void iacIsDoubledOutAndUndoubledIn() {
        Agreed peer;
        const QByteArray every = [] {
            QByteArray all;
            for (int value = 0; value < 256; ++value) {
                all.append(char(value));
            }
            return all;
        }();
        QByteArray wire;
        peer.session.escape(every.constData(), every.size(), wire);
        // 256 values plus one for the doubled 255. The CR among them gets no NUL because binary
        // mode was agreed; otherwise the size would be 258.
        QCOMPARE(wire.size(), 257);
        QCOMPARE(wire.right(2), bytes({255, 255}));
        QCOMPARE(peer.feed(wire), every);
        // Commands amid data leave the data whole.
        QCOMPARE(peer.feed(QByteArray("ab") + bytes({255, 241}) + "c" + sub({107, 0x30}) + "d"),
                 QByteArray("abcd"));
    }

    void withoutBinaryModeCrTakesNul() {
        ComPortSession session(kName);
        session.start();
        QByteArray wire;
        // No answer to start() has come, so binary mode is off and three bytes become four. The
        // lengths are given explicitly because a NUL would end a plain C string early.
        session.escape("a\rb", 3, wire);
        QCOMPARE(wire, QByteArray("a\r\0b", 4));
        QByteArray data, reply;
        const QByteArray in("x\r\0y\r\n", 6);
        session.receive(in.constData(), in.size(), data, reply);
        // The NUL after the first CR is dropped, while CR LF passes through whole: six bytes in,
        // five out.
        QCOMPARE(data, QByteArray("x\ry\r\n"));
    }

    // Every answer and notification split at every byte gives the same result as in one piece.
    void subnegotiationSplitAtEveryByte() {
        // Modem state 0x91 is CD 0x80, CTS 0x10 and the CTS change bit 0x01; line state 0x1E is
        // break, framing, parity and overrun together. The speeds are 0x2580 = 9600 and 0x1C200 =
        // 115200.
        const QByteArray stream = QByteArray("A") + sub({107, 0x91}) + "B" + bytes({255, 255}) +
                                  sub({106, 0x1E}) + sub({101, 0, 0, 0x25, 0x80}) + "C" +
                                  sub({101, 0, 1, 0xC2, 0x00}) + sub({105, 1});
        // Both ends are included, so the first and last rounds pass the stream in one piece next
        // to an empty one. The session is new each round because its counters add up.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            Agreed peer;
            LineSettings settings;
            settings.speed = 9600;
            peer.session.requestSettings(settings, Handshaking::None);
            settings.speed = 115200;
            QByteArray data = peer.feed(stream.left(cut));
            data += peer.feed(stream.mid(cut));
            // The literal is split after \xff because C is a hex digit and would be read as part
            // of the escape.
            QCOMPARE(data, QByteArray("AB\xff"
                                      "C",
                                      4));
            const ModemLines lines = peer.session.modemLines().value();
            QVERIFY(lines.cd && lines.cts && !lines.dsr && !lines.ri);
            // CD is on as well, but without its change bit; the count follows the change bits and
            // not the levels.
            QCOMPARE(peer.session.counters().cts, 1u);
            QCOMPARE(peer.session.counters().brk, 1u);
            QCOMPARE(peer.session.counters().frame, 1u);
            QCOMPARE(peer.session.counters().parity, 1u);
            QCOMPARE(peer.session.counters().overrun, 1u);
            // 9600 answered as asked; the second speed answer has nothing awaiting it.
            QCOMPARE(peer.session.takeRefusals(), QStringList());
        }
    }

    void answersAreChecked_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("refusal");
        const auto row = [](const char* name, const QByteArray& answer, const char* refusal) {
            QTest::newRow(name) << answer << QString(refusal);
        };
        // 0x2580 is 9600 where 0x3039 = 12345 was asked. The other four answers agree, so exactly
        // one refusal is expected, naming the value the server reported.
        row("speed",
            sub({101, 0, 0, 0x25, 0x80}) + sub({102, 8}) + sub({103, 1}) + sub({104, 1}) +
                sub({105, 1}),
            "The speed 12345 is not supported by rfc2217://lab:2000 (the server set 9600).");
        row("parity",
            sub({101, 0, 0, 0x30, 0x39}) + sub({102, 8}) + sub({103, 3}) + sub({104, 1}) +
                sub({105, 1}),
            "The parity mark is not supported by rfc2217://lab:2000 (the server set even).");
        // The value 8 answers a DTR switch and must be passed over; the 2 after it is the flow
        // control answer and gives Xon/Xoff in the text.
        row("flow",
            sub({101, 0, 0, 0x30, 0x39}) + sub({102, 8}) + sub({103, 4}) + sub({104, 1}) +
                sub({105, 8}) + sub({105, 2}),
            "The flow control RTS is not supported by rfc2217://lab:2000 (the server set "
            "Xon/Xoff).");
        row("all agreed",
            sub({101, 0, 0, 0x30, 0x39}) + sub({102, 8}) + sub({103, 4}) + sub({104, 1}) +
                sub({105, 3}),
            "");
    }

    void answersAreChecked() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, refusal);
        Agreed peer;
        LineSettings settings;
        settings.speed = 12345;
        // What is asked for follows from the expected text, so each row differs from its answers
        // in at most one setting. The last row, with no refusal, asks for mark parity and RTS and
        // gets both.
        settings.parity = refusal.contains(QLatin1String("speed")) ? Parity::None : Parity::Mark;
        const Handshaking flow = refusal.contains(QLatin1String("flow")) || refusal.isEmpty()
                                     ? Handshaking::Rts
                                     : Handshaking::None;
        if (refusal.contains(QLatin1String("speed"))) {
            settings.parity = Parity::None;
        }
        const QByteArray request = peer.session.requestSettings(settings, flow);
        // The speed goes first, as four bytes with the highest first: 0x30 * 256 + 0x39 = 12345.
        QVERIFY(request.startsWith(sub({1, 0, 0, 0x30, 0x39})));
        QVERIFY(peer.session.awaitingAnswers());
        peer.feed(answer);
        QCOMPARE(peer.session.takeRefusals(),
                 refusal.isEmpty() ? QStringList() : QStringList{refusal});
        // A refused setting still counts as answered; otherwise the wait would run on into the
        // timeout.
        QVERIFY(!peer.session.awaitingAnswers());
    }

    void lineRequestsAreExact() {
        Agreed peer;
        QCOMPARE(peer.session.requestDtr(true), sub({5, 8}));
        QCOMPARE(peer.session.requestDtr(false), sub({5, 9}));
        QCOMPARE(peer.session.requestRts(true), sub({5, 11}));
        QCOMPARE(peer.session.requestRts(false), sub({5, 12}));
        QCOMPARE(peer.session.requestBreak(true), sub({5, 5}));
        QCOMPARE(peer.session.requestBreak(false), sub({5, 6}));
        QCOMPARE(peer.session.requestPurge(), sub({12, 3}));
        // 0x1E selects the break, framing, parity and overrun bits. The 0xFF mask goes over the
        // wire doubled, which sub() does here for the expected value.
        QCOMPARE(peer.session.requestNotifications(), sub({10, 0x1E}) + sub({11, 0xFF}));
        // Answers to line switches never count as the flow control's answer.
        LineSettings settings;
        peer.session.requestSettings(settings, Handshaking::XonXoff);
        // 0x4B00 is 19200, the default speed. The 8 and the 5 echo DTR on and break on; were
        // either taken as the flow control answer, it would not match Xon/Xoff and a refusal would
        // appear.
        peer.feed(sub({101, 0, 0, 0x4B, 0}) + sub({102, 8}) + sub({103, 1}) + sub({104, 1}) +
                  sub({105, 8}) + sub({105, 5}) + sub({105, 2}));
        QCOMPARE(peer.session.takeRefusals(), QStringList());
        QVERIFY(!peer.session.awaitingAnswers());
    }

    void endlessSubnegotiationEndsTheSession() {
        Agreed peer;
        QByteArray flood = bytes({255, 250, 44});
        // One MiB with no IAC SE to end it. The session has to stop at its limit instead of
        // storing it all, and none of it may come out as serial data.
        flood += QByteArray(1 << 20, 'x');
        const QByteArray data = peer.feed(flood);
        QVERIFY(data.isEmpty());
        QVERIFY2(peer.session.protocolError().contains(QLatin1String("longer than 256")),
                 qPrintable(peer.session.protocolError()));
    }

    void truncatedAndMalformedSubnegotiationsAreDropped() {
        Agreed peer;
        // Too short, unknown option, a command inside, then good data and a good notification.
        const QByteArray in = sub({107}) + sub({106, 1, 2}) + bytes({255, 250, 24, 1, 255, 240}) +
                              bytes({255, 250, 44, 107, 255, 241}) + "ok" + sub({107, 0x20});
        // The command in the middle of the last bad block ends that block at once. If the session
        // went on waiting for IAC SE, "ok" would be swallowed with it.
        QCOMPARE(peer.feed(in), QByteArray("ok"));
        // Malformed blocks are skipped and the session goes on, unlike an overlong one, which ends
        // it.
        QVERIFY(peer.session.protocolError().isEmpty());
        QVERIFY(peer.session.modemLines().value().dsr);
    }

    // The device against scripted peers: each bad peer ends in a closed port and one message.
    void badPeersGiveOneClearMessage_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const QByteArray& script, const char* options,
                            const char* message, const QByteArray& answers = {}) {
            QTest::newRow(name) << script << answers << QString(options) << QString(message);
        };
        row("silent", QByteArray(), "?timeout=1",
            "did not agree to serial port control (RFC 2217) within 1 s");
        // The text holds no 255, so there is no Telnet command in it and the wait for agreement
        // ends just as with a silent peer.
        row("garbage", QByteArray("HTTP/1.0 400 Bad Request\r\n\r\n"), "?timeout=1",
            "did not agree to serial port control (RFC 2217) within 1 s");
        row("refuses control", bytes({255, 254, 44}), "", "refused serial port control");
        // The peer agrees first, so the failure comes from the overlong block and not from the
        // negotiation.
        row("endless", bytes({255, 253, 44, 255, 250, 44}) + QByteArray(100000, 'y'), "",
            "broke the Telnet protocol: the server sent a Telnet sub-negotiation longer than "
            "256 bytes");
        row("agrees, never answers", bytes({255, 253, 44}), "?timeout=1",
            "did not answer the port settings within 1 s");
        row("refuses the speed", bytes({255, 253, 44}), "",
            "The speed 12345 is not supported by rfc2217://127.0.0.1:",
            sub({101, 0, 0, 0x25, 0x80}) + sub({102, 8}) + sub({103, 1}) + sub({104, 1}) +
                sub({105, 1}));
    }

    void badPeersGiveOneClearMessage() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, answers);
        QFETCH(QString, options);
        QFETCH(QString, message);
        ScriptedPeer peer(script, answers);
        UrlRig rig(peer.url("rfc2217", options.toLatin1().constData()));
        rig.serial.setSettings(QStringLiteral("12345,n,8,1"));
        // Returns before the connection is settled, so the failures here arrive later as an event
        // and not as an exception.
        rig.serial.setPortOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.serial.PortOpen(), kWaitMs);
        // Time for a second event to show up; the comparison after it demands exactly one.
        QTest::qWait(50);
        QCOMPARE(rig.events, QList<int>{comEventDeviceGone});
        QVERIFY2(rig.serial.deviceFailure().contains(message),
                 qPrintable(rig.serial.deviceFailure()));
    }

    // With Reconnect automatically on (the default), a port that never got as far as open is
    // a failed open, told once in the words of a refused open (host, port, cause; a refused
    // speed as a local port's), and nothing is retried: there is nothing to return to.
    void anOpenThatNeverSucceededIsAFailedOpen_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // %1 the endpoint, %2 the URL
        row("refused", "refused",
            "Cannot connect to %1 for %2: the connection was refused (is the server running "
            "there, and is the port number right?).");
        row("no such host", "unresolved",
            "Cannot connect to %1 for %2: no host of that name was found.");
        row("never answers", "silent",
            "Cannot connect to %1 for %2: the server did not agree to serial port control "
            "(RFC 2217) within 1 s (for a plain TCP port use socket://).");
        row("answers another speed", "speed",
            "The speed 12345 is not supported by %2 (the server set 19200).");
        row("closes while negotiating", "hang-up",
            "Cannot connect to %1 for %2: the server closed the connection.");
    }
    void anOpenThatNeverSucceededIsAFailedOpen() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ScriptedPeer peer(bytes({255, 253, 44}));
        QString url = peer.url("rfc2217", "?timeout=1");
        QString endpoint = QStringLiteral("127.0.0.1:%1").arg(peer.server.serverPort());
        if (kind == QLatin1String("refused")) {
            const quint16 port = test::freeLoopbackPort();
            url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
            endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
        } else if (kind == QLatin1String("unresolved")) {
            // A name no resolver can take (an empty label): refused without asking the
            // network, so the case does not depend on this machine's name service.
            url = QStringLiteral("rfc2217://no..such.host:2000");
            endpoint = QStringLiteral("no..such.host:2000");
        } else if (kind == QLatin1String("silent")) {
            peer.script.clear();
        } else if (kind == QLatin1String("speed")) {
            peer.onSettings = sub({101, 0, 0, 0x4B, 0}) + sub({102, 8}) + sub({103, 1}) +
                              sub({104, 1}) + sub({105, 1});
            url = peer.url();
        } else {
            peer.hangUpAfterGreeting = true;
        }
        const QString expected = QString(message)
                                     .replace(QLatin1String("%1"), endpoint)
                                     .replace(QLatin1String("%2"), url);
        PortMap::setStoredDevice(1, url);
        test::LiveWindow live;
        live.start();
        QVERIFY(live.checked(QStringLiteral("mnuReconnect")));
        live.window->Serial1().setSettings(QStringLiteral("12345,n,8,1"));
        live.prompts.expectMsgBox(expected, kAnswerOk, kMbOk | kMbExclamation, [&] {
            QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
        });
        live.choose(QStringLiteral("mnuOpen"));
        QTRY_VERIFY_WITH_TIMEOUT(live.prompts.done(), kWaitMs);
        QCOMPARE(live.prompts.shown().back().title, QString());
        // Longer than a wait's first retry (after 1 s): none comes.
        QTest::qWait(1500);
        QVERIFY(!live.window->reconnect().waiting());
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgNotConnected"));
        QVERIFY(!live.checked(QStringLiteral("mnuOpen")));
        QCOMPARE(live.panel(kPanelStatus), kStatusPrefix);
        QCOMPARE(live.prompts.messageBoxesShown(), 1);
        QVERIFY(peer.connectedAtMs.size() <= 1);
        PortMap::setStoredDevice(1, QString());
    }

    // A port that was open and lost its server is waited for: the retries slow down (1, 2,
    // 4 … s apart), and the Status panel names the whole address and the last try's cause,
    // shortened in the middle when the window is narrow and whole in its tooltip.
    void aLostServerIsRetriedSlowerAndTheCauseShown() {
        ScriptedPeer peer(bytes({255, 253, 44}), agreedSettings());
        const QString url = peer.url();
        PortMap::setStoredDevice(1, url);
        test::LiveWindow live;
        live.start();
        live.choose(QStringLiteral("mnuOpen"));
        QTRY_VERIFY_WITH_TIMEOUT(!live.window->Serial1().deviceConnecting(), kWaitMs);
        QCOMPARE(live.visibleLamp(), QStringLiteral("imgConnected"));

        // From now on every try connects and is hung up on while negotiating.
        peer.hangUpAfterGreeting = true;
        const QPointer<QTcpSocket> first = peer.client;
        const qint64 droppedAt = peer.clock.elapsed();
        first->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(live.visibleLamp(), QStringLiteral("imgWaiting"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(peer.connectedAtMs.size(), 4, kWaitMs * 2);
        const QList<qint64>& at = peer.connectedAtMs;
        // Timers only ever fire late, so only lower bounds hold; the peer notes each accept
        // when its own event loop gets to it, which a loaded machine delays by up to a few
        // tenths, so each bound leaves a quarter second for that and still tells 1, 2, 4 apart.
        constexpr qint64 kNotedLate = 250;
        QVERIFY2(at[1] - droppedAt >= 1000 - kNotedLate,
                 qPrintable(QString::number(at[1] - droppedAt)));
        QVERIFY2(at[2] - at[1] >= 2000 - kNotedLate, qPrintable(QString::number(at[2] - at[1])));
        QVERIFY2(at[3] - at[2] >= 4000 - kNotedLate, qPrintable(QString::number(at[3] - at[2])));
        QVERIFY(live.prompts.done());
        QVERIFY(live.window->reconnect().waiting());

        const QString status =
            kStatusPrefix + waitingText(url, QStringLiteral("the server closed the connection"));
        QTRY_COMPARE_WITH_TIMEOUT(live.panel(kPanelStatus), status, kWaitMs);
        // As narrow as the window goes: the Status panel gives way, the others keep their text.
        const int narrowest = live.window->minimumSizeHint().width();
        live.window->resize(narrowest, live.window->height());
        QTRY_COMPARE_WITH_TIMEOUT(live.window->width(), narrowest, kWaitMs);
        auto* panel = live.find<PanelLabel>(kPanelStatus);
        QCOMPARE(panel->text(), status);
        QCOMPARE(panel->toolTip(), status);
        const QString shown = panel->shownText();
        QVERIFY2(shown.size() < status.size(), qPrintable(shown));
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(status.startsWith(shown.section(QChar(0x2026), 0, 0)), qPrintable(shown));
        QVERIFY2(status.endsWith(shown.section(QChar(0x2026), 1)), qPrintable(shown));
        // The Settings panel still shows what the return will open with.
        const auto* settingsPanel = live.find<PanelLabel>(kPanelSettings);
        QCOMPARE(settingsPanel->text(), QStringLiteral("Settings: 19200,n,8,1"));
        QVERIFY(settingsPanel->width() >= settingsPanel->sizeHint().width());
        PortMap::setStoredDevice(1, QString());
    }

    // How a Status text gives way as the panel narrows, in widths of this very font: whole
    // while it fits; then the address shortens in its middle and the words around it stay;
    // then the whole text in its middle.
    void aLongStatusShortensTheAddressFirst() {
        const QFontMetrics metrics(QApplication::font());
        const QString address = QStringLiteral("rfc2217://lab-server.example.org:2000");
        const QString text =
            kStatusPrefix +
            waitingText(address, QStringLiteral("the server closed the connection"));
        const int full = metrics.horizontalAdvance(text);
        QCOMPARE(shortenedPanelText(text, metrics, full), text);

        const QString roomy =
            shortenedPanelText(text, metrics, full - metrics.horizontalAdvance(address) / 2);
        QVERIFY2(roomy.startsWith(kStatusPrefix + QStringLiteral("Waiting for rfc")),
                 qPrintable(roomy));
        QVERIFY2(roomy.endsWith(QStringLiteral(":2000 to return; last try: the server closed the "
                                               "connection")) ||
                     roomy.endsWith(QStringLiteral("0 to return; last try: the server closed the "
                                                   "connection")),
                 qPrintable(roomy));
        QVERIFY2(roomy.contains(QChar(0x2026)), qPrintable(roomy));

        const int narrow = full / 3;
        const QString tight = shortenedPanelText(text, metrics, narrow);
        QVERIFY(metrics.horizontalAdvance(tight) <= narrow);
        QVERIFY2(text.startsWith(tight.section(QChar(0x2026), 0, 0)), qPrintable(tight));
        QVERIFY2(text.endsWith(tight.section(QChar(0x2026), 1)), qPrintable(tight));
    }

    // The same rules in a font of fixed width whatever the machine has: every character ten
    // pixels wide, widths given in characters. Whatever the width, the result fits it, keeps
    // the text's start and end, and cuts no character in half.
    void statusTextShortensInFixedWidths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("shown");
        const QString waiting =
            QStringLiteral("Status: Waiting for rfc2217://127.0.0.1:1 to return");
        row("fits", waiting, 51, waiting);
        row("the address gives way", waiting, 45,
            QStringLiteral("Status: Waiting for rfc2217\u20260.0.1:1 to return"));
        row("then the whole text", waiting, 20, QStringLiteral("Status: Wa\u2026to return"));
        row("only the ellipsis", waiting, 1, QStringLiteral("\u2026"));
        row("nothing fits", waiting, 0, QString());
        row("a character outside the BMP stays whole", QStringLiteral("a\U0001F600bcd"), 4,
            QStringLiteral("a\u2026cd"));
    }
    void statusTextShortensInFixedWidths() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(QString, shown);
        constexpr int kCharWidth = 10;
        const TextWidth widthOf = [](const QString& part) {
            return static_cast<int>(part.size()) * kCharWidth;
        };
        const QString result = shortenedPanelText(text, widthOf, characters * kCharWidth);
        QCOMPARE(result, shown);
        QVERIFY(widthOf(result) <= characters * kCharWidth);
        for (int width = 0; width <= text.size() * kCharWidth; width += kCharWidth / 2) {
            const QString any = shortenedPanelText(text, widthOf, width);
            QVERIFY(widthOf(any) <= width);
            QVERIFY(any.isEmpty() || !any.back().isHighSurrogate());
            QVERIFY(any.isEmpty() || !any.front().isLowSurrogate());
            if (any.contains(QChar(0x2026))) {
                QVERIFY2(text.startsWith(any.section(QChar(0x2026), 0, 0)), qPrintable(any));
                QVERIFY2(text.endsWith(any.section(QChar(0x2026), -1)), qPrintable(any));
            }
        }
    }

    void aMillionIacsPassWithBoundedMemory() {
        // A million doubled IACs are a million 0xFF data bytes; a million IAC NOPs are nothing.
        QByteArray script = bytes({255, 253, 44});
        // Two million bytes of commands that must yield no data. The two million after them pair
        // up into one million data bytes, the size the read loop waits for.
        for (int i = 0; i < 1000000; ++i) {
            script.append(char(255));
            script.append(char(241));
        }
        script += QByteArray(2000000, char(255));
        ScriptedPeer peer(script);
        NetSerialDevice device;
        device.open(peer.url(), LineSettings{}, Handshaking::None, true, true);
        device.setReadNotification(true);
        QByteArray got;
        char buffer[1024];
        QElapsedTimer clock;
        clock.start();
        // The clock bounds the loop, so a device that loses bytes makes the size check fail
        // instead of hanging the test.
        while (got.size() < 1000000 && clock.elapsed() < kWaitMs * 2) {
            const qint64 count = device.read(buffer, sizeof buffer);
            QVERIFY(count >= 0);
            got.append(buffer, count);
            if (count == 0) {
                // Both ends of the connection live in this thread; without running the event loop
                // here, neither socket could move more data.
                QTest::qWait(1);
            }
        }
        QCOMPARE(got.size(), 1000000);
        QVERIFY(got.count(char(255)) == got.size());
        QVERIFY(device.stillThere());
    }

    void dtrRtsAndBreakReachTheServer() {
        ScriptedPeer peer(bytes({255, 253, 44}), sub({101, 0, 0, 0x4B, 0}) + sub({102, 8}) +
                                                     sub({103, 1}) + sub({104, 1}) + sub({105, 1}));
        UrlRig rig(peer.url());
        rig.serial.setPortOpen(true);
        // Written straight after opening, while the negotiation is still to come: the device has
        // to keep it until it can be sent. The 0xFF must reach the server doubled.
        rig.serial.setOutput(
            QByteArray("\xff"
                       "z",
                       2));
        QTRY_VERIFY_WITH_TIMEOUT(peer.heard.endsWith(bytes({255, 255, 'z'})), kWaitMs);
        // These follow the wait for 'z', so the opening is over and the tail of `heard` can be
        // compared with the four switches in order.
        rig.serial.setDTREnable(false);
        rig.serial.setRTSEnable(false);
        rig.serial.sendBreak(20);
        QTest::qWait(100);
        QTRY_VERIFY_WITH_TIMEOUT(
            peer.heard.endsWith(sub({5, 9}) + sub({5, 12}) + sub({5, 5}) + sub({5, 6})), kWaitMs);
        // The opening asked for the settings, the notifications and DTR and RTS on.
        QVERIFY(peer.heard.contains(sub({1, 0, 0, 0x4B, 0}) + sub({2, 8}) + sub({3, 1}) +
                                    sub({4, 1}) + sub({5, 1}) + sub({10, 0x1E}) + sub({11, 0xFF}) +
                                    sub({5, 8}) + sub({5, 11})));
        // Closing sends a purge as its last request, and that has to reach the server although the
        // port is already closed on this side.
        rig.serial.setPortOpen(false);
        QTRY_VERIFY_WITH_TIMEOUT(peer.heard.endsWith(sub({12, 3})), kWaitMs);
        QVERIFY(rig.events.isEmpty());
    }

    void slowConnectShowsProgressAndCloseCancelsIt() {
        // A peer that takes the connection but stays silent: still "connecting" after a while.
        ScriptedPeer peer;
        // 30 seconds keeps the handshake timeout well away, so that nothing but the close ends the
        // attempt.
        UrlRig rig(peer.url("rfc2217", "?timeout=30"));
        QStringList progress;
        QObject::connect(&rig.serial, &SerialComponent::deviceProgress,
                         [&](const QString& text) { progress.append(text); });
        rig.serial.setPortOpen(true);
        QVERIFY(rig.serial.PortOpen());
        QTRY_COMPARE_WITH_TIMEOUT(progress.size(), 1, kSlowConnectMs * 3);
        QCOMPARE(progress.first(),
                 QStringLiteral("Connecting to 127.0.0.1:%1…").arg(peer.server.serverPort()));
        rig.serial.setPortOpen(false);
        // Closing adds one empty text, which tells the listener to clear the message; no failure
        // event follows, since the user ended it.
        QCOMPARE(progress, (QStringList{progress.first(), QString()}));
        QTest::qWait(100);
        QVERIFY(rig.events.isEmpty());
    }

    // Refused after the port is open: one error event with the server's answer, the port stays.
    void aSpeedRefusedWhileOpenIsOneEvent() {
        const QByteArray agreed = sub({101, 0, 0, 0x4B, 0}) + sub({102, 8}) + sub({103, 1}) +
                                  sub({104, 1}) + sub({105, 1});
        ScriptedPeer peer(bytes({255, 253, 44}), agreed);
        UrlRig rig(peer.url());
        rig.serial.setPortOpen(true);
        rig.serial.setOutput(QByteArray("r"));
        // Seeing the "r" arrive marks the opening as finished, so the next settings request is a
        // change on a running port.
        QTRY_VERIFY_WITH_TIMEOUT(peer.heard.endsWith("r"), kWaitMs);
        rig.serial.setSettings(QStringLiteral("12345,n,8,1"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.heard.contains(sub({1, 0, 0, 0x30, 0x39})), kWaitMs);
        // The peer has used up its automatic answers, so the test sends them again by hand. They
        // still say 19200, which does not match 12345.
        peer.client->write(agreed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.events, QList<int>{comEventSettingRefused}, kWaitMs);
        QTest::qWait(50);
        QCOMPARE(rig.events, QList<int>{comEventSettingRefused});
        QCOMPARE(rig.texts, QStringList{QStringLiteral("The speed 12345 is not supported by %1 "
                                                       "(the server set 19200).")
                                            .arg(peer.url())});
        QVERIFY(rig.serial.PortOpen());
        QVERIFY(rig.serial.deviceFailure().isEmpty());
    }

    // The server's notifications reach the component as a local device's line changes and
    // errors do: one event each, and the lines read as the server said.
    void serverNotificationsBecomeEvents_data() {
        QTest::addColumn<QByteArray>("notification");
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<int>("linesHeld");  // CD 1, CTS 2, DSR 4
        const auto row = [](const char* name, const QByteArray& notification,
                            const QList<int>& events, int linesHeld) {
            QTest::newRow(name) << notification << events << linesHeld;
        };
        // Modem state: CD 0x80, RI 0x40, DSR 0x20, CTS 0x10 and their change bits below.
        row("carrier comes", sub({107, 0x88}), {comEvCD}, 1);
        // 0x33 is DSR 0x20 and CTS 0x10 with their change bits 0x02 and 0x01, hence two events and
        // 2 + 4 = 6 for the lines held.
        row("CTS and DSR come", sub({107, 0x33}), {comEvCTS, comEvDSR}, 6);
        // Just the ring's change bit, with no level set: the event comes from the change alone,
        // and no line reads as held.
        row("a ring", sub({107, 0x04}), {comEvRing}, 0);
        // Line state: break 0x10, framing 0x08, parity 0x04, overrun 0x02.
        row("framing error", sub({106, 0x08}), {comEventFrame}, 0);
        row("break, parity and overrun", sub({106, 0x16}),
            {comEventBreak, comEventRxParity, comEventOverrun}, 0);
    }
    void serverNotificationsBecomeEvents() {
        QFETCH(QByteArray, notification);
        QFETCH(QList<int>, events);
        QFETCH(int, linesHeld);
        const QByteArray agreed = sub({101, 0, 0, 0x25, 0x80}) + sub({102, 8}) + sub({103, 1}) +
                                  sub({104, 1}) + sub({105, 1});
        ScriptedPeer peer(bytes({255, 253, 44}), agreed);
        UrlRig rig(peer.url());
        rig.serial.setSettings(QStringLiteral("9600,n,8,1"));
        rig.serial.setPortOpen(true);
        rig.serial.setOutput(QByteArray("n"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.heard.endsWith("n"), kWaitMs);
        // Sent after the "n" has come through, so it meets an open port and not one still
        // negotiating.
        peer.client->write(notification);
        QTRY_COMPARE_WITH_TIMEOUT(rig.events.size(), events.size(), kWaitMs);
        QTest::qWait(100);
        // One notification can raise several events and their order is not part of the test, so
        // both lists are sorted before comparing.
        std::sort(rig.events.begin(), rig.events.end());
        std::sort(events.begin(), events.end());
        QCOMPARE(rig.events, events);
        QCOMPARE(rig.serial.CDHolding(), (linesHeld & 1) != 0);
        QCOMPARE(rig.serial.CTSHolding(), (linesHeld & 2) != 0);
        QCOMPARE(rig.serial.DSRHolding(), (linesHeld & 4) != 0);
        QVERIFY(rig.serial.PortOpen());
    }

    void xonRtsIsRefusedAtOnce() {
        ScriptedPeer peer;
        UrlRig rig(peer.url());
        rig.serial.setHandshaking(kHandshakeXonRts);
        // The failure comes out of the call itself. The peer sends nothing, so the refusal cannot
        // depend on an answer from the server.
        const QString text = failureText([&] { rig.serial.setPortOpen(true); });
        QVERIFY2(text.startsWith(QStringLiteral("The flow control Xon/RTS is not supported by")),
                 qPrintable(text));
        QVERIFY(!rig.serial.PortOpen());
    }
};

QTEST_MAIN(TestSerialNetProtocol)
#include "test_serial_net_protocol.moc"
