// The cancel window of a file transmission, and the progress text it shows.
#include "transfer/frmCancelSend.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include "support/TableRow.h"

#include <QTest>
#include <QWindow>

using namespace lumarc;
using lumarc::test::row;

// Tests a dialog through its public calls and simulated input, and the text formatter on its own
// through a table. The state they share is a plain bool that each dialog test owns and hands to
// the constructor. The dialog sets it when the user cancels, and its value decides whether a close
// request is granted and whether lost activation is taken back. Qt Test runs a slot once for each
// row that its _data partner adds, and every dialog test builds a fresh dialog, so nothing carries
// over between rows.
class TestTransmitDialog : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Test mode points the standard paths at separate test directories, which keeps the user's own
    // files out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void progressText_data() {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        row("nothing yet", 0LL, 0LL, 0LL, "0 of 0 bytes");
        // With no elapsed time there is no rate to divide out, so the text ends after the byte
        // counts. Grouping starts at four digits: 999 stays whole, 1000 is split.
        row("no time passed", 999LL, 1000LL, 0LL, "999 of 1 000 bytes");
        // 12345 bytes in 12859 ms is 12345 * 1000 / 12859 = 960.03, shown as the whole number 960.
        row("9600 baud", 12345LL, 1048576LL, 12859LL, "12 345 of 1 048 576 bytes, 960 bytes/s");
        row("six digits", 100000LL, 100000LL, 1000LL, "100 000 of 100 000 bytes, 100 000 bytes/s");
        // The counts exceed 32 bits, and so does the product 5000000000 * 1000 if the rate is
        // multiplied out before dividing by 2000.
        row("beyond 32 bits", 5000000000LL, 5000000000LL, 2000LL,
            "5 000 000 000 of 5 000 000 000 bytes, "
            "2 500 000 000 bytes/s");
    }
    void progressText() {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        // The qualifier is needed: inside the class, the bare name finds this test slot, which
        // takes no arguments.
        QCOMPARE(lumarc::progressText(sent, total, elapsedMs), text);
    }

    void windowAsDesigned() {
        bool cancelled = false;
        // The flag is declared before the dialog, so it is destroyed after it and stays valid for
        // the dialog's whole life.
        frmCancelSend dialog(cancelled);
        QCOMPARE(dialog.objectName(), QStringLiteral("frmCancelSend"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Lumarc"));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!dialog.isModal());

        auto* label = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("prgSent"));
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("Command1"));
        QVERIFY(label && bar && button);
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        // The bar sits between the label and the button, all inside the window.
        QVERIFY(label->geometry().bottom() < bar->geometry().top());
        // QRect::bottom() is the last row inside the rectangle, so a strict comparison means the
        // two share no row. The dialog is never shown here, so the positions must already be set
        // by construction.
        QVERIFY(bar->geometry().bottom() < button->geometry().top());
        QVERIFY(dialog.rect().contains(button->geometry()));
        QVERIFY(dialog.rect().contains(label->geometry()));
    }

    void progressBarShowsShareAndText() {
        bool cancelled = false;
        frmCancelSend dialog(cancelled);
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("prgSent"));
        dialog.setProgress(1024, 4096, 1000);
        // 1024 of 4096 is a quarter. Measuring from the bar's own minimum and range leaves its
        // scale free to change.
        QCOMPARE(bar->value() - bar->minimum(), (bar->maximum() - bar->minimum()) / 4);
        QCOMPARE(bar->text(), QStringLiteral("1 024 of 4 096 bytes, 1 024 bytes/s"));
        // A total of zero must neither divide by zero nor leave the bar at the earlier quarter.
        dialog.setProgress(0, 0, 0);
        QCOMPARE(bar->value(), bar->minimum());
    }

    void cancelOnlySetsTheFlag_data() {
        QTest::addColumn<bool>("byEscape");
        row("Cancel button", false);
        row("Escape key", true);
    }
    void cancelOnlySetsTheFlag() {
        QFETCH(bool, byEscape);
        bool cancelled = false;
        frmCancelSend dialog(cancelled);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (byEscape) {
            // A plain QDialog answers Escape with reject(), which hides it; this one has to stay
            // visible.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Command1")),
                              Qt::LeftButton);
        }
        QVERIFY(cancelled);
        // Hiding is the transmit procedure's business, once it has noticed.
        QVERIFY(dialog.isVisible());
    }

    void closeRequestRefusedWhileSending() {
        bool cancelled = false;
        frmCancelSend dialog(cancelled);
        dialog.show();
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        // Only the caller's variable changes, so the dialog has to look at it again on the next
        // close request; a copy taken at construction would still refuse.
        cancelled = true;
        QVERIFY(dialog.close());
        QVERIFY(!dialog.isVisible());
    }

    void takesActivationBack_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("modalOpen");
        QTest::addColumn<bool>("otherProgram");
        QTest::addColumn<bool>("dialogActive");
        row("sending", false, false, false, true);
        row("ended", true, false, false, false);
        row("modal prompt in front", false, true, false, false);
        // Typing into that program must not land in the dialog (a space would press Cancel).
        row("focus to another program", false, false, true, false);
    }
    void takesActivationBack() {
        QFETCH(bool, cancelled);
        QFETCH(bool, modalOpen);
        QFETCH(bool, otherProgram);
        QFETCH(bool, dialogActive);
        QWidget mainWindow;
        mainWindow.show();
        // Starts false in every row so that the dialog first gains activation as during a
        // transmission; the row's own value is applied afterwards.
        bool sendCancelled = false;
        frmCancelSend dialog(sendCancelled);
        dialog.show();
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        sendCancelled = cancelled;

        // Declared outside the branch because other may point to it until the end of the test.
        QDialog prompt;
        QWidget* other = &mainWindow;
        if (modalOpen) {
            prompt.setWindowModality(Qt::ApplicationModal);
            prompt.show();
            other = &prompt;
        }
        if (otherProgram) {
            // A window that is none of the program's widgets stands for another program's:
            // the window system's focus moves there and no widget window is active.
            QWindow elsewhere;
            elsewhere.show();
            elsewhere.requestActivate();
            QTRY_VERIFY(QGuiApplication::focusWindow() == &elsewhere);
            QVERIFY(QApplication::activeWindow() == nullptr);
            QTest::qWait(50);
            QVERIFY(QGuiApplication::focusWindow() == &elsewhere);
            QVERIFY(!dialog.isActiveWindow());
            // Leaves before the code below activates one of the program's own windows, which would
            // undo the situation under test.
            return;
        }
        other->activateWindow();
        if (dialogActive) {
            QTRY_VERIFY(dialog.isActiveWindow());
        } else {
            QTRY_VERIFY(other->isActiveWindow());
            // Several event-loop turns, in which a wrong re-activation would have happened.
            QTest::qWait(50);
            QVERIFY(other->isActiveWindow());
            QVERIFY(!dialog.isActiveWindow());
        }
    }
};

// The test class is defined in a .cpp file, so its moc output has to be included here.
QTEST_MAIN(TestTransmitDialog)
#include "test_transmit_dialog.moc"
