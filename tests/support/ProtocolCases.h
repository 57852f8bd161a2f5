#pragma once
// The end-to-end cases of protocol transfers, shared by several test programs that each run
// them for some protocols (lrzsz's own pauses make all of them together too long for one
// program). Lumarc sends to rx/rb/rz, or receives from sx/sb/sz, on the far end of a pty
// pair; each file arrives byte-exact (XMODEM: padded with SUB to a whole 128-byte block, as
// its receiver keeps it), and nothing of the protocol reaches the screen or the log.

#include "support/ProtocolLine.h"

#include <QList>
#include <QObject>

namespace lumarc::test {

class ProtocolCases : public QObject {
    Q_OBJECT
  public:
    // The protocols and directions this program runs; batch: also the batch of three.
    ProtocolCases(QList<Protocol> protocols, QList<Direction> directions, bool large, bool batch);

  private Q_SLOTS:
    void initTestCase();
    void fileArrivesExact_data();
    void fileArrivesExact();
    void batchOfThreeArrives_data();
    void batchOfThreeArrives();

  private:
    QList<Protocol> protocols_;
    QList<Direction> directions_;
    bool large_;
    bool batch_;
    QTemporaryDir settingsDir_;
};

// The far end's program and arguments that meet Lumarc's transfer; an XMODEM receiver on the
// far end is given the name "x".
QStringList farCommand(Direction lumarcDoes, Protocol protocol, const QStringList& files);

}  // namespace lumarc::test
