// The OnComm handler over a real component with a fake device: receive, line events, errors,
// and the error prompt's OK and Cancel.
#include "common/Prompts.h"
#include "receive/CommEventHandler.h"
#include "serial/SerialComponent.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/LoggingHost.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "transfer/CaptureLog.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace lumarc;
using lumarc::test::row;

class TestReceiveEvents : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir settingsDir_;
    test::FakeSerialDevice* device_ = nullptr;
    std::unique_ptr<SerialComponent> serial_;
    std::unique_ptr<test::FakeTerminalHost> host_;
    std::unique_ptr<CommEventHandler> handler_;

    static inline const QString kBefore = QStringLiteral("Status: earlier");

  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    void init() {
        auto device = std::make_unique<test::FakeSerialDevice>();
        device_ = device.get();
        serial_ = std::make_unique<SerialComponent>(
            std::move(device), [](int) { return QStringLiteral("/dev/fake0"); });
        host_ = std::make_unique<test::FakeTerminalHost>();
        handler_ = std::make_unique<CommEventHandler>(*host_, *serial_);
        connect(serial_.get(), &SerialComponent::OnComm, handler_.get(), &CommEventHandler::OnComm);
        serial_->setPortOpen(true);
        host_->setPanelText(kPanelStatus, kBefore);
    }
    void cleanup() {
        QVERIFY(host_->scripted.done());
        handler_.reset();
        serial_.reset();
        host_.reset();
    }

    void lineEventShowsTextAndAsksForReset_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        row("3", 3, "Change in CTS Detected");
        row("4", 4, "Change in DSR Detected");
        row("5", 5, "Change in CD Detected");
        row("6", 6, "The Phone is Ringing");
        row("7", 7, "End of File Detected");
    }
    void lineEventShowsTextAndAsksForReset() {
        QFETCH(int, code);
        QFETCH(QString, text);
        handler_->handleEvent(code);
        QCOMPARE(host_->panelText(kPanelStatus), "Status: " + text);
        QCOMPARE(host_->statusResets, 1);
        QCOMPARE(host_->scripted.beeps(), 0);
        QVERIFY(host_->scripted.shown().isEmpty());
    }

    void errorBeepsAndPromptsAndOkKeepsPortOpen_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        row("1001", 1001, "Break Received");
        row("1002", 1002, "CTS Timeout");
        row("1003", 1003, "DSR Timeout");
        row("1004", 1004, "Framing Error");
        row("1005 names nothing", 1005, "Unknown error or event");
        row("1006", 1006, "Overrun Error");
        row("1007", 1007, "Carrier Detect Timeout");
        row("1008", 1008, "Receive Buffer Overflow");
        row("1009", 1009, "Parity Error");
        row("1010", 1010, "Transmit Buffer Full");
        row("1011", 1011, "Error retrieving DCB");
        row("0 names nothing", 0, "Unknown error or event");
        row("8 names nothing", 8, "Unknown error or event");
    }
    void errorBeepsAndPromptsAndOkKeepsPortOpen() {
        QFETCH(int, code);
        QFETCH(QString, text);
        host_->scripted.expectMsgBox(text, kAnswerOk, kMbOkCancel, [&] {
            // The panel is written and the beep sounds before the prompt.
            QCOMPARE(host_->panelText(kPanelStatus), "Status: " + text);
            QCOMPARE(host_->scripted.beeps(), 1);
            QCOMPARE(host_->statusResets, 0);
        });
        handler_->handleEvent(code);
        QCOMPARE(host_->scripted.shown().front().title,
                 QStringLiteral("Click Cancel to quit, OK to ignore."));
        QVERIFY(serial_->PortOpen());
        QCOMPARE(host_->panelText(kPanelStatus), "Status: " + text);
        QCOMPARE(host_->statusResets, 1);
        QCOMPARE(host_->syncRuns, 0);
    }

    void cancelClosesPortAndShowsItClosed() {
        bool closedWhenShown = false;
        host_->onSync = [&] { closedWhenShown = !serial_->PortOpen(); };
        host_->scripted.expectMsgBox(QStringLiteral("Framing Error"), kAnswerCancel);
        handler_->handleEvent(comEventFrame);
        QVERIFY(!serial_->PortOpen());
        QCOMPARE(host_->syncRuns, 1);
        QVERIFY(closedWhenShown);
        QCOMPARE(host_->statusResets, 1);
    }

    void sendAndReceiveLeaveStatusAlone_data() {
        QTest::addColumn<int>("code");
        row("send", comEvSend);
        row("receive with nothing waiting", comEvReceive);
    }
    void sendAndReceiveLeaveStatusAlone() {
        QFETCH(int, code);
        host_->textBox().setText(QStringLiteral("AB"));
        handler_->handleEvent(code);
        QCOMPARE(host_->textBox().text(), QStringLiteral("AB"));
        QCOMPARE(host_->panelText(kPanelStatus), kBefore);
        QCOMPARE(host_->statusResets, 0);
        QCOMPARE(host_->scripted.beeps(), 0);
    }

    // Through the component's own signal: bytes become characters one per byte, then a line
    // change and an error arrive as their events; an ignored error leaves nothing behind.
    void deviceEventsReachTheHandler() {
        host_->logIsOpen = true;
        device_->feed(QByteArray("A\x80\xff\r\n", 5));
        const QString expected = QString::fromLatin1("A\x80\xff\r\n");
        QTRY_COMPARE(host_->textBox().text(), expected);
        QCOMPARE(host_->logged, expected);
        QCOMPARE(host_->panelText(kPanelStatus), kBefore);

        device_->setCTS(true);
        QTRY_COMPARE(host_->panelText(kPanelStatus),
                     QStringLiteral("Status: Change in CTS Detected"));

        host_->scripted.expectMsgBox(QStringLiteral("Break Received"), kAnswerOk);
        device_->injectError(test::FakeError::Break);
        QTRY_COMPARE(host_->scripted.pending(), 0);
        QTRY_COMPARE(host_->panelText(kPanelStatus), QStringLiteral("Status: Break Received"));

        device_->feed("B");
        QTRY_COMPARE(host_->textBox().text(), expected + "B");
        QCOMPARE(host_->scripted.beeps(), 1);
        QCOMPARE(host_->scripted.shown().size(), 1);
    }

    // One error prompt at a time: the line poll runs inside the open prompt, and the errors it
    // finds there only update the Status panel, with at most one beep a second. Once the
    // prompt is closed, the next error prompts again.
    void errorsWhilePromptIsOpenOnlyUpdateStatus() {
        constexpr int kErrorsWhileOpen = 50;
        constexpr int kBeepIntervalMs = 1000;
        const test::FakeError errors[] = {test::FakeError::Framing, test::FakeError::Overrun,
                                          test::FakeError::Parity};
        host_->scripted.expectMsgBox(QStringLiteral("Framing Error"), kAnswerOk, kMbOkCancel, [&] {
            for (int i = 0; i < kErrorsWhileOpen; ++i) {
                device_->injectError(errors[(i + 1) % 3]);
                QTest::qWait(1);
            }
            const QString last[] = {QStringLiteral("Overrun Error"), QStringLiteral("Parity Error"),
                                    QStringLiteral("Framing Error")};
            QTRY_COMPARE(host_->panelText(kPanelStatus),
                         kStatusPrefix + last[(kErrorsWhileOpen - 1) % 3]);
            QCOMPARE(host_->scripted.messageBoxesShown(), 1);
            QCOMPARE(host_->scripted.beeps(), 1);
            QTest::qWait(kBeepIntervalMs);
            handler_->handleEvent(comEventRxParity);
            QCOMPARE(host_->panelText(kPanelStatus), QStringLiteral("Status: Parity Error"));
            QCOMPARE(host_->scripted.beeps(), 2);
            handler_->handleEvent(comEventOverrun);
            QCOMPARE(host_->scripted.beeps(), 2);
        });
        device_->injectError(test::FakeError::Framing);
        QTRY_COMPARE(host_->scripted.pending(), 0);
        QCOMPARE(host_->scripted.messageBoxesShown(), 1);
        QVERIFY(serial_->PortOpen());

        host_->scripted.expectMsgBox(QStringLiteral("Break Received"), kAnswerOk);
        handler_->handleEvent(comEventBreak);
        QCOMPARE(host_->scripted.messageBoxesShown(), 2);
    }

    // The device goes away while an error prompt is open: the window shows the port closed at
    // once, without a second prompt.
    void deviceGoneWhilePromptIsOpenShowsPortClosed() {
        host_->scripted.expectMsgBox(QStringLiteral("Framing Error"), kAnswerOk, kMbOkCancel, [&] {
            device_->vanish();
            QTRY_COMPARE(host_->syncRuns, 1);
            QVERIFY(!serial_->PortOpen());
        });
        handler_->handleEvent(comEventFrame);
        QCOMPARE(host_->scripted.messageBoxesShown(), 1);
    }

    // While the log's Retry/Cancel question is open, received data is not taken in: the
    // component's buffer fills and it stops reading, so the rest waits at the device (in the
    // kernel) and nothing piles up in memory. After the answer everything is shown, in order.
    void receivedDataWaitsWhileTheLogAsks() {
        constexpr int kChunk = 4096;
        constexpr int kChunks = 64;
        test::LoggingHost logging;
        FileDialog dialog;
        CaptureLog log(logging, logging.scripted, dialog);
        logging.log = &log;
        CommEventHandler handler(logging, *serial_);
        disconnect(serial_.get(), &SerialComponent::OnComm, handler_.get(),
                   &CommEventHandler::OnComm);
        connect(serial_.get(), &SerialComponent::OnComm, &handler, &CommEventHandler::OnComm);
        log.openLogAt(QStringLiteral("/dev/full"));
        QVERIFY(log.isOpen());

        QByteArray sent("first\r\n");
        logging.scripted.expectMsgBox(
            QStringLiteral("Cannot write to the log file /dev/full: ") +
                QString::fromLocal8Bit(std::strerror(ENOSPC)),
            kAnswerCancel, kMbRetryCancel | kMbCritical, [&] {
                for (int i = 0; i < kChunks; ++i) {
                    const QByteArray chunk(kChunk, char('a' + i % 26));
                    device_->feed(chunk);
                    sent += chunk;
                    QTest::qWait(1);
                }
                QTest::qWait(50);
                QVERIFY(serial_->InBufferCount() <= kReceiveBufferSize);
                QVERIFY(device_->unreadCount() >=
                        kChunk * kChunks - kReceiveBufferSize - kReadAheadSize);
                QCOMPARE(logging.textBox().text(), QStringLiteral("first\r\n"));
            });
        device_->feed("first\r\n");
        QTRY_COMPARE(logging.scripted.pending(), 0);
        QTRY_COMPARE(device_->unreadCount(), 0);
        QTRY_COMPARE(serial_->InBufferCount(), 0);
        // The terminal area keeps the end of what came (it trims its front), in order; the
        // read-ahead below the component may still hold the last bytes for a moment.
        QTRY_VERIFY(sent.endsWith(logging.textBox().text().toLatin1()));
        QVERIFY(!log.isOpen());
        QCOMPARE(logging.scripted.messageBoxesShown(), 1);
    }

    // A device that goes away has closed the port whatever the answer; the window follows.
    void vanishedDeviceShowsPortClosed() {
        host_->scripted.expectMsgBox(deviceGoneText(serial_->devicePath()), kAnswerOk);
        device_->vanish();
        QTRY_COMPARE(host_->syncRuns, 1);
        QVERIFY(!serial_->PortOpen());
    }
};

QTEST_GUILESS_MAIN(TestReceiveEvents)
#include "test_receive_events.moc"
