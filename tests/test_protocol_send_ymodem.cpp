// Protocol transfers end to end over a pty pair with lrzsz on both ends: Lumarc's
// send side for Ymodem. The cases are in support/ProtocolCases; here also a receiver on a
// terminal of its own, as on a board's console.
#include "support/ProtocolCases.h"
#include "support/TestSettings.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

Q_DECLARE_METATYPE(lumarc::Protocol)

namespace lumarc::test {

class YmodemEndOfBatch : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }

    // rb on a terminal often loses its answer to the end-of-batch header as it exits (whether
    // the relay read it first is a matter of timing), and sb waits for it. The far end here
    // always loses it. The files are all there; the send ends as done, saying so.
    void receiverOnATerminal_data() {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("said");
        QTest::newRow("one file") << Protocol::Ymodem << 1 << QStringLiteral("f0.bin was sent");
        QTest::newRow("batch of two")
            << Protocol::YmodemBatch << 2 << QStringLiteral("2 files were sent");
    }
    void receiverOnATerminal() {
        QFETCH(Protocol, protocol);
        QFETCH(int, files);
        QFETCH(QString, said);
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            paths << line.nearFile(QStringLiteral("f%1.bin").arg(i), randomBytes(3000 + i));
        }
        QStringList far = farCommand(Direction::Send, protocol, paths);
        const QString program = far.takeFirst();
        // rb answers 'C' then ACK to each file's header and to its first block, and to the
        // empty header that closes the batch: that last ACK is dropped.
        const int lastAnswer = 2 * files + 1;
        int answers = 0;
        char last = 0;
        const auto loseLastAnswer = [&answers, &last, lastAnswer](const QByteArray& out) {
            QByteArray given;
            for (const char c : out) {
                const bool answer = c == kAck && last == 'C';
                if (!answer || ++answers != lastAnswer) {
                    given += c;
                }
                last = c;
            }
            return given;
        };
        LrzszFarEnd farEnd(line.pty, program, far, line.far.path(), loseLastAnswer,
                           LrzszFarEnd::Stdio::Terminal);
        QVERIFY(farEnd.started());
        line.commands->startTransfer(sendRequest(protocol, paths));
        QVERIFY2(line.waitTransfer(kTransferMs), qPrintable(farEnd.errors()));
        QCOMPARE(line.outcomes.size(), 1);
        QVERIFY2(line.outcomes[0].kind == TransferOutcome::Done,
                 qPrintable(line.outcomes[0].message));
        QVERIFY(line.outcomes[0].endUnconfirmed);
        for (int i = 0; i < files; ++i) {
            QCOMPARE(fileContents(line.farPath(QStringLiteral("f%1.bin").arg(i))),
                     randomBytes(3000 + i));
        }
        QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
        QCOMPARE(farEnd.exitCode(), 0);

        // The window stays with the news and Close, and Close only closes it.
        frmTransferProgress* window = line.commands->progressWindow();
        QVERIFY(window != nullptr && window->isVisible());
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblFile"))->text().contains(said));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblFile"))
                    ->text()
                    .contains(QStringLiteral("did not confirm the end of the batch")));
        const int total = files == 1 ? 3000 : 3000 + 3001;
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblBytes"))
                    ->text()
                    .startsWith(QStringLiteral("%1 bytes,").arg(groupedNumber(total))));
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isVisible());
        auto* close = window->findChild<QPushButton*>(QStringLiteral("cmdClose"));
        QVERIFY(close->isVisible());
        close->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(line.outcomes.size(), 1);
        QVERIFY(line.host.panelText(kPanelStatus).contains(QStringLiteral("Transfer complete")));
        // No error box: it was a success.
        QVERIFY(line.host.scripted.done());
    }

    // A receiver that gives up mid-file, saying lrzsz's words of success on the line, has not
    // received the file: the send fails, and the window does not say it was sent.
    void receiverCancellingMidFileFails() {
        ProtocolLine line;
        QVERIFY2(line.ready(), qPrintable(line.failure()));
        const QString path = line.nearFile(QStringLiteral("f.bin"), randomBytes(5000));
        QStringList far = farCommand(Direction::Send, Protocol::Ymodem, {path});
        const QString program = far.takeFirst();
        int acks = 0;
        const auto forge = [&acks](const QByteArray& out) {
            QByteArray given;
            for (const char c : out) {
                // The header's ACK and the first block's pass; then CAN with a success story.
                given += c == '\x06' && ++acks > 2 ? QByteArray(5, '\x18') +
                                                         "Bytes Sent: 5000/5000\r\nSending: \r\n"
                                                         "Transfer complete\r\n"
                                                   : QByteArray(1, c);
            }
            return given;
        };
        LrzszFarEnd farEnd(line.pty, program, far, line.far.path(), forge,
                           LrzszFarEnd::Stdio::Terminal);
        QVERIFY(farEnd.started());
        line.host.scripted.expectMsgBoxStarting(QStringLiteral("The YMODEM send failed"),
                                                kAnswerOk);
        line.commands->startTransfer(sendRequest(Protocol::Ymodem, {path}));
        QVERIFY(line.waitTransfer(kTransferMs));
        QCOMPARE(line.outcomes.size(), 1);
        QCOMPARE(line.outcomes[0].kind, TransferOutcome::Failed);
        QVERIFY(!line.outcomes[0].endUnconfirmed);
        QVERIFY(!line.commands->progressWindow()->isVisible());
        farEnd.kill();
    }

  private:
    static constexpr char kAck = 0x06;
    static constexpr int kTransferMs = 40000;
    static constexpr int kFarEndMs = 10000;
};

}  // namespace lumarc::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using lumarc::Direction;
    using lumarc::Protocol;
    lumarc::test::ProtocolCases cases({Protocol::Ymodem}, {Direction::Send}, true, false);
    lumarc::test::YmodemEndOfBatch endOfBatch;
    return QTest::qExec(&cases, argc, argv) | QTest::qExec(&endOfBatch, argc, argv);
}

#include "test_protocol_send_ymodem.moc"
