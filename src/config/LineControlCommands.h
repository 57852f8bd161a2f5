#pragma once
// The commands of the "&Serial" menu: direct access to the serial component's low-level
// properties. Three number prompts (InputLen, RThreshold, SThreshold), the parity replacement
// prompt, the DTREnable toggle with its check mark, and three line-state displays. Nothing here
// is saved: what they change lasts until the program ends. Failures are reported as the current
// error through the host's prompts.

#include <QString>

namespace lumarc {

class SerialComponent;
class TerminalHost;

class LineControlCommands {
  public:
    LineControlCommands(SerialComponent& serial, TerminalHost& host);

    // "&InputLen...", "&RThreshold...", "&SThreshold...": prompt for a new value; an empty answer
    // (Cancel) changes nothing.
    void InputLen();
    void RThreshold();
    void SThreshold();
    // "P&arityReplace...": prompt for the replacement character; Cancel empties it.
    void ParityReplace();
    // "&DTREnable": negates DTREnable and sets the check mark to the value it then has.
    void DTREnable();
    // "&CDHolding...", "CTSH&olding...", "DSRHo&lding...": show "CDHolding = True" and so on.
    void CDHolding();
    void CTSHolding();
    void DSRHolding();

  private:
    using Getter = int (SerialComponent::*)() const;
    using Setter = void (SerialComponent::*)(int);
    using StateGetter = bool (SerialComponent::*)() const;

    void numberPrompt(Getter get, Setter set, const QString& name, const QString& prompt);
    void stateDisplay(StateGetter get, const QString& name);

    SerialComponent& serial_;
    TerminalHost& host_;
};

}  // namespace lumarc
