/*
 * Runs end-to-end transfers between Lumarc's protocol commands and an lrzsz program, driven by Qt
 * Test data tables. The _data slots build rows from the directions, protocols and flags given to
 * the constructor, and the test slots fetch one row per run. A test writes its source files on the
 * sending side, starts the far program that farCommand() picks, then starts Lumarc's transfer and
 * waits for both ends before it reads what arrived. A fresh ProtocolLine per row keeps folders,
 * pty and outcomes apart.
 */
#include "support/ProtocolCases.h"

#include "support/TestSettings.h"

#include <QFileInfo>
#include <QTest>

// addColumn and QFETCH need these types in the meta-type system, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(lumarc::Protocol)
Q_DECLARE_METATYPE(lumarc::Direction)

namespace lumarc::test {

namespace {

constexpr int kTransferMs = 40000;
constexpr int kFarEndMs = 10000;
constexpr int kLargeSize = 1024 * 1024;
// XMODEM carries no file name, so the receiving side must be told one: farCommand() gives this to
// rx, and fileArrivesExact() gives it to Lumarc and looks for the arrived file under it.
const QString kXmodemName = QStringLiteral("x");

QString directionName(Direction direction) {
    return direction == Direction::Send ? QStringLiteral("send") : QStringLiteral("receive");
}

}  // namespace

// The direction is Lumarc's, so the far end does the opposite: for Send it receives, and files
// goes unused. The first element is the program and the rest are its arguments; callers split them
// with takeFirst(), which needs a non-empty list.
QStringList farCommand(Direction lumarcDoes, Protocol protocol, const QStringList& files) {
    const QString verbose = QStringLiteral("-vv");
    if (lumarcDoes == Direction::Send) {
        switch (protocol) {
            case Protocol::XmodemChecksum:
                return {QStringLiteral("rx"), verbose, kXmodemName};
            case Protocol::XmodemCrc:
            case Protocol::Xmodem1K:
                // -c asks for CRC-16 instead of the checksum. One command serves both block sizes,
                // since the sender marks a block as 128 or 1024 bytes.
                return {QStringLiteral("rx"), verbose, QStringLiteral("-c"), kXmodemName};
            case Protocol::Ymodem:
            case Protocol::YmodemBatch:
                return {QStringLiteral("rb"), verbose};
            case Protocol::Zmodem:
                return {QStringLiteral("rz"), verbose};
        }
    }
    switch (protocol) {
        case Protocol::XmodemChecksum:
        case Protocol::XmodemCrc:
            return QStringList{QStringLiteral("sx"), verbose} + files;
        case Protocol::Xmodem1K:
            // -k selects 1024-byte blocks; without it the far command would be the same as for
            // XmodemCrc.
            return QStringList{QStringLiteral("sx"), verbose, QStringLiteral("-k")} + files;
        case Protocol::Ymodem:
        case Protocol::YmodemBatch:
            return QStringList{QStringLiteral("sb"), verbose, QStringLiteral("-k")} + files;
        case Protocol::Zmodem:
            return QStringList{QStringLiteral("sz"), verbose} + files;
    }
    return {};
}

ProtocolCases::ProtocolCases(QList<Protocol> protocols, QList<Direction> directions, bool large,
                             bool batch)
    : protocols_(std::move(protocols)),
      directions_(std::move(directions)),
      large_(large),
      batch_(batch) {}

void ProtocolCases::initTestCase() {
    QVERIFY(settingsDir_.isValid());
    useTemporarySettings(settingsDir_);
}

void ProtocolCases::fileArrivesExact_data() {
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("size");
    const auto row = [](Direction direction, Protocol protocol, int size) {
        QTest::addRow("%s %s %d", qPrintable(directionName(direction)),
                      qPrintable(protocolName(protocol)), size)
            << direction << protocol << size;
    };
    for (const Direction direction : directions_) {
        for (const Protocol protocol : protocols_) {
            // Sizes at and around the block edges. An XMODEM receiver keeps 127 bytes as 128,
            // leaves 128 as it is, and turns 1025 into (1025 + 127) / 128 * 128 = 1152.
            for (const int size : {0, 1, 127, 128, 1024, 1025}) {
                row(direction, protocol, size);
            }
            if (large_) {
                row(direction, protocol, kLargeSize);
            }
        }
    }
}

void ProtocolCases::fileArrivesExact() {
    QFETCH(Direction, direction);
    QFETCH(Protocol, protocol);
    QFETCH(int, size);
    ProtocolLine line;
    QVERIFY2(line.ready(), qPrintable(line.failure()));
    line.host.logIsOpen = true;
    const QByteArray data = randomBytes(size);
    const bool sending = direction == Direction::Send;
    const QString name = QStringLiteral("f.bin");
    const QString source = sending ? line.nearFile(name, data) : line.farFile(name, data);
    QStringList far = farCommand(direction, protocol, {source});
    const QString program = far.takeFirst();
    // The program runs in the far folder, so a receiver that is given a bare name or none puts its
    // file where farPath() finds it.
    LrzszFarEnd farEnd(line.pty, program, far, line.far.path());
    QVERIFY(farEnd.started());

    line.commands->startTransfer(
        sending ? sendRequest(protocol, {source})
                : receiveRequest(protocol, line.near.path(), ExistingFile::Skip, kXmodemName));
    // waitTransfer() returns true at once when nothing is running, so a transfer that never began
    // would pass the next wait without this check.
    QVERIFY(line.commands->running());
    QVERIFY2(line.waitTransfer(kTransferMs), qPrintable(farEnd.errors()));
    // Lumarc being done does not mean the far program is: its exit code and the file it wrote are
    // looked at only after it has ended.
    QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
    QVERIFY2(farEnd.exitCode() == 0, qPrintable(farEnd.errors()));
    // The count comes before the index below, which needs an element; it also catches a second
    // finished signal.
    QCOMPARE(line.outcomes.size(), 1);
    QVERIFY2(line.outcomes[0].kind == TransferOutcome::Done, qPrintable(line.outcomes[0].message));

    const bool xmodem = !carriesFileNames(protocol);
    const QString arrivedName = xmodem ? kXmodemName : name;
    const QByteArray arrived =
        fileContents(sending ? line.farPath(arrivedName) : line.nearPath(arrivedName));
    const QByteArray expected = xmodem ? xmodemKept(data) : data;
    // The sizes are compared first so that a short or long file fails with both numbers; the
    // contents go through QVERIFY, which does not print the bytes.
    QCOMPARE(arrived.size(), expected.size());
    QVERIFY(arrived == expected);
    // The protocol's bytes never reached the received-text path or the log.
    QCOMPARE(line.host.textBox().text(), QString());
    QCOMPARE(line.host.logged, QString());
    QVERIFY(line.host.scripted.done());
}

void ProtocolCases::batchOfThreeArrives_data() {
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Protocol>("protocol");
    if (!batch_) {
        // A skip in the data function skips the test function too, so it never fetches from an
        // empty table.
        QSKIP("this program runs no batch");
    }
    for (const Direction direction : directions_) {
        // Just the protocols that carry several files in one transfer; protocols_ is not
        // consulted, so batch_ alone decides whether these rows exist.
        for (const Protocol protocol : {Protocol::YmodemBatch, Protocol::Zmodem}) {
            QTest::addRow("%s %s", qPrintable(directionName(direction)),
                          qPrintable(protocolName(protocol)))
                << direction << protocol;
        }
    }
}

void ProtocolCases::batchOfThreeArrives() {
    QFETCH(Direction, direction);
    QFETCH(Protocol, protocol);
    ProtocolLine line;
    QVERIFY2(line.ready(), qPrintable(line.failure()));
    const bool sending = direction == Direction::Send;
    const QStringList names = {QStringLiteral("one"), QStringLiteral("two.bin"),
                               QStringLiteral("three")};
    // Gives 5, 1005 and 2005 bytes for i = 0, 1 and 2. The generator is seeded from i and the
    // size, so calling this again for the comparison yields the same bytes.
    const auto contents = [](int i) { return randomBytes(1000 * i + 5, quint32(i)); };
    QStringList files;
    for (int i = 0; i < names.size(); ++i) {
        files << (sending ? line.nearFile(names[i], contents(i))
                          : line.farFile(names[i], contents(i)));
    }
    QStringList far = farCommand(direction, protocol, files);
    const QString program = far.takeFirst();
    LrzszFarEnd farEnd(line.pty, program, far, line.far.path());
    line.commands->startTransfer(sending ? sendRequest(protocol, files)
                                         : receiveRequest(protocol, line.near.path()));
    QVERIFY(line.waitTransfer(kTransferMs));
    QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
    QCOMPARE(line.outcomes.value(0).kind, TransferOutcome::Done);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(fileContents(sending ? line.farPath(names[i]) : line.nearPath(names[i])),
                 contents(i));
    }
}

}  // namespace lumarc::test
