// What a new user meets: the text tools in Edit, what acts on the line in Connection, Help
// last; the menu bar reached from the keyboard in every view; and the Terminal view offered to
// a device that sends terminal control codes.

#include "common/SettingsStore.h"
#include "support/FakeSerialDevice.h"
#include "support/FindControl.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSettings.h"
#include "terminal/TerminalArea.h"
#include "terminal/TerminalRules.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/ControlCodeSpotter.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/VtScreen.h"
#include "terminal/views/VtView.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace lumarc;

namespace {

// Holds one terminal window on a fake serial port, with the prompts and the URL opener replaced so
// that a test can drive both. Nothing exists until start is called: before that, device and window
// are null, and entries would dereference a null window.
struct Rig {
    // Declared before window, so it is destroyed after it; members go in reverse order, and the
    // window is constructed with this object.
    test::ScriptedPrompts prompts;
    // Not owned. The window receives the unique_ptr, so this pointer must not be used once the
    // window is gone.
    test::FakeSerialDevice* device = nullptr;
    std::unique_ptr<frmTerminal> window;
    QList<QUrl> opened;

    frmTerminal& start() {
        auto fake = std::make_unique<test::FakeSerialDevice>();
        // The raw pointer has to be taken before the move below, which leaves fake null.
        device = fake.get();
        // The lambda ignores the port number and names the same device, /dev/fake, so two windows
        // started within one test both appear to be on that device. The "not for this device" test
        // depends on this.
        window = std::make_unique<frmTerminal>(std::move(fake), prompts, frmTerminal::Clock{},
                                               [](int) { return QStringLiteral("/dev/fake"); });
        window->setEndProgram([] {});
        // Records the URL and reports success, so no desktop program is launched. The lambda
        // captures this, so a Rig must stay where it was built once start has run.
        window->setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        window->show();
        window->activateWindow();
        // A widget reports hasFocus only in an active window, which the keyboard tests wait for.
        // This is a warning because QVERIFY contains a plain return, which does not compile in a
        // function returning a reference.
        if (!QTest::qWaitForWindowActive(window.get())) {
            qWarning("the window never became active");
        }
        window->togglePortOpen();
        return *window;
    }
    // Object names in menu order. An action without an object name contributes an empty string and
    // is not skipped, so the caller sees its place in the list.
    QStringList entries(const QString& menu) const {
        QStringList names;
        for (const QAction* entry : test::findControl<QMenu>(*window, menu)->actions()) {
            names << entry->objectName();
        }
        return names;
    }
};

}  // namespace

// Qt Test runs the private slots, calling a slot ending in _data first to supply the rows for the
// test of the same name. Settings outlive a Rig but not a test, so a test imitates a restart by
// building a second Rig.
class TestMenus : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    // Runs before each test function and again before each data row, so stored choices do not leak
    // between them. Within one function the store is kept, which the restart tests need.
    void init() { openSettingsStore()->clear(); }

    void menusHoldTheirEntries_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        // The lists are compared whole, so the order matters as well as the names.
        QTest::newRow("Edit") << "mnuEdit" << QStringList{"mnuViewCopy",     "mnuViewCopyRaw",
                                                          "mnuViewPaste",    "mnuViewSelectAll",
                                                          "mnuViewClear",    "mnuViewFind",
                                                          "mnuViewFindNext", "mnuViewFindPrevious",
                                                          "mnuViewMatchCase"};
        QTest::newRow("Connection")
            << "mnuConnection"
            << QStringList{"mnuSendBreak", "mnuEnterSends", "ViewBarReconnect", "mnuReconnect"};
        QTest::newRow("Help") << "mnuHelp" << QStringList{"mnuUserGuide", "mnuKeyboardShortcuts"};
    }
    void menusHoldTheirEntries() {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        Rig rig;
        rig.start();
        QStringList found = rig.entries(menu);
        // A submenu's entry is named after its menu.
        for (QString& name : found) {
            // Any unnamed action gets this name, not just the submenu. The Edit and Help rows do
            // not expect it, so an unnamed entry there fails the comparison; Connection accepts
            // exactly one, in second place.
            if (name.isEmpty()) {
                name = QStringLiteral("mnuEnterSends");
            }
        }
        QCOMPARE(found, entries);
        // None of them is left in the View menu.
        for (const QString& name : entries) {
            QVERIFY2(!rig.entries(QStringLiteral("mnuView")).contains(name), qPrintable(name));
        }
    }

    // F10 opens the menu bar in every view, unless the VT view is told F10 goes to the device;
    // Ctrl+Shift+M opens it always; Alt+letter in the VT view goes to the device.
    void menuBarFromTheKeyboard_data() {
        QTest::addColumn<ViewKind>("view");
        QTest::addColumn<bool>("f10ToDevice");
        // Key and modifiers are plain ints, hence the int casts in the rows: Qt Test checks that
        // the type streamed into a row matches its column, and a Qt::Key would not.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opensMenuBar");
        QTest::addColumn<QByteArray>("sent");
        const int none = Qt::NoModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Text, F10")
            << ViewKind::Text << false << int(Qt::Key_F10) << none << true << QByteArray();
        QTest::newRow("VT, F10") << ViewKind::Vt << false << int(Qt::Key_F10) << none << true
                                 << QByteArray();
        // With F10 given to the device the menu bar must stay closed and the key must go out as
        // its terminal sequence, ESC [ 2 1 ~.
        QTest::newRow("VT, F10 to the device")
            << ViewKind::Vt << true << int(Qt::Key_F10) << none << false << QByteArray("\x1b[21~");
        QTest::newRow("VT, Ctrl+Shift+M with F10 to the device")
            << ViewKind::Vt << true << int(Qt::Key_M) << ctrlShift << true << QByteArray();
        QTest::newRow("Hex, Ctrl+Shift+M")
            << ViewKind::Hex << false << int(Qt::Key_M) << ctrlShift << true << QByteArray();
        // The expected bytes are ESC then f. They are written as two literals because a hex escape
        // takes in as many hex digits as follow, and f is one: "\x1bf" would be a single
        // out-of-range character.
        QTest::newRow("VT, Alt+F")
            << ViewKind::Vt << false << int(Qt::Key_F) << int(Qt::AltModifier) << false
            << QByteArray(
                   "\x1b"
                   "f");
    }
    void menuBarFromTheKeyboard() {
        QFETCH(ViewKind, view);
        QFETCH(bool, f10ToDevice);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opensMenuBar);
        QFETCH(QByteArray, sent);
        Rig rig;
        frmTerminal& window = rig.start();
        window.views().setView(view);
        window.views().setF10ToDevice(f10ToDevice);
        QWidget* shown = window.views().shownWidget();
        // The key is sent straight to the shown widget, but the focus must have settled first, as
        // it does so through the event loop.
        shown->setFocus();
        QTRY_VERIFY(shown->hasFocus());
        // Drops whatever was written while the port opened and the view changed, so that the
        // comparison at the end sees just the bytes caused by the keys.
        rig.device->takeWritten();
        QTest::keyClick(shown, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(window.menuBar()->activeAction() != nullptr, opensMenuBar);
        if (opensMenuBar) {
            QCOMPARE(window.menuBar()->activeAction()->objectName(), QStringLiteral("mnuFile"));
            // Escape leaves the menu bar again. The written bytes are checked after this, so the
            // rows that open the menu also show that Escape did not reach the device.
            QTest::keyClick(window.menuBar(), Qt::Key_Escape);
        }
        QTRY_COMPARE(rig.device->written(), sent);
    }

    // The choice is kept for the next start.
    void f10ChoiceIsSaved() {
        {
            Rig rig;
            rig.start();
            // The store was cleared before this test, so the trigger is expected to turn the
            // option on. The inner scope then destroys this window before the second one starts
            // and reads the choice back.
            test::findControl<QAction>(*rig.window, QStringLiteral("mnuVtF10ToDevice"))->trigger();
            QVERIFY(rig.window->views().vtView().f10ToDevice());
        }
        Rig rig;
        rig.start();
        QVERIFY(rig.window->views().vtView().f10ToDevice());
        QVERIFY(test::findControl<QAction>(*rig.window, QStringLiteral("mnuVtF10ToDevice"))
                    ->isChecked());
    }

    // Help > User Guide hands the installed guide to the desktop; without one it says where
    // it looked.
    void userGuide_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        // Two guides are present here and the one under /usr/share/doc must win over the one in
        // docs.
        QTest::newRow("installed")
            << QStringList{"/usr/share/doc/lumarc/user-guide.md", "/opt/lumarc/docs/user-guide.md"}
            << "/usr/share/doc/lumarc/user-guide.md";
        QTest::newRow("relocated install")
            << QStringList{"/opt/lumarc/share/doc/lumarc/user-guide.md"}
            << "/opt/lumarc/share/doc/lumarc/user-guide.md";
        QTest::newRow("build tree in the source tree")
            << QStringList{"/opt/lumarc/docs/user-guide.md"} << "/opt/lumarc/docs/user-guide.md";
        QTest::newRow("none") << QStringList{} << QString();
    }
    void userGuide() {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        // The second argument stands in for the file check, so the search is tested against the
        // row's list and the real disk does not matter.
        QCOMPARE(installedUserGuide(QStringLiteral("/opt/lumarc/bin"),
                                    [&](const QString& path) { return present.contains(path); }),
                 found);
    }
    void userGuideIsOpenedOrMissed() {
        Rig rig;
        rig.start();
        // Asks the same search about the real disk, so the test holds on machines with and without
        // the guide: one URL is opened, or one message box appears and no URL.
        const bool installed =
            !installedUserGuide(QCoreApplication::applicationDirPath()).isEmpty();
        if (!installed) {
            rig.prompts.expectMsgBoxStarting(QStringLiteral("The user guide is not installed"),
                                             kAnswerOk);
        }
        test::findControl<QAction>(*rig.window, QStringLiteral("mnuUserGuide"))->trigger();
        QCOMPARE(rig.opened.size(), installed ? 1 : 0);
        // The answer is queued before the trigger because the box is shown, and must be answered,
        // while the trigger is still running.
        rig.prompts.expectMsgBoxStarting(QStringLiteral("Keyboard shortcuts"), kAnswerOk);
        test::findControl<QAction>(*rig.window, QStringLiteral("mnuKeyboardShortcuts"))->trigger();
        const QString listed = rig.prompts.shown().last().text;
        QVERIFY2(listed.contains(QStringLiteral("Edit > Copy\tCtrl+Shift+C")), qPrintable(listed));
        QVERIFY2(listed.contains(QStringLiteral("Ctrl+Shift+M")), qPrintable(listed));
        QVERIFY(rig.prompts.done());
    }

    // Introducers counted across chunks; a few within a second spot a terminal's device.
    void controlCodesSpotted_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<bool>("spotted");
        // Four introducers: ESC [ twice, ESC ] once, and ESC [ again. Both kinds count towards the
        // same total.
        const QByteArray four = "\x1b[1m\x1b[0m\x1b]0;title\x07\x1b[?2004h";
        QTest::newRow("four in one chunk") << QList<QByteArray>{four} << QList<qint64>{0} << true;
        QTest::newRow("three are not enough")
            << QList<QByteArray>{"\x1b[1m\x1b[0m\x1b[K plain text"} << QList<qint64>{0} << false;
        // An ESC ending one chunk pairs with the bracket opening the next. The count goes 1 in the
        // first chunk, 2 and 3 in the second, and reaches 4 in the third, at 20 ms.
        QTest::newRow("ESC split from its bracket")
            << QList<QByteArray>{"\x1b[1m\x1b", "[0m\x1b[K\x1b", "]2;t\x07"}
            << QList<qint64>{0, 10, 20} << true;
        // Also four introducers, but 2100 ms lie between the first and the last, so no single
        // second holds them all.
        QTest::newRow("spread over seconds")
            << QList<QByteArray>{"\x1b[1m", "\x1b[0m", "\x1b[K", "\x1b[J"}
            << QList<qint64>{0, 700, 1400, 2100} << false;
        // Five escapes, none followed by [ or ], so the count stays at zero. The last literal is
        // split because c is a hex digit and would join the escape.
        QTest::newRow("other escapes") << QList<QByteArray>{"\x1b(0\x1b)B\x1b=\x1b>\x1b" "c"}
                                       << QList<qint64>{0} << false;
        // A second ESC starts the sequence afresh and does not cancel it, so each ESC ESC [ counts
        // once, making four.
        QTest::newRow("ESC ESC [") << QList<QByteArray>{"\x1b\x1b[\x1b\x1b[\x1b\x1b[\x1b\x1b["}
                                   << QList<qint64>{0} << true;
    }
    void controlCodesSpotted() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<qint64>, times);
        QFETCH(bool, spotted);
        ControlCodeSpotter spotter;
        bool seen = false;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // Only the answer to the last chunk is kept, so a row that expects true must reach its
            // fourth introducer there.
            seen = spotter.feed(chunks.at(i), times.at(i));
        }
        QCOMPARE(seen, spotted);
    }

    // A shell's colours in the Text view bring the offer once; Terminal view switches, and
    // "Not for this device" is remembered for the device across starts.
    void terminalViewIsOffered() {
        // Five introducers in one chunk, one more than the spotter needs.
        const QByteArray shell =
            "\x1b[?2004h\x1b[01;34m"
            "bin\x1b[0m  \x1b[01;34m"
            "etc\x1b[0m\r\n";
        {
            Rig rig;
            frmTerminal& window = rig.start();
            rig.device->feed(shell);
            QTRY_VERIFY(window.views().offerBar() != nullptr);
            // The pointer is used again after the click below, so accepting the offer must hide
            // the bar and not delete it.
            QFrame* bar = window.views().offerBar();
            QCOMPARE(bar->objectName(), QStringLiteral("offerVtBar"));
            QVERIFY(bar->isVisible());
            QVERIFY(window.txtTerm().geometry().top() >= bar->geometry().bottom());
            test::findControl<QPushButton>(window, QStringLiteral("cmdOfferTerminal"))->click();
            QCOMPARE(window.views().view(), ViewKind::Vt);
            QVERIFY(!bar->isVisible());
            // Back to Text: not offered again in this run.
            window.views().setView(ViewKind::Text);
            rig.device->feed(shell);
            // Something that should not happen cannot be polled for, so this gives the event loop
            // a fixed 20 ms to handle the bytes.
            QTest::qWait(20);
            QVERIFY(!bar->isVisible());
            window.views().setView(ViewKind::Text);
        }
        {
            // A new window on the same settings. Accepting the offer held it back just for that
            // run, so here it must come again, this time to be declined.
            Rig rig;
            frmTerminal& window = rig.start();
            rig.device->feed(shell);
            QTRY_VERIFY(window.views().offerBar() != nullptr);
            QVERIFY(window.views().offerBar()->isVisible());
            test::findControl<QPushButton>(window, QStringLiteral("cmdOfferDecline"))->click();
            QCOMPARE(window.views().view(), ViewKind::Text);
        }
        Rig rig;
        frmTerminal& window = rig.start();
        rig.device->feed(shell);
        // Waiting for the text proves the bytes have arrived. Without it the null check below
        // would pass simply because nothing had been received yet.
        QTRY_VERIFY(window.txtTerm().text().contains(QStringLiteral("bin")));
        QCOMPARE(window.views().offerBar(), nullptr);
        QVERIFY(rig.prompts.done());
    }

    // What the VT view catches up on when first shown is laid out at its shown width: a
    // line that fits is not wrapped at the size the hidden view had when it was made.
    void caughtUpTextFitsTheShownWidth() {
        Rig rig;
        frmTerminal& window = rig.start();
        // 37 characters, sent while the Text view is shown, so the VT view has to catch up on them
        // when it is switched to.
        const QByteArray line = "abcdefghijklmnopqrstuvwxyz 0123456789";
        rig.device->feed(line + "\r\n");
        QTRY_VERIFY(window.txtTerm().text().contains(QString::fromLatin1(line)));
        window.views().setView(ViewKind::Vt);
        VtView& vt = window.views().vtView();
        // Guards the comparison below: in a view of 37 columns or fewer, this check fails first
        // and points to the width.
        QVERIFY(vt.visibleColumns() > line.size());
        QTRY_COMPARE(vt.screen().lineText(vt.screen().screenTop()), QString::fromLatin1(line));
    }

  private:
    // The directory is deleted with this member, so it lasts as long as the test object and covers
    // every test in it.
    QTemporaryDir settingsDir_;
};

// Supplies main, with an application object for the widgets. The .moc include after it is needed
// because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMenus)
#include "test_menus.moc"
