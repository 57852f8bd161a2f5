// The About box, GetKeyValue over the in-memory registry, and finding and starting the system
// information viewer.
#include "about/Registry.h"
#include "about/SysInfo.h"
#include "about/frmAbout.h"
#include "common/Failure.h"
#include "support/FailureText.h"
#include "support/FileContents.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lumarc;
using lumarc::test::row;

namespace {

// How the registry is prepared before the read. In the rows below, the last three states make the
// read return false and leave the text empty.
enum class KeySetup { ValuePresent, KeyMissing, ValueMissing, KeyRefused };

const QString kTestKey = QStringLiteral("Software\\Test\\Key");
const QString kTestValue = QStringLiteral("Value");
// Put into the result variable before the call, so that a row can tell a text left alone from one
// that was emptied.
const QString kPrevious = QStringLiteral("previous");

// The list holds unsigned values because 0xFF in a list of char would be a narrowing error where
// char is signed.
QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray out;
    for (unsigned char b : list) {
        out.append(static_cast<char>(b));
    }
    return out;
}

// A starter that records each path and, like a real start, fails for a path with no file.
struct RecordingStarter {
    QStringList started;
    // The returned function keeps a pointer to this object, so the starter must outlive it. A path
    // is recorded before the file check, so a failed start shows in the list too.
    ProgramStarter function() {
        return [this](const QString& path) {
            started.append(path);
            if (!QFileInfo(path).isFile()) {
                throw Failure(QStringLiteral("Cannot start \"%1\"").arg(path));
            }
        };
    }
};

}  // namespace

// Lets the enum travel through a test data column, which stores its values as QVariant. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(KeySetup)

class TestAbout : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }

    // Runs after a failed test function as well, so a box left open by an early return is not
    // handed to the next test by showAbout().
    void cleanup() {
        // No About box outlives its test.
        if (frmAbout* box = frmAbout::openInstance()) {
            delete box;
        }
    }

    void getKeyValue_data() {
        QTest::addColumn<KeySetup>("setup");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("value");

        const auto present = KeySetup::ValuePresent;
        // The length 12 is the 11 characters and the closing NUL; without a length the array would
        // end before the NUL.
        row("text with its NUL", present, 1, QByteArray("/opt/viewer\0", 12), true, "/opt/viewer");
        row("text without NUL", present, 1, QByteArray("abc"), true, "abc");
        // Two NULs are stored and one is dropped, so the expected text has 4 characters, the last
        // of them a NUL.
        row("only one NUL dropped", present, 1, QByteArray("abc\0\0", 5), true,
            QString::fromLatin1("abc\0", 4));
        row("empty text", present, 1, QByteArray("\0", 1), true, "");
        // The lowest byte comes first: 0x0A + 0x01 * 256 = 10 + 256 = 266.
        row("dword 266", present, 4, bytes({0x0A, 0x01, 0x00, 0x00}), true, "266");
        row("dword -1", present, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}), true, "-1");
        // With 0x80 as the highest byte the value is 0x80000000, which is the smallest number when
        // read as signed 32 bits.
        row("dword top byte last", present, 4, bytes({0x00, 0x00, 0x00, 0x80}), true,
            "-2147483648");
        // A type that is neither 1 nor 4 still counts as read, but the caller's text stays as it
        // was.
        row("other type keeps KeyVal", present, 3, bytes({0x01, 0x02}), true, kPrevious);
        // The longest data accepted; the next row has one byte more, fails and empties the text.
        row("exactly 1024 bytes", present, 1, QByteArray(1024, 'a'), true,
            QString(1024, QLatin1Char('a')));
        row("over 1024 bytes", present, 1, QByteArray(1025, 'a'), false, "");
        row("missing key", KeySetup::KeyMissing, 1, QByteArray(), false, "");
        row("missing value", KeySetup::ValueMissing, 1, QByteArray(), false, "");
        row("key refused", KeySetup::KeyRefused, 1, QByteArray(), false, "");
    }
    void getKeyValue() {
        QFETCH(KeySetup, setup);
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        QFETCH(QString, value);

        MemoryRegistry registry;
        switch (setup) {
            case KeySetup::ValuePresent:
                registry.setValue(kHkeyLocalMachine, kTestKey, kTestValue,
                                  static_cast<std::uint32_t>(type), data);
                break;
            case KeySetup::KeyMissing:
                // Only the parent key exists, so the read already fails at opening the key.
                registry.addKey(kHkeyLocalMachine, QStringLiteral("Software\\Test"));
                break;
            case KeySetup::ValueMissing:
                // Here the key can be opened and only the value is absent, so the failure comes a
                // step later, with a handle open.
                registry.setString(kHkeyLocalMachine, kTestKey, QStringLiteral("Other"), "x");
                break;
            case KeySetup::KeyRefused:
                // The value is really there, so that nothing but the refusal can make the read
                // fail.
                registry.setString(kHkeyLocalMachine, kTestKey, kTestValue, "x");
                registry.denyKey(kHkeyLocalMachine, kTestKey);
                break;
        }
        QString keyVal = kPrevious;
        QCOMPARE(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, kTestValue, keyVal), read);
        QCOMPARE(keyVal, value);
        // Holds for the failing rows too: a read that gives up halfway must still close its key.
        QCOMPARE(registry.openHandleCount(), 0);
    }

    void keysAreCaseInsensitiveAndBelowTheirRoot() {
        MemoryRegistry registry;
        registry.setString(kHkeyLocalMachine, QStringLiteral("Software\\A"), kTestValue, "x");
        QString keyVal;
        // Other letter case in key and value, and a trailing backslash, must still find the entry.
        QVERIFY(GetKeyValue(registry, kHkeyLocalMachine, QStringLiteral("SOFTWARE\\a\\"),
                            QStringLiteral("VALUE"), keyVal));
        QCOMPARE(keyVal, QStringLiteral("x"));
        // The same path under the other root must not be found, so the root is part of the lookup.
        QVERIFY(!GetKeyValue(registry, kHkeyCurrentUser, QStringLiteral("Software\\A"), kTestValue,
                             keyVal));
    }

    void startSysInfo_data() {
        // pathValue: the viewer's own path value ("" absent; "{dir}" is the temporary folder).
        QTest::addColumn<QByteArray>("pathValue");
        QTest::addColumn<bool>("folderRecorded");
        QTest::addColumn<bool>("viewerInFolder");
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("folderLookedUp");

        const QString inFolder = QStringLiteral("{dir}/") + SysInfoExe;
        const QString ownViewer = QStringLiteral("{dir}/own-viewer");
        row("nothing recorded", QByteArray(), false, false, QStringList(), true, true);
        row("own path starts", QByteArray("{dir}/own-viewer"), true, true, QStringList{ownViewer},
            false, false);
        // A recorded path that fails to start ends the search: the attempt is listed, the message
        // appears and the folder key is not opened, although the folder does hold a viewer.
        row("own path missing, folder not consulted", QByteArray("{dir}/gone"), true, true,
            QStringList{"{dir}/gone"}, true, false);
        row("folder without the viewer", QByteArray(), true, false, QStringList(), true, true);
        row("folder with the viewer", QByteArray(), true, true, QStringList{inFolder}, false, true);
        // With its NUL this value is 1026 bytes, over the 1024 that can be read. It counts as no
        // path at all, so the search goes on to the folder.
        row("own path too long, folder used", QByteArray(1025, 'x'), true, true,
            QStringList{inFolder}, false, true);
    }
    void startSysInfo() {
        QFETCH(QByteArray, pathValue);
        QFETCH(bool, folderRecorded);
        QFETCH(bool, viewerInFolder);
        QFETCH(QStringList, started);
        QFETCH(bool, unavailable);
        QFETCH(bool, folderLookedUp);

        QTemporaryDir dir;
        const QByteArray dirBytes = dir.path().toLocal8Bit();
        // Present in every row, so that only the "gone" path points at a missing file. Empty files
        // will do, because the recording starter checks for a file and runs nothing.
        QVERIFY(test::writeFileContents(dir.filePath(QStringLiteral("own-viewer")), {}));
        if (viewerInFolder) {
            QVERIFY(test::writeFileContents(dir.filePath(SysInfoExe), {}));
        }
        MemoryRegistry registry;
        if (!pathValue.isEmpty()) {
            // The folder's name is known only at run time, so the placeholder is filled in here,
            // and the NUL that ends a stored text is added.
            registry.setValue(kHkeyLocalMachine, SysInfoKey, SysInfoPathValue, kRegSz,
                              QByteArray(pathValue).replace("{dir}", dirBytes) + '\0');
        }
        if (folderRecorded) {
            registry.setString(kHkeyLocalMachine, SysInfoLocationKey, SysInfoFolderValue,
                               dir.path());
        }
        test::ScriptedPrompts prompts;
        if (unavailable) {
            // The answer has to be scripted before the call, because the message box comes up
            // inside StartSysInfo().
            prompts.expectMsgBox(kSysInfoUnavailable, kAnswerOk, kMbOk);
        }
        RecordingStarter starter;

        StartSysInfo(registry, starter.function(), prompts);

        QStringList expected;
        for (const QString& path : started) {
            expected.append(QString(path).replace(QStringLiteral("{dir}"), dir.path()));
        }
        QCOMPARE(starter.started, expected);
        QVERIFY(prompts.done());
        // The key is put in lower case to match the recorded paths. Comparing with the flag
        // catches a needless lookup as well as a missing one.
        QCOMPARE(registry.openedPaths().join(';').contains(SysInfoLocationKey.toLower()),
                 folderLookedUp);
        QCOMPARE(registry.openHandleCount(), 0);
    }

    void startDetachedProgramRunsThePathItself() {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        const QString script = dir.filePath(QStringLiteral("viewer"));
        QVERIFY(test::writeFileContents(
            script, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toLocal8Bit()));
        // The script needs the execute bit to be started and the read bit for the shell that
        // interprets it.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
        startDetachedProgram(script);
        // The program runs on its own after the call returns, so the marker file is polled for
        // instead of checked once.
        QTRY_VERIFY(QFile::exists(marker));
    }

    void startDetachedProgramRefuses_data() {
        QTest::addColumn<QString>("path");
        row("missing file", QStringLiteral("{dir}/missing"));
        row("a folder", QStringLiteral("{dir}"));
        // A command of this name is normally on the search path, so a start that searched there
        // would succeed and fail this row.
        row("relative name", QStringLiteral("true"));
        row("shell words", QStringLiteral("{dir}/missing; touch {dir}/injected"));
    }
    void startDetachedProgramRefuses() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        path.replace(QStringLiteral("{dir}"), dir.path());
        const QString text = test::failureText([&] { startDetachedProgram(path); });
        // The message must name the path exactly as it was passed, shell characters included.
        QVERIFY2(text.contains(path), qPrintable(text));
        // Run through a shell, the second command would have made this file.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("injected"))));
    }

    void loadSetsCaptionAndLabels() {
        frmAbout* box = frmAbout::showAbout(nullptr);
        QCOMPARE(box->objectName(), QStringLiteral("frmAbout"));
        QCOMPARE(box->windowTitle(), QStringLiteral("About Lumarc"));
        QVERIFY(!box->isModal());
        QCOMPARE(box->findChild<QLabel*>("lblVersion")->text(), QStringLiteral("Version 1.1.0"));
        QCOMPARE(versionText(10, 0, 23), QStringLiteral("Version 10.0.23"));
        QCOMPARE(box->findChild<QLabel*>("lblTitle")->text(), QStringLiteral("Lumarc"));
        QCOMPARE(box->findChild<QLabel*>("lblDescription")->text(),
                 QStringLiteral("Lumarc a general purpose terminal which can be used for I/O "
                                "between the PC and microcontroller designs"));
        QVERIFY(box->findChild<QLabel*>("lblDisclaimer")->text().contains("Copyright"));
        QVERIFY(box->findChild<QPushButton*>("cmdOK")->isDefault());
        QCOMPARE(box->findChild<QPushButton*>("cmdSysInfo")->text(),
                 QStringLiteral("&System Info..."));
        // Two widgets share this name, and findChild() would return just one of them.
        QCOMPARE(box->findChildren<QWidget*>("Line1").size(), 2);
        // Every control lies inside the fixed-size form.
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(box->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
    }

    void oneInstanceBroughtForward() {
        QWidget main;
        frmAbout* first = frmAbout::showAbout(&main);
        QVERIFY(first->isVisible());
        QCOMPARE(frmAbout::showAbout(&main), first);
        // The count catches a second box that was created but not returned. As the parent, main
        // also destroys the box when the test ends.
        QCOMPARE(main.findChildren<frmAbout*>().size(), 1);
    }

    void closingUnloads_data() {
        QTest::addColumn<int>("how");
        row("OK clicked", 0);
        row("Enter", 1);
        row("Escape", 2);
        row("close box", 3);
    }
    void closingUnloads() {
        QFETCH(int, how);
        // The guarded pointer turns null when the box is deleted, which is how the test tells
        // unloading from mere hiding.
        QPointer<frmAbout> box = frmAbout::showAbout(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        switch (how) {
            case 0:
                QTest::mouseClick(box->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
                break;
            case 1:
                // The key goes to the box itself, not to a button, so the box has to pass it on to
                // OK.
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case 2:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            default:
                box->close();
                break;
        }
        // Deletion may wait for the event loop, so the check repeats while events are processed.
        QTRY_VERIFY(box.isNull());
        // The record of the open box must be cleared too, or the next showAbout() would return a
        // deleted window.
        QCOMPARE(frmAbout::openInstance(), nullptr);
        // The next opening loads anew.
        QPointer<frmAbout> again = frmAbout::showAbout(nullptr);
        QVERIFY(again->isVisible());
        QCOMPARE(again->windowTitle(), QStringLiteral("About Lumarc"));
    }

    // Enter presses the button that has the focus; OK is pressed when neither is focused.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("systemInfo");
        row("System Info focused", "cmdSysInfo", true);
        row("OK focused", "cmdOK", false);
        // Focus visits System Info and then OK, so Enter must follow the latest focus, not the
        // first button that had it.
        row("System Info, then OK focused", "cmdSysInfo cmdOK", false);
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, focused);
        QFETCH(bool, systemInfo);
        QPointer<frmAbout> box = frmAbout::showAbout(nullptr);
        test::ScriptedPrompts prompts;
        box->setPrompts(prompts);
        // A widget gets the keyboard focus only in the active window, so the focus checks below
        // depend on this wait.
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        for (const QString& name : focused.split(QLatin1Char(' '))) {
            auto* button = box->findChild<QPushButton*>(name);
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
        }
        if (systemInfo) {
            prompts.expectMsgBox(kSysInfoUnavailable, kAnswerOk, kMbOk);
        }
        // Sent to the widget that holds the focus, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(prompts.done());
        // System Info leaves the box open, so it is closed here; OK has closed it already. Both
        // cases then meet in the same final check.
        if (systemInfo) {
            QVERIFY(box->isVisible());
            box->close();
        }
        QTRY_VERIFY(box.isNull());
    }

    void systemInfoButton() {
        frmAbout* box = frmAbout::showAbout(nullptr);
        test::ScriptedPrompts prompts;
        box->setPrompts(prompts);
        auto* cmdSysInfo = box->findChild<QPushButton*>("cmdSysInfo");

        // The program's own registry records no viewer.
        prompts.expectMsgBox(kSysInfoUnavailable, kAnswerOk, kMbOk);
        QTest::mouseClick(cmdSysInfo, Qt::LeftButton);
        QVERIFY(prompts.done());
        QVERIFY(box->isVisible());

        QTemporaryDir dir;
        const QString viewer = dir.filePath(QStringLiteral("viewer"));
        QVERIFY(test::writeFileContents(viewer, {}));
        MemoryRegistry registry;
        registry.setString(kHkeyLocalMachine, SysInfoKey, SysInfoPathValue, viewer);
        RecordingStarter starter;
        // Replaced while the box is open: the second click must use the new registry and starter
        // without the box being loaded again.
        box->setRegistry(registry);
        box->setProgramStarter(starter.function());
        QTest::mouseClick(cmdSysInfo, Qt::LeftButton);
        QCOMPARE(starter.started, QStringList{viewer});
        QVERIFY(prompts.done());
        QVERIFY(box->isVisible());
    }
};

// Supplies a main() with a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
