// The failure trap, the shared prompt helpers and the real file dialog.
#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/QtPrompts.h"
#include "support/FileContents.h"
#include "support/ScriptedPrompts.h"
#include "support/TableRow.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lumarc;
using lumarc::test::row;

// Checks how failures are caught and reported, how file names and filters are rewritten, and how a
// real Qt dialog behaves with the results. The reporting tests script the expected message boxes
// first, run a step through the trap, then ask the script whether it was used up. The tests with a
// _data partner run once per row of its table. The last two tests need a widget application: one
// watches a dialog's file model fill, the other answers a modal dialog from a timer.
class TestCommon : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A throwing step replaces the failure held, while a succeeding one returns true and leaves it
    // alone. After failures 5 and 6 and then a success, the trap still holds 6 with "second".
    void trapKeepsMostRecentFailureAcrossLaterSuccess() {
        FailureTrap trap;
        QVERIFY(trap.attempt([] {}));
        QVERIFY(!trap.failed());
        QVERIFY(!trap.attempt([] { throw Failure(5, QStringLiteral("first")); }));
        QVERIFY(!trap.attempt([] { throw Failure(6, QStringLiteral("second")); }));
        QVERIFY(trap.attempt([] {}));
        QVERIFY(trap.failed());
        QCOMPARE(trap.current().number(), 6);
        QCOMPARE(trap.current().text(), QStringLiteral("second"));
    }

    void reportShowsTextWithExclamationAndOk() {
        test::ScriptedPrompts prompts;
        prompts.expectMsgBox(QStringLiteral("boom"), kAnswerOk, kMbOk | kMbExclamation);
        FailureTrap trap;
        trap.attempt([] { throw Failure(QStringLiteral("boom")); });
        trap.report(prompts);
        QVERIFY(prompts.done());
    }

    // The checkpoint helpers report exactly when a step failed, and only once.
    void checkpointHelpersReportOnlyAFailure() {
        test::ScriptedPrompts prompts;
        FailureTrap trap;
        QVERIFY(trap.attemptOrReport(prompts, [] {}));
        // With no failure held, this returns false and needs no scripted box.
        QVERIFY(!trap.reportIfFailed(prompts));
        prompts.expectMsgBox(QStringLiteral("gone"), kAnswerOk, kMbOk | kMbExclamation);
        QVERIFY(!trap.attemptOrReport(prompts, [] { throw Failure(QStringLiteral("gone")); }));
        QVERIFY(prompts.done());
        // Reporting does not clear the trap: the same failure is shown again here, so a second box
        // has to be scripted before the call.
        prompts.expectMsgBox(QStringLiteral("gone"), kAnswerOk, kMbOk | kMbExclamation);
        QVERIFY(trap.reportIfFailed(prompts));
        QVERIFY(prompts.done());
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("path");
        row("no extension", "/tmp/capture", "LOG", "/tmp/capture.LOG");
        row("has extension", "/tmp/capture.txt", "LOG", "/tmp/capture.txt");
        // Only a dot in the last path component counts as an extension, so the one in "a.b" does
        // not stop ".LOG" from being added.
        row("dot in folder only", "/tmp/a.b/capture", "LOG", "/tmp/a.b/capture.LOG");
        // An empty default adds nothing, not even a dot.
        row("no default", "/tmp/capture", "", "/tmp/capture");
    }
    void defaultExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, ext);
        QFETCH(QString, path);
        QCOMPARE(withDefaultExtension(typed, ext), path);
    }

    // Each pattern shows once: a description that names its patterns is not followed by them
    // again.
    void filterBecomesQtForm_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qtForm");
        // The input alternates description and patterns, all split by "|"; the Qt form joins the
        // descriptions with ";;".
        row("the log dialog's", "Log Files (*.LOG)|*.log|All Files (*.*)|*.*",
            "Log Files (*.LOG);;All Files (*.*)");
        row("trailing semicolon", "Log File (*.log)|*.log;", "Log File (*.log)");
        // Named patterns are matched without regard to case: *.JPG in the description already
        // covers *.jpg.
        row("several named", "Pictures (*.png;*.JPG)|*.png;*.jpg", "Pictures (*.png;*.JPG)");
        // Patterns that have to be appended are separated by spaces, not semicolons.
        row("description without patterns", "Text|*.txt;*.csv", "Text (*.txt *.csv)");
        // The description names *.log but the filter is *.txt, so the real pattern is still
        // appended.
        row("description naming other patterns", "Notes (*.log)|*.txt", "Notes (*.log) (*.txt)");
        row("parenthesis that is no pattern", "Logs (old)|*.old", "Logs (old) (*.old)");
    }
    void filterBecomesQtForm() {
        QFETCH(QString, filter);
        QFETCH(QString, qtForm);
        QCOMPARE(qtFilterOf(filter), qtForm);
    }

    // The dialog filters by the patterns a description names, so "Log Files (*.LOG)" alone still
    // lists capture.log.
    void namedPatternsMatchWhateverTheCase() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"capture.log", "notes.txt"}) {
            QVERIFY(test::writeFileContents(dir.filePath(QLatin1String(name)), {}));
        }
        QFileDialog dialog(nullptr, QString(), dir.path(),
                           qtFilterOf(QStringLiteral("Log Files (*.LOG)|*.log")));
        // The file model looked up below belongs to Qt's own widget dialog; a native one would not
        // offer it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        auto* files = dialog.findChild<QFileSystemModel*>();
        QVERIFY(files != nullptr);
        const QModelIndex folder = files->index(dir.path());
        // The model reads the folder in the background, so the count is retried until it settles
        // at one, with notes.txt filtered out.
        QTRY_COMPARE(files->rowCount(folder), 1);
        QCOMPARE(files->fileName(files->index(0, 0, folder)), QStringLiteral("capture.log"));
    }

    // The real file dialog, answered as a user would: Cancel empties the name and throws the
    // cancel failure only when asked to; a typed name without an extension gets the default
    // one, a file picked as it exists is taken as it is.
    void fileDialogAnswers_data() {
        QTest::addColumn<bool>("cancelError");
        QTest::addColumn<QString>("typed");  // empty: Cancel
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("throws");
        row("cancel, failure asked for", true, "", "", true);
        row("cancel, no failure asked for", false, "", "", false);
        row("new name gets the extension", true, "capture", "capture.LOG", false);
        row("existing file taken as it is", false, "notes", "notes", false);
    }
    void fileDialogAnswers() {
        QFETCH(bool, cancelError);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(bool, throws);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(test::writeFileContents(dir.filePath(QStringLiteral("notes")), {}));
        FileDialog dialog;
        dialog.title = QStringLiteral("Open Log");
        dialog.filter = QStringLiteral("All Files (*.*)|*.*");
        dialog.defaultExt = QStringLiteral("LOG");
        // This preset name carries the temporary folder, and it lets the cancel rows prove that
        // the name is emptied rather than never set.
        dialog.fileName = dir.filePath(QStringLiteral("earlier.LOG"));
        dialog.cancelError = cancelError;

        // Answers the dialog once it is up, from inside its event loop.
        bool answered = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Until the file dialog is the active modal widget the cast gives null, and the next
            // tick tries again.
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (shown == nullptr) {
                return;
            }
            answered = true;
            // Stopped before answering, so that no later tick answers a second time.
            answer.stop();
            if (typed.isEmpty()) {
                shown->reject();
            } else {
                // Typed into the name field, as a user would.
                auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name != nullptr) {
                    name->setText(typed);
                }
                // accept() is protected in QFileDialog but public in QDialog; being virtual, the
                // file dialog's own version still runs.
                static_cast<QDialog*>(shown)->accept();
            }
        });
        // Started before ShowOpen, which does not return until the dialog has been answered.
        answer.start();
        QtPrompts prompts;
        bool threw = false;
        try {
            prompts.ShowOpen(dialog);
        } catch (const Failure& failure) {
            threw = true;
            QCOMPARE(failure.number(), kDialogCancelled);
        }
        // Without this, a ShowOpen that returned at once with an empty name would pass the row
        // that cancels without a failure.
        QVERIFY(answered);
        QCOMPARE(threw, throws);
        // An empty choice is compared with an empty string, because filePath of an empty name
        // would give the folder itself.
        QCOMPARE(dialog.fileName, chosen.isEmpty() ? QString() : dir.filePath(chosen));
        // The title is the bare file name without its folder, including any extension added:
        // "capture.LOG" for "capture".
        QCOMPARE(dialog.fileTitle, chosen);
    }
};

// Creates the QApplication that the dialogs need. The moc output is included after it because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCommon)
#include "test_common.moc"
