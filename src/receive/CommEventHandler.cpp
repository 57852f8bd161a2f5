#include "receive/CommEventHandler.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "receive/ReceivedText.h"
#include "serial/SerialComponent.h"
#include "serial/SerialFailures.h"

#include <QByteArray>
#include <QScopedValueRollback>

namespace lumarc {
namespace {

constexpr qint64 kBeepIntervalMs = 1000;

}  // namespace

QString deviceGoneText(const QString& devicePath) {
    return QStringLiteral(
               "The device %1 has gone away (unplugged, or closed at the far end), so "
               "the port is closed. Everything received before is kept. Connect it "
               "again, then open the port.")
        .arg(devicePath.isEmpty() ? QStringLiteral("of the port") : devicePath);
}

CommEventTexts commEventTexts(int code, const QString& devicePath) {
    switch (code) {
        case comEventDeviceGone:
            return {{}, deviceGoneText(devicePath)};
        case comEvSend:
        case comEvReceive:
            return {};
        case comEvCTS:
            return {QStringLiteral("Change in CTS Detected"), {}};
        case comEvDSR:
            return {QStringLiteral("Change in DSR Detected"), {}};
        case comEvCD:
            return {QStringLiteral("Change in CD Detected"), {}};
        case comEvRing:
            return {QStringLiteral("The Phone is Ringing"), {}};
        case comEvEOF:
            return {QStringLiteral("End of File Detected"), {}};
        case comEventBreak:
            return {{}, QStringLiteral("Break Received")};
        case comEventCTSTO:
            return {{}, QStringLiteral("CTS Timeout")};
        case comEventDSRTO:
            return {{}, QStringLiteral("DSR Timeout")};
        case comEventFrame:
            return {{}, QStringLiteral("Framing Error")};
        case comEventOverrun:
            return {{}, QStringLiteral("Overrun Error")};
        case comEventCDTO:
            return {{}, QStringLiteral("Carrier Detect Timeout")};
        case comEventRxOver:
            return {{}, QStringLiteral("Receive Buffer Overflow")};
        case comEventRxParity:
            return {{}, QStringLiteral("Parity Error")};
        case comEventTxFull:
            return {{}, QStringLiteral("Transmit Buffer Full")};
        case comEventDCB:
            return {{}, QStringLiteral("Error retrieving DCB")};
        default:
            return {{}, QStringLiteral("Unknown error or event")};
    }
}

CommEventHandler::CommEventHandler(TerminalHost& host, SerialComponent& serial, QObject* parent)
    : QObject(parent), host_(host), serial_(serial) {
    connect(&serial_, &SerialComponent::receiveRunEnded, this, &CommEventHandler::receiveRunEnded);
}

void CommEventHandler::OnComm() {
    handleEvent(serial_.CommEvent());
}

void CommEventHandler::handleEvent(int code) {
    if (eventTap_ && eventTap_(code)) {
        return;
    }
    // The hot path: a receive event gives no text, so none is looked up.
    if (code == comEvReceive) {
        receive();
        return;
    }
    // A device that refused a setting after it was made says so in its own words.
    if (code == comEventSettingRefused && !serial_.deviceFailure().isEmpty()) {
        showError(serial_.deviceFailure());
        return;
    }
    if (code == comEventDeviceGone) {
        deviceGone();
        return;
    }
    const CommEventTexts texts = commEventTexts(code, serial_.devicePath());
    if (!texts.eventMessage.isEmpty()) {
        host_.setPanelText(kPanelStatus, kStatusPrefix + texts.eventMessage);
        host_.enableStatusReset();
    } else if (!texts.errorMessage.isEmpty()) {
        showError(texts.errorMessage);
    }
}

void CommEventHandler::receive() {
    if (receiving_) {
        receiveHeldBack_ = true;
        return;
    }
    const QScopedValueRollback guard(receiving_, true);
    do {
        receiveHeldBack_ = false;
        // A failure here must not escape into the event loop; it is shown like any current
        // error.
        FailureTrap trap;
        QByteArray received;
        if (!trap.attempt([&] { received = serial_.Input(); })) {
            // The prompt's event loop may show more: what the log gathered is written first.
            host_.flushLog();
            trap.report(host_.prompts());
            break;
        }
        // Within a run of events the log gathers the chunks; the run's end writes them.
        if (serial_.inReceiveRun()) {
            host_.holdLog();
        }
        // The one ordered path of received bytes: a running transfer's tap took them above;
        // then the watchers, the raw sinks (the views, the raw log), and the received-text
        // filter with the Text view and the as-shown log.
        for (const auto& watcher : watchers_) {
            watcher.second(received);
        }
        host_.bytesReceived(received);
        // One character per byte: ISO-8859-1 maps every byte to the character with its code,
        // and the log turns the characters back into the same bytes.
        AppendReceivedText(host_.terminalArea(), QString::fromLatin1(received), host_,
                           receivedText_);
        // What waited meanwhile is taken in as its events would have taken it.
    } while (receiveHeldBack_ && serial_.RThreshold() > 0 &&
             serial_.InBufferCount() >= serial_.RThreshold());
    if (!serial_.inReceiveRun()) {
        host_.flushLog();
    }
}

int CommEventHandler::addReceivedWatch(ReceivedWatch watch) {
    watchers_.emplace_back(++lastWatcher_, std::move(watch));
    return lastWatcher_;
}

void CommEventHandler::removeReceivedWatch(int number) {
    std::erase_if(watchers_, [number](const auto& watcher) { return watcher.first == number; });
}

void CommEventHandler::receiveRunEnded() {
    // A run that ended inside a receive still under way (its prompt's event loop) had its
    // events held back; that receive, or its own run's end, writes the log.
    if (receiving_) {
        return;
    }
    {
        // While the log's Retry/Cancel question is open, received data waits as during a
        // receive.
        const QScopedValueRollback guard(receiving_, true);
        receiveHeldBack_ = false;
        host_.flushLog();
    }
    if (receiveHeldBack_ && serial_.RThreshold() > 0 &&
        serial_.InBufferCount() >= serial_.RThreshold()) {
        receive();
    }
}

void CommEventHandler::deviceGone() {
    if (deviceGoneHandler_ && deviceGoneHandler_()) {
        return;
    }
    // The window shows the closed port before the message explains why.
    host_.syncPortIndicators();
    if (serial_.deviceNeverConnected()) {
        // Nothing went away: the open did not succeed, and is told as a refused open is.
        openFailed();
        return;
    }
    host_.setPanelText(kPanelStatus, kStatusPrefix + kDeviceGoneStatus);
    if (errorPromptOpen_) {
        // One prompt at a time: the panel tells it while the open one waits for its answer.
        return;
    }
    Prompts& prompts = host_.prompts();
    prompts.Beep();
    lastBeep_.start();
    errorPromptOpen_ = true;
    // A device that knows why it went away (a network port: refused, dropped) says so itself.
    const QString reason = serial_.deviceFailure();
    prompts.MsgBox(reason.isEmpty() ? deviceGoneText(serial_.devicePath()) : reason,
                   kMbOk | kMbExclamation, kDeviceGoneTitle);
    errorPromptOpen_ = false;
    host_.enableStatusReset();
}

void CommEventHandler::openFailed() {
    host_.setPanelText(kPanelStatus, kStatusPrefix);
    if (errorPromptOpen_) {
        host_.setPanelText(kPanelStatus, kStatusPrefix + serial_.deviceFailure());
        return;
    }
    errorPromptOpen_ = true;
    reportFailure(host_.prompts(), Failure(kDeviceFailure, serial_.deviceFailure()));
    errorPromptOpen_ = false;
}

void CommEventHandler::showError(const QString& errorMessage) {
    host_.setPanelText(kPanelStatus, kStatusPrefix + errorMessage);
    Prompts& prompts = host_.prompts();
    if (errorPromptOpen_) {
        if (lastBeep_.elapsed() >= kBeepIntervalMs) {
            prompts.Beep();
            lastBeep_.restart();
        }
        if (!serial_.PortOpen()) {
            host_.syncPortIndicators();
        }
        return;
    }
    prompts.Beep();
    lastBeep_.start();
    errorPromptOpen_ = true;
    const bool quit = prompts.MsgBox(errorMessage, kMbOkCancel, kErrorPromptTitle) == kAnswerCancel;
    errorPromptOpen_ = false;
    if (quit) {
        FailureTrap trap;
        trap.attemptOrReport(prompts, [this] { serial_.setPortOpen(false); });
    }
    // The window shows the port as it now is: closed by Cancel, or already closed because the
    // device went away, rather than still showing it open.
    if (quit || !serial_.PortOpen()) {
        host_.syncPortIndicators();
    }
    host_.enableStatusReset();
}

}  // namespace lumarc
