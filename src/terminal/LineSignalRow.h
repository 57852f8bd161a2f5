#pragma once
// The status bar's row of line signals "DTR RTS CTS DSR CD RI": each lit (on), dark (off) or
// greyed out (unavailable: the port is closed, or the device has no modem lines, as a pty), and
// says that to a screen reader ("DTR on").
// Owns its six labels; a click (press and release on the label) on DTR or RTS asks for that
// output to be toggled. It shows what it is told; the window feeds it from Serial1.

#include "serial/SerialDevice.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QLabel;

namespace lumarc {

enum class SignalState { Unavailable, Off, On };

struct LineSignals {
    SignalState dtr = SignalState::Unavailable;
    SignalState rts = SignalState::Unavailable;
    SignalState cts = SignalState::Unavailable;
    SignalState dsr = SignalState::Unavailable;
    SignalState cd = SignalState::Unavailable;
    SignalState ri = SignalState::Unavailable;
    friend bool operator==(const LineSignals&, const LineSignals&) = default;
};

// What the row shows for a port: open or not, the outputs as set, the input lines as read
// (std::nullopt: the device has none, so none of the six can be shown).
LineSignals lineSignalsFor(bool open, bool dtr, bool rts, const std::optional<ModemLines>& lines);

class LineSignalRow : public QWidget {
    Q_OBJECT
  public:
    explicit LineSignalRow(QWidget* parent = nullptr);

    void showSignals(const LineSignals& signals);
    const LineSignals& shown() const { return shown_; }
    // The label of one signal by its name ("DTR" ...), for tests.
    QLabel* label(const QString& name) const { return labels_.value(name); }

  Q_SIGNALS:
    void dtrClicked();
    void rtsClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QHash<QString, QLabel*> labels_;
    QObject* pressed_ = nullptr;
    LineSignals shown_;
};

}  // namespace lumarc
