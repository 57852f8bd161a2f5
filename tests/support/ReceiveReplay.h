#pragma once
// Replays the receive path beside the real one: for every receive event of a component whose
// device is a RecordingSerialDevice, it claims the chunk the window's handler just took from
// Input and runs AppendReceivedText over it on a plain text box. What the window shows and what
// its log file holds can then be compared with what they must be, byte for byte: the screen
// over the same chunks (its trims fall where the chunks end), the log over the whole stream at
// once, since the log must not depend on how the bytes were split.
//
// Connect it after the window is built, so its slot runs after the window's own handler.

#include "receive/ReceivedText.h"
#include "serial/SerialComponent.h"
#include "support/FakeTerminalHost.h"
#include "support/RecordingSerialDevice.h"
#include "transfer/CaptureLog.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <utility>

namespace lumarc::test {

class ReceiveReplay {
  public:
    // onChunk, when given, sees each raw chunk (to check it against what the far end sent).
    ReceiveReplay(SerialComponent& serial, RecordingSerialDevice& device,
                  std::function<void(const QByteArray&)> onChunk = {})
        : serial_(serial), device_(device), onChunk_(std::move(onChunk)) {
        QObject::connect(&serial_, &SerialComponent::OnComm, &context_, [this] {
            if (serial_.CommEvent() == comEvReceive) {
                claim();
            }
        });
    }

    // The terminal text the window must show now.
    QString screen() { return host_.textBox().text(); }
    // What a log opened on an empty screen before the first chunk must hold, since the last take
    // (one byte per character): the whole stream filtered at once, where a backspace that finds
    // nothing shown takes nothing. That is what the log holds while no backspace reaches back
    // further than it can take back.
    QByteArray takeExpectedLog() { return takeLog(0); }
    // The same, less what a later backspace might still take back.
    QByteArray takeSettledLog() { return takeLog(2 * kLogTakeBackLimit); }
    int chunks() const { return chunks_; }

  private:
    QByteArray takeLog(qsizetype keep) {
        const qsizetype taken = std::max<qsizetype>(logText_.size() - keep, 0);
        QByteArray out = logText_.first(taken).toLatin1();
        logText_.remove(0, taken);
        return out;
    }

    void claim() {
        const QByteArray chunk =
            device_.takeUnclaimed(serial_.InBufferCount() + serial_.readAheadCount());
        ++chunks_;
        const FilteredChunk filtered = filterReceivedChunk(QString::fromLatin1(chunk), logState_);
        logText_.chop(lastShown(logText_, filtered.erased).length);
        logText_ += filtered.text;
        if (onChunk_) {
            onChunk_(chunk);
        }
        AppendReceivedText(host_.textBox(), QString::fromLatin1(chunk), host_, state_);
    }

    SerialComponent& serial_;
    RecordingSerialDevice& device_;
    std::function<void(const QByteArray&)> onChunk_;
    FakeTerminalHost host_;
    ReceivedTextState state_;
    QObject context_;
    int chunks_ = 0;
    // The log as the whole stream makes it.
    ReceivedTextState logState_;
    QString logText_;
};

}  // namespace lumarc::test
