/*
 * Carries out the commands that show or change the serial component's line settings. The commands
 * that ask for a value read the current one first, offer it in an input prompt and hand the answer
 * to the component's setter. The numeric ones share numberPrompt and the line-state ones share
 * stateDisplay, each given pointers to the component's methods. Component calls run inside a
 * FailureTrap, and failures are reported through the host's prompts.
 */
#include "config/LineControlCommands.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/TerminalHost.h"
#include "config/NumberReading.h"
#include "serial/SerialComponent.h"

namespace lumarc {
namespace {

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// The first character of an answer; a character outside the basic plane is kept whole.
QString firstCharacter(const QString& answer) {
    // An empty answer stays empty, which is how ParityReplace passes on a request to clear.
    if (answer.isEmpty()) {
        return QString();
    }
    // QString counts UTF-16 units, so a character stored as a surrogate pair needs two; "ab" gives
    // "a".
    return answer.left(answer[0].isHighSurrogate() ? 2 : 1);
}

}  // namespace

// Keeps references to both objects without owning them, so they must outlive this one.
LineControlCommands::LineControlCommands(SerialComponent& serial, TerminalHost& host)
    : serial_(serial), host_(host) {}

void LineControlCommands::InputLen() {
    numberPrompt(&SerialComponent::InputLen, &SerialComponent::setInputLen,
                 QStringLiteral("InputLen"), QStringLiteral("Enter New InputLen:"));
}

void LineControlCommands::RThreshold() {
    numberPrompt(&SerialComponent::RThreshold, &SerialComponent::setRThreshold,
                 QStringLiteral("RThreshold"), QStringLiteral("Enter New RThreshold:"));
}

void LineControlCommands::SThreshold() {
    numberPrompt(&SerialComponent::SThreshold, &SerialComponent::setSThreshold,
                 QStringLiteral("SThreshold"), QStringLiteral("Enter New SThreshold Value"));
}

// The name serves as the prompt's title and also goes to the two number-reading helpers. The
// getter and setter are member pointers, called on serial_, so another numeric setting needs just
// one more call like those above.
void LineControlCommands::numberPrompt(Getter get, Setter set, const QString& name,
                                       const QString& prompt) {
    FailureTrap trap;
    QString defaultText;
    // Without the current value there is nothing sensible to offer: report and stop.
    if (!trap.attemptOrReport(host_.prompts(),
                              [&] { defaultText = numberPromptDefault((serial_.*get)(), name); })) {
        return;
    }
    const QString answer = host_.prompts().InputBox(prompt, name, defaultText);
    // Cancel gives an empty text too, so either way the setting keeps its value.
    if (answer.isEmpty()) {
        return;
    }
    // Reading the number and setting it are one attempt: if the reading fails, the setter is not
    // called.
    trap.attemptOrReport(host_.prompts(), [&] { (serial_.*set)(readPromptNumber(answer, name)); });
}

void LineControlCommands::ParityReplace() {
    FailureTrap trap;
    QString current;
    // Stops before the prompt if the current character cannot be read. Going on would offer an
    // empty default, and confirming that would clear the replacement.
    if (!trap.attemptOrReport(host_.prompts(), [&] { current = serial_.ParityReplace(); })) {
        return;
    }
    const QString answer = host_.prompts().InputBox(QStringLiteral("Enter Replace Character"),
                                                    QStringLiteral("ParityReplace"), current);
    // An empty answer, Cancel's as well, clears the replacement.
    trap.attemptOrReport(host_.prompts(),
                         [&] { serial_.setParityReplace(firstCharacter(answer)); });
}

void LineControlCommands::DTREnable() {
    FailureTrap trap;
    trap.attempt([&] { serial_.setDTREnable(!serial_.DTREnable()); });
    // Runs whatever became of the switch, and reads the value back instead of assuming it, so the
    // check mark follows the component. The report waits until both steps are done.
    trap.attempt([&] { host_.setDtrChecked(serial_.DTREnable()); });
    trap.report(host_.prompts());
}

void LineControlCommands::CDHolding() {
    stateDisplay(&SerialComponent::CDHolding, QStringLiteral("CDHolding"));
}

void LineControlCommands::CTSHolding() {
    stateDisplay(&SerialComponent::CTSHolding, QStringLiteral("CTSHolding"));
}

void LineControlCommands::DSRHolding() {
    stateDisplay(&SerialComponent::DSRHolding, QStringLiteral("DSRHolding"));
}

// Reads the state once and shows it as, for example, "CTSHolding = True". The box is a snapshot
// and does not follow later changes of the line.
void LineControlCommands::stateDisplay(StateGetter get, const QString& name) {
    FailureTrap trap;
    bool state = false;
    if (!trap.attemptOrReport(host_.prompts(), [&] { state = (serial_.*get)(); })) {
        return;
    }
    // The empty title stands for the application's title.
    host_.prompts().MsgBox(QStringLiteral("%1 = %2").arg(name, state ? kTrue : kFalse), kMbOk,
                           QString());
}

}  // namespace lumarc
