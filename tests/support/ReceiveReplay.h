#pragma once
// Replays the receive path beside the real one: for every receive event of a component whose
// device is a RecordingSerialDevice, it claims the chunk the window's handler just took from
// Input and runs AppendReceivedText over it on a plain text box with a recording log. What the
// window shows and what its log file holds can then be compared with what they must be, byte
// for byte, however the bytes happened to be split into chunks.
//
// Connect it after the window is built, so its slot runs after the window's own handler.

#include "receive/ReceivedText.h"
#include "serial/SerialComponent.h"
#include "support/FakeTerminalHost.h"
#include "support/RecordingSerialDevice.h"

#include <QObject>

#include <functional>
#include <utility>

namespace lumarc::test {

class ReceiveReplay {
  public:
    // onChunk, when given, sees each raw chunk (to check it against what the far end sent).
    ReceiveReplay(SerialComponent& serial, RecordingSerialDevice& device,
                  std::function<void(const QByteArray&)> onChunk = {})
        : serial_(serial), device_(device), onChunk_(std::move(onChunk)) {
        host_.logIsOpen = true;
        QObject::connect(&serial_, &SerialComponent::OnComm, &context_, [this] {
            if (serial_.CommEvent() == comEvReceive) {
                claim();
            }
        });
    }

    // The terminal text the window must show now.
    QString screen() { return host_.textBox().text(); }
    // What the log must hold, since the last take (one byte per character).
    QByteArray takeExpectedLog() { return std::exchange(host_.logged, {}).toLatin1(); }
    int chunks() const { return chunks_; }

  private:
    void claim() {
        const QByteArray chunk = device_.takeUnclaimed(serial_.InBufferCount());
        ++chunks_;
        if (onChunk_) {
            onChunk_(chunk);
        }
        AppendReceivedText(host_.textBox(), QString::fromLatin1(chunk), host_);
    }

    SerialComponent& serial_;
    RecordingSerialDevice& device_;
    std::function<void(const QByteArray&)> onChunk_;
    FakeTerminalHost host_;
    QObject context_;
    int chunks_ = 0;
};

}  // namespace lumarc::test
