// The "&Serial" menu commands over a serial component with a fake device: the number prompts,
// the parity replacement prompt, the DTREnable toggle and the line-state displays.
#include "config/LineControlCommands.h"
#include "config/NumberReading.h"
#include "serial/SerialComponent.h"
#include "support/FailureText.h"
#include "support/FakeSerialDevice.h"
#include "support/FakeTerminalHost.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumarc;
using lumarc::test::failureText;
using lumarc::test::FakeSerialDevice;
using lumarc::test::FakeTerminalHost;
using lumarc::test::row;

namespace {

// One of the three number properties: its command, how to read and set it, and its prompt.
enum class NumberProperty { InputLen, RThreshold, SThreshold };

// Member pointers let one test body run, read and set whichever property a row names. The name
// serves twice: as the expected title of the prompt and as the name given to readPromptNumber when
// the overflow message is worked out.
struct NumberCommand {
    void (LineControlCommands::*run)();
    int (SerialComponent::*get)() const;
    void (SerialComponent::*set)(int);
    const char* name;
    const char* prompt;
};

// InputLen leaves the switch and reaches the return below it, so the function has a result on
// every path. A new enumerator without a case of its own would silently test InputLen.
NumberCommand commandFor(NumberProperty property) {
    switch (property) {
        case NumberProperty::RThreshold:
            return {&LineControlCommands::RThreshold, &SerialComponent::RThreshold,
                    &SerialComponent::setRThreshold, "RThreshold", "Enter New RThreshold:"};
        case NumberProperty::SThreshold:
            return {&LineControlCommands::SThreshold, &SerialComponent::SThreshold,
                    &SerialComponent::setSThreshold, "SThreshold", "Enter New SThreshold Value"};
        case NumberProperty::InputLen:
            break;
    }
    return {&LineControlCommands::InputLen, &SerialComponent::InputLen,
            &SerialComponent::setInputLen, "InputLen", "Enter New InputLen:"};
}

}  // namespace

// The addColumn and QFETCH calls need the enum as a meta type. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(NumberProperty)

class TestLineControl : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> settingsDir;
    // Borrowed: serial owns the fake, so this pointer is good only until serial is reset. init
    // points it at the next fake.
    FakeSerialDevice* device = nullptr;
    std::unique_ptr<SerialComponent> serial;
    std::unique_ptr<FakeTerminalHost> host;
    std::unique_ptr<LineControlCommands> commands;

  private Q_SLOTS:
    void init() {
        settingsDir = std::make_unique<QTemporaryDir>();
        test::useTemporarySettings(*settingsDir);
        auto fake = std::make_unique<FakeSerialDevice>();
        // The address is taken before the move, because fake is null afterwards.
        device = fake.get();
        serial = std::make_unique<SerialComponent>(
            std::move(fake), [](int port) { return QStringLiteral("/dev/fake%1").arg(port); });
        host = std::make_unique<FakeTerminalHost>();
        commands = std::make_unique<LineControlCommands>(*serial, *host);
    }
    void cleanup() {
        QVERIFY2(host->scripted.done(), "a prompt was missing or unexpected");
        // The commands were built on *serial and *host, so they go before either of them.
        commands.reset();
        serial.reset();
        host.reset();
        settingsDir.reset();
    }

    // Each row sets the property to before, expects defaultText in the prompt, types answer and
    // reads after back. A value of zero or more is offered with a blank where a minus would stand,
    // as " 9" for 9.
    void numberPrompts_data() {
        QTest::addColumn<NumberProperty>("property");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("after");
        const auto input = NumberProperty::InputLen;
        row("0 offered as blank 0", input, 0, " 0", "100", 100);
        // Text without a number counts as 0 and is written, so 7 becomes 0. That differs from the
        // empty answer of the cancel rows, which writes nothing.
        row("no leading number", input, 7, " 7", "abc", 0);
        // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where plain rounding up
        // would give 3 and 4.
        row("2.5 to even", input, 0, " 0", "2.5", 2);
        row("3.5 to even", input, 0, " 0", "3.5", 4);
        row("letters after", input, 0, " 0", "12ab", 12);
        // 1 * 16 + 15 = 31; the octal row below is 1 * 8 + 7 = 15.
        row("hexadecimal", input, 0, " 0", "&H1F", 31);
        row("octal", input, 0, " 0", "&O17", 15);
        // Starts from 9 and not 0, so a cancel wrongly read as the number 0 would show.
        row("cancel changes nothing", input, 9, " 9", "", 9);
        row("receive threshold", NumberProperty::RThreshold, 1, " 1", " 64", 64);
        row("send threshold", NumberProperty::SThreshold, 0, " 0", "256", 256);
        row("send threshold cancel", NumberProperty::SThreshold, 5, " 5", "", 5);
    }
    void numberPrompts() {
        QFETCH(NumberProperty, property);
        QFETCH(int, before);
        QFETCH(QString, defaultText);
        QFETCH(QString, answer);
        QFETCH(int, after);
        const NumberCommand command = commandFor(property);
        ((*serial).*command.set)(before);
        // The answer has to be scripted before the command runs, since the command asks for it
        // during the call.
        host->scripted.expectInputBox(QLatin1String(command.prompt), answer, defaultText);
        ((*commands).*command.run)();
        QCOMPARE(((*serial).*command.get)(), after);
        QCOMPARE(host->scripted.shown().front().title, QLatin1String(command.name));
    }

    void outOfRangeIsReportedAndChangesNothing_data() {
        QTest::addColumn<NumberProperty>("property");
        row("InputLen", NumberProperty::InputLen);
        row("RThreshold", NumberProperty::RThreshold);
        row("SThreshold", NumberProperty::SThreshold);
    }
    void outOfRangeIsReportedAndChangesNothing() {
        QFETCH(NumberProperty, property);
        const NumberCommand command = commandFor(property);
        const QString name = QLatin1String(command.name);
        // The starting value is read, not assumed, so the test holds whatever the component begins
        // with.
        const int before = ((*serial).*command.get)();
        host->scripted.expectInputBox(QLatin1String(command.prompt), QStringLiteral("40000"));
        // The expected text comes from readPromptNumber itself, given the same answer and name, so
        // a change of wording needs no change here. 40000 is above the 16-bit limit of 32767.
        host->scripted.expectMsgBox(failureText([&] { readPromptNumber("40000", name); }),
                                    kAnswerOk, kMbOk | kMbExclamation);
        ((*commands).*command.run)();
        QCOMPARE(((*serial).*command.get)(), before);
    }

    // -5 is read as -5 and written; whether it stands is the component's call.
    void negativeIsWrittenAndTheComponentDecides() {
        // A second component with its own fake finds out whether -5 is refused, leaving the one
        // under test untouched. An empty refusal means that it was accepted.
        SerialComponent probe(std::make_unique<FakeSerialDevice>());
        const QString refusal = failureText([&] { probe.setInputLen(-5); });
        // 3 differs from -5, so the last check can tell a write from a refusal.
        serial->setInputLen(3);
        host->scripted.expectInputBox(QStringLiteral("Enter New InputLen:"), QStringLiteral("-5"));
        if (!refusal.isEmpty()) {
            host->scripted.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        }
        commands->InputLen();
        QCOMPARE(serial->InputLen(), refusal.isEmpty() ? -5 : 3);
    }

    // Unlike the number prompts, an empty answer is written here and clears the character. Of a
    // longer answer the first character is kept.
    void parityReplace_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after");
        row("one character", "*", "*");
        row("first of several", "#xyz", "#");
        row("cancel empties it", "", "");
    }
    void parityReplace() {
        QFETCH(QString, answer);
        QFETCH(QString, after);
        // The present character is expected as the default text, so it is read before the command
        // can change it.
        host->scripted.expectInputBox(QStringLiteral("Enter Replace Character"), answer,
                                      serial->ParityReplace());
        commands->ParityReplace();
        QCOMPARE(serial->ParityReplace(), after);
        QCOMPARE(host->scripted.shown().front().title, QStringLiteral("ParityReplace"));
    }

    void refusedParityReplaceIsReported() {
        // The euro sign lies outside Latin-1, which makes it a candidate for refusal by a setter
        // that wants a one-byte character.
        const QString wide = QStringLiteral("\u20ac");
        const QString refusal = failureText([&] { serial->setParityReplace(wide); });
        if (refusal.isEmpty()) {
            // Skipping before anything is scripted leaves no prompt outstanding for the check in
            // cleanup.
            QSKIP("the component takes any character");
        }
        const QString before = serial->ParityReplace();
        host->scripted.expectInputBox(QStringLiteral("Enter Replace Character"), wide);
        host->scripted.expectMsgBox(refusal, kAnswerOk, kMbOk | kMbExclamation);
        commands->ParityReplace();
        QCOMPARE(serial->ParityReplace(), before);
    }

    void dtrToggleFollowsTheComponent() {
        // With the port open, a change of the setting also moves the device's line, which the
        // checks below read.
        serial->setPortOpen(true);
        const bool initial = serial->DTREnable();
        commands->DTREnable();
        QCOMPARE(serial->DTREnable(), !initial);
        QCOMPARE(host->dtrChecked(), !initial);
        QCOMPARE(device->dtr(), !initial);
        // The second toggle goes back to the start, which a command that set one fixed level would
        // fail.
        commands->DTREnable();
        QCOMPARE(serial->DTREnable(), initial);
        QCOMPARE(host->dtrChecked(), initial);
        QCOMPARE(device->dtr(), initial);
    }

    void lineStates_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("on");
        row("CD on", "CD", true);
        row("CD off", "CD", false);
        row("CTS on", "CTS", true);
        row("CTS off", "CTS", false);
        row("DSR on", "DSR", true);
        row("DSR off", "DSR", false);
    }
    void lineStates() {
        QFETCH(QString, line);
        QFETCH(bool, on);
        serial->setPortOpen(true);
        const QString state = on ? QStringLiteral("True") : QStringLiteral("False");
        // For CD switched on this expects "CDHolding = True".
        host->scripted.expectMsgBox(QStringLiteral("%1Holding = %2").arg(line, state), kAnswerOk,
                                    kMbOk);
        // The line is set before its command runs, because the box shows the state found at that
        // moment.
        if (line == QLatin1String("CD")) {
            device->setCD(on);
            commands->CDHolding();
        } else if (line == QLatin1String("CTS")) {
            device->setCTS(on);
            commands->CTSHolding();
        } else {
            device->setDSR(on);
            commands->DSRHolding();
        }
        // These displays carry no title, whereas the prompts are titled with their property's
        // name.
        QVERIFY(host->scripted.shown().front().title.isEmpty());
    }
};

// The Q_OBJECT class is declared in this source file, so its moc file is included below; without
// it the meta-object would be missing at link time.
QTEST_MAIN(TestLineControl)
#include "test_linecontrol.moc"
