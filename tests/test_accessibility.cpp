// What a screen reader and a keyboard user meet, read in-process through QAccessible: every
// control of the main window (in each view, with the send-line bar) and the dialogs has a name
// and a description, the lamp and the line-signal lamps say their state, the terminal area says
// "Terminal" (and which view), the status panels speak their content; Tab walks each dialog and
// the send-line bar in the order of its layout.
#include "about/frmAbout.h"
#include "common/TerminalHost.h"
#include "config/frmProperties.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeSerialDevice.h"
#include "support/FindControl.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/LineSignalRow.h"
#include "terminal/frmTerminal.h"
#include "transfer/frmCancelSend.h"
#include "transfer/protocols/frmProtocolReceive.h"
#include "transfer/protocols/frmProtocolSend.h"
#include "transfer/protocols/frmTransferProgress.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace lumarc;
using test::row;

Q_DECLARE_METATYPE(lumarc::SignalState)

namespace {

QString spoken(QObject* control, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face != nullptr ? face->text(what) : QString();
}

// The controls a user meets in a window: what can be operated, and the pictures and panels
// that show state. Scroll bars and a combo box's own line edit belong to their owners.
QList<QWidget*> controlsOf(QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || qobject_cast<QScrollBar*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
            continue;
        }
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool picture = label != nullptr && !label->pixmap().isNull();
        const bool operated = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                              qobject_cast<QComboBox*>(widget) != nullptr ||
                              qobject_cast<QLineEdit*>(widget) != nullptr ||
                              qobject_cast<QAbstractScrollArea*>(widget) != nullptr ||
                              qobject_cast<QProgressBar*>(widget) != nullptr ||
                              qobject_cast<QAbstractSlider*>(widget) != nullptr;
        if (operated || picture) {
            controls << widget;
        }
    }
    return controls;
}

// The names of the controls Tab reaches, in the order it reaches them.
QStringList tabOrder(QWidget& window, const QStringList& among) {
    QStringList order;
    QWidget* widget = &window;
    do {
        widget = widget->nextInFocusChain();
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&window) &&
            among.contains(widget->objectName())) {
            order << widget->objectName();
        }
    } while (widget != &window);
    return order;
}

// A button box lays its buttons out in the desktop's order; Tab should follow what is seen, so
// the expected order takes the box's buttons as they are placed.
QStringList asPlaced(QWidget& window, QStringList layout) {
    QList<qsizetype> slots;
    QList<QWidget*> boxed;
    for (qsizetype i = 0; i < layout.size(); ++i) {
        QWidget* control = test::findControl<QWidget>(window, layout[i]);
        if (qobject_cast<QDialogButtonBox*>(control->parentWidget()) != nullptr) {
            slots << i;
            boxed << control;
        }
    }
    std::sort(boxed.begin(), boxed.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (qsizetype i = 0; i < slots.size(); ++i) {
        layout[slots[i]] = boxed[i]->objectName();
    }
    return layout;
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    test::ScriptedPrompts prompts_;
    std::unique_ptr<frmTerminal> window_;
    std::unique_ptr<QWidget> dialog_;

    frmTerminal& window() {
        if (!window_) {
            window_ =
                std::make_unique<frmTerminal>(std::make_unique<test::FakeSerialDevice>(), prompts_);
            window_->setEndProgram([] {});
            window_->show();
        }
        return *window_;
    }

    // The window a row looks at, shown: the main window in a view or with the send-line bar
    // (chosen in the View menu), or a dialog over it.
    QWidget& shownWindow(const QString& which) {
        const auto choose = [this](const char* entry) -> QWidget& {
            test::findControl<QAction>(window(), QLatin1String(entry))->trigger();
            return window();
        };
        if (which == "Text view") {
            return window();
        }
        if (which == "VT view") {
            return choose("mnuViewTerminal");
        }
        if (which == "Hex view") {
            return choose("mnuViewHex");
        }
        if (which == "send-line bar") {
            return choose("mnuSendLineBar");
        }
        if (which == "Properties") {
            dialog_ = std::make_unique<frmProperties>(window().Serial1(), window(), &window());
        } else if (which == "About") {
            dialog_ = std::make_unique<frmAbout>(&window());
        } else if (which == "cancel window") {
            dialog_ = std::make_unique<frmCancelSend>(window().flags().sendCancelled, &window());
        } else if (which == "protocol send") {
            dialog_ = std::make_unique<frmProtocolSend>(&window());
        } else if (which == "protocol receive") {
            dialog_ = std::make_unique<frmProtocolReceive>(&window());
        } else if (which == "transfer progress") {
            auto progress = std::make_unique<frmTransferProgress>(&window());
            progress->begin(receiveRequest(Protocol::Zmodem, QStringLiteral("/tmp")));
            progress->showProgress({QStringLiteral("report"), 1000, 4000, 500});
            dialog_ = std::move(progress);
        } else {
            qFatal("no window %s", qPrintable(which));
        }
        dialog_->show();
        return *dialog_;
    }

    void everyControlIsNamedAndDescribed(QWidget& shown) {
        const QList<QWidget*> controls = controlsOf(shown);
        QVERIFY(!controls.isEmpty());
        for (QWidget* control : controls) {
            const QString who = shown.objectName() + QLatin1Char('/') + control->objectName() +
                                QLatin1Char(' ') + control->metaObject()->className();
            QVERIFY2(!spoken(control, QAccessible::Name).isEmpty(), qPrintable(who + " unnamed"));
            QVERIFY2(!spoken(control, QAccessible::Description).isEmpty(),
                     qPrintable(who + " undescribed"));
        }
    }

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        test::useTemporarySettings(*dir_);
        PortMap::setStoredDevice(1, QStringLiteral("/dev/fake1"));
    }
    void cleanup() {
        QVERIFY(prompts_.done());
        dialog_.reset();
        window_.reset();
        dir_.reset();
    }

    void mainWindowControlsAreNamed_data() {
        QTest::addColumn<QString>("shown");
        row("Text view", "Text view");
        row("VT view", "VT view");
        row("Hex view", "Hex view");
        row("send-line bar", "send-line bar");
    }
    void mainWindowControlsAreNamed() {
        QFETCH(QString, shown);
        everyControlIsNamedAndDescribed(shownWindow(shown));
    }

    void namesOfTheMainWindow_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        row("txtTerm", "txtTerm", "Terminal");
        row("vtTerm", "vtTerm", "Terminal (VT)");
        row("hexTerm", "hexTerm", "Terminal (Hex)");
        row("imgConnected", "imgConnected", "Port open, click to close");
        row("imgNotConnected", "imgNotConnected", "Port closed, click to open");
        row("OpenLogFile", "OpenLogFile", "Open Log File");
        row("CloseLogFile", "CloseLogFile", "Close Log File");
        row("DialPhoneNumber", "DialPhoneNumber", "Dial Phone Number");
        row("HangUpPhone", "HangUpPhone", "Hang Up Phone");
        row("Properties", "Properties", "Properties");
        row("TransmitTextFile", "TransmitTextFile", "Transmit Text File");
        row("Status panel", "Status", "Status:");
        row("Settings panel", "Settings", "Settings:");
        row("DTR lamp", "sigDTR", "DTR not available");
        row("RI lamp", "sigRI", "RI not available");
    }
    void namesOfTheMainWindow() {
        QFETCH(QString, control);
        QTEST(spoken(test::findControl<QWidget>(window(), control), QAccessible::Name), "name");
    }

    // The lamp the user sees says the state the port is in; a panel says what it shows now.
    void lampAndPanelsFollowThePort() {
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        window_ = std::make_unique<frmTerminal>(makeSystemSerialDevice(), prompts_);
        window_->setEndProgram([] {});
        window_->show();
        QWidget* frame = test::findControl<QWidget>(*window_, QStringLiteral("Frame1"));
        const auto seenLamp = [&] {
            return spoken(frame->childAt(frame->rect().center()), QAccessible::Name);
        };
        QCOMPARE(seenLamp(), QStringLiteral("Port closed, click to open"));
        window_->togglePortOpen();
        QVERIFY(window_->Serial1().PortOpen());
        QCOMPARE(seenLamp(), QStringLiteral("Port open, click to close"));
        QCOMPARE(spoken(test::findControl<QLabel>(*window_, kPanelSettings), QAccessible::Name),
                 QStringLiteral("Settings: 19200,n,8,1"));
        window_->togglePortOpen();
        QCOMPARE(seenLamp(), QStringLiteral("Port closed, click to open"));
    }

    // Each line-signal lamp says its line and the state shown now; the outputs say the click.
    void lineLampsSayLineAndState_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<SignalState>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        row("DTR on", "DTR", SignalState::On, "DTR on", "DTR is on (click to turn it off)");
        row("RTS off", "RTS", SignalState::Off, "RTS off", "RTS is off (click to turn it on)");
        row("CTS on", "CTS", SignalState::On, "CTS on", "CTS is on");
        row("DSR off", "DSR", SignalState::Off, "DSR off", "DSR is off");
        row("CD on", "CD", SignalState::On, "CD on", "CD is on");
        row("RI unavailable", "RI", SignalState::Unavailable, "RI not available",
            "RI: not available (the port is closed, or the device has no modem lines)");
    }
    void lineLampsSayLineAndState() {
        QFETCH(QString, line);
        QFETCH(SignalState, state);
        LineSignalRow lamps;
        // Every lamp in the other state first, so a name that does not follow shows.
        const SignalState before = state == SignalState::On ? SignalState::Off : SignalState::On;
        const auto all = [](SignalState one) { return LineSignals{one, one, one, one, one, one}; };
        lamps.showSignals(all(before));
        lamps.showSignals(all(state));
        QTEST(spoken(lamps.label(line), QAccessible::Name), "name");
        QTEST(spoken(lamps.label(line), QAccessible::Description), "description");
    }

    void dialogControlsAreNamed_data() {
        QTest::addColumn<QString>("dialog");
        row("Properties", "Properties");
        row("About", "About");
        row("cancel window", "cancel window");
        row("protocol send", "protocol send");
        row("protocol receive", "protocol receive");
        row("transfer progress", "transfer progress");
    }
    void dialogControlsAreNamed() {
        QFETCH(QString, dialog);
        everyControlIsNamedAndDescribed(shownWindow(dialog));
    }

    // Tab follows the layout: rows top to bottom, each left to right (Properties: the port row,
    // the left column top to bottom, the middle column), then the buttons.
    void tabFollowsTheLayout_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("layout");
        row("Properties", "Properties",
            QStringList{"cboPort", "cboDevice", "cboSpeed", "cboDataBits", "cboParity",
                        "cboStopBits", "optEcho0", "optEcho1", "optFlow0", "optFlow1", "optFlow2",
                        "optFlow3", "cmdOK", "cmdCancel"});
        row("About", "About", QStringList{"cmdOK", "cmdSysInfo"});
        row("protocol send", "protocol send",
            QStringList{"cboProtocol", "lstFiles", "cmdAdd", "cmdRemove", "cmdOK", "cmdCancel"});
        row("protocol receive", "protocol receive",
            QStringList{"cboProtocol", "txtFolder", "cmdBrowse", "txtFileName", "cboExisting",
                        "cmdOK", "cmdCancel"});
        row("send-line bar", "send-line bar",
            QStringList{"txtSendLine", "chkSendHex", "cmdSendLine"});
    }
    void tabFollowsTheLayout() {
        QFETCH(QString, which);
        QFETCH(QStringList, layout);
        QWidget& shown = shownWindow(which);
        QCOMPARE(tabOrder(shown, layout), asPlaced(shown, layout));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
