// What a screen reader and a keyboard user meet, read in-process through QAccessible: every
// control of the main window and the dialogs has a name and a description, the lamp says the
// port's state, the terminal area is "Terminal", the status panels speak their content; Tab
// walks each dialog in the order of its layout.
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
#include "terminal/frmTerminal.h"
#include "transfer/frmCancelSend.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumarc;
using test::row;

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
                              qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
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

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    test::ScriptedPrompts prompts_;
    std::unique_ptr<frmTerminal> window_;

    frmTerminal& window() {
        if (!window_) {
            window_ =
                std::make_unique<frmTerminal>(std::make_unique<test::FakeSerialDevice>(), prompts_);
            window_->setEndProgram([] {});
            window_->show();
        }
        return *window_;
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
        window_.reset();
        dir_.reset();
    }

    void mainWindowControlsAreNamed() { everyControlIsNamedAndDescribed(window()); }

    void namesOfTheMainWindow_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        row("txtTerm", "txtTerm", "Terminal");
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

    void dialogControlsAreNamed() {
        frmProperties properties(window().Serial1(), window(), &window());
        properties.show();
        everyControlIsNamedAndDescribed(properties);
        frmAbout about(&window());
        about.show();
        everyControlIsNamedAndDescribed(about);
        frmCancelSend cancel(&window());
        cancel.show();
        everyControlIsNamedAndDescribed(cancel);
    }

    // Tab follows the layout: the port row, the left column top to bottom, the middle column,
    // then the buttons.
    void tabFollowsTheLayout() {
        frmProperties properties(window().Serial1(), window(), &window());
        properties.show();
        const QStringList layout = {"cboPort",   "cboDevice",   "cboSpeed", "cboDataBits",
                                    "cboParity", "cboStopBits", "optEcho0", "optEcho1",
                                    "optFlow0",  "optFlow1",    "optFlow2", "optFlow3",
                                    "cmdOK",     "cmdCancel"};
        QCOMPARE(tabOrder(properties, layout), layout);

        frmAbout about(&window());
        about.show();
        const QStringList aboutLayout = {"cmdOK", "cmdSysInfo"};
        QCOMPARE(tabOrder(about, aboutLayout), aboutLayout);
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
