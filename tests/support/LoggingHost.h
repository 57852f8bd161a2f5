#pragma once
// The main window as far as the log goes: the receive path writes through a real capture log.

#include "support/FakeTerminalHost.h"
#include "transfer/CaptureLog.h"

namespace lumarc::test {

class LoggingHost : public FakeTerminalHost {
  public:
    CaptureLog* log = nullptr;
    bool logOpen() const override { return log->isOpen(); }
    void writeLog(const QString& chunk) override { log->write(chunk); }
    void holdLog() override { log->hold(); }
    void flushLog() override { log->flush(); }
};

}  // namespace lumarc::test
