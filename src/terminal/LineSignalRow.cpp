#include "terminal/LineSignalRow.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace lumarc {
namespace {

const char* const kSignalNames[] = {"DTR", "RTS", "CTS", "DSR", "CD", "RI"};
const QString kLit = QStringLiteral("QLabel { background: #3fdc3a; color: black; }");
const QString kDark = QStringLiteral("QLabel { color: black; }");
const QString kUnavailable = QStringLiteral("QLabel { color: #a0a0a0; }");
// Tight: the row shares the status bar with three panels in a small window.
constexpr int kLabelMargin = 1;
constexpr int kLabelSpacing = 1;
constexpr qreal kFontScale = 0.85;

SignalState stateOf(bool on) {
    return on ? SignalState::On : SignalState::Off;
}

// What a screen reader says for a lamp: the line and what it shows.
QString spokenFor(const QString& name, SignalState state) {
    switch (state) {
        case SignalState::On:
            return name + QStringLiteral(" on");
        case SignalState::Off:
            return name + QStringLiteral(" off");
        case SignalState::Unavailable:
            break;
    }
    return name + QStringLiteral(" not available");
}

QString tooltipFor(const QString& name, SignalState state, bool output) {
    switch (state) {
        case SignalState::On:
            return name + QStringLiteral(" is on") +
                   (output ? QStringLiteral(" (click to turn it off)") : QString());
        case SignalState::Off:
            return name + QStringLiteral(" is off") +
                   (output ? QStringLiteral(" (click to turn it on)") : QString());
        case SignalState::Unavailable:
            break;
    }
    return name + QStringLiteral(
                      ": not available (the port is closed, or the device has no "
                      "modem lines)");
}

}  // namespace

LineSignals lineSignalsFor(bool open, bool dtr, bool rts, const std::optional<ModemLines>& lines) {
    if (!open || !lines) {
        return {};
    }
    return {stateOf(dtr),        stateOf(rts),       stateOf(lines->cts),
            stateOf(lines->dsr), stateOf(lines->cd), stateOf(lines->ri)};
}

LineSignalRow::LineSignalRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lineSignals"));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * kFontScale);
    setFont(small);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLabelSpacing);
    for (const char* name : kSignalNames) {
        auto* label = new QLabel(QLatin1String(name), this);
        label->setObjectName(QStringLiteral("sig") + QLatin1String(name));
        label->setContentsMargins(kLabelMargin, 0, kLabelMargin, 0);
        // Set on the label itself: a style sheet given to it later would otherwise take the
        // window's font back, and the lit lamps would no longer fit the row.
        label->setFont(small);
        label->installEventFilter(this);
        layout->addWidget(label);
        labels_.insert(QLatin1String(name), label);
    }
    showSignals({});
    // The row keeps its width; the Settings panel is the one that stretches and gives way.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void LineSignalRow::showSignals(const LineSignals& signals) {
    shown_ = signals;
    const SignalState states[] = {signals.dtr, signals.rts, signals.cts,
                                  signals.dsr, signals.cd,  signals.ri};
    for (int i = 0; i < int(std::size(kSignalNames)); ++i) {
        const QString name = QLatin1String(kSignalNames[i]);
        QLabel* label = labels_.value(name);
        const QString style = states[i] == SignalState::On    ? kLit
                              : states[i] == SignalState::Off ? kDark
                                                              : kUnavailable;
        if (label->styleSheet() != style) {
            label->setStyleSheet(style);
        }
        const QString tooltip = tooltipFor(name, states[i], i < 2);
        label->setToolTip(tooltip);
        // Set on a change only: each setting tells a screen reader the name changed.
        const QString spoken = spokenFor(name, states[i]);
        if (label->accessibleName() != spoken) {
            label->setAccessibleName(spoken);
            label->setAccessibleDescription(tooltip);
        }
    }
}

bool LineSignalRow::eventFilter(QObject* watched, QEvent* event) {
    QLabel* dtr = labels_.value(QStringLiteral("DTR"));
    QLabel* rts = labels_.value(QStringLiteral("RTS"));
    if (watched != dtr && watched != rts) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = watched;
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The second press of a double click: one toggle per click, and this is no new press.
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click =
            pressed_ == watched && mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        pressed_ = nullptr;
        if (click) {
            Q_EMIT(watched == dtr ? dtrClicked() : rtsClicked());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumarc
