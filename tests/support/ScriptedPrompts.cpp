/*
 * Stands in for the user at message boxes, input prompts and file dialogs, answering from a queue
 * the test fills beforehand. The expect calls append to expected_ and return the object, so they
 * can be chained. When the program shows a prompt, it is recorded in shown_ and compared with the
 * front of the queue through takeExpected(); a match is removed and supplies the answer. A
 * mismatch fails the test but still gives the program a cancel-like or empty answer, so it does
 * not hang.
 */
#include "support/ScriptedPrompts.h"

#include "common/Failure.h"

#include <QTest>

namespace lumarc::test {
namespace {

const char* kindName(ShownPrompt::Kind kind) {
    switch (kind) {
        case ShownPrompt::Message:
            return "message box";
        case ShownPrompt::Input:
            return "input prompt";
        case ShownPrompt::FileOpen:
            return "file dialog";
    }
    return "prompt";
}

}  // namespace

// Without a style, any style is accepted. whileShown runs before the answer is returned, as if the
// box were still open.
ScriptedPrompts& ScriptedPrompts::expectMsgBox(const QString& text, int answer,
                                               std::optional<int> style, WhileShown whileShown) {
    expected_.append(
        {ShownPrompt::Message, text, style, std::nullopt, answer, {}, std::move(whileShown)});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectMsgBoxStarting(const QString& start, int answer) {
    expected_.append(
        {ShownPrompt::Message, start, std::nullopt, std::nullopt, answer, {}, {}, true});
    return *this;
}

// The default offered by the program is compared only when expectedDefault is given.
ScriptedPrompts& ScriptedPrompts::expectInputBox(const QString& prompt, const QString& answer,
                                                 std::optional<QString> expectedDefault,
                                                 WhileShown whileShown) {
    expected_.append({ShownPrompt::Input, prompt, std::nullopt, std::move(expectedDefault), 0,
                      answer, std::move(whileShown)});
    return *this;
}

// An empty typedPath plays the user pressing Cancel.
ScriptedPrompts& ScriptedPrompts::expectShowOpen(const QString& typedPath, WhileShown whileShown) {
    expected_.append({ShownPrompt::FileOpen, QString(), std::nullopt, std::nullopt, 0, typedPath,
                      std::move(whileShown)});
    return *this;
}

// Only the front of the queue is tried, so order matters. File dialogs match by kind alone; the
// others need the same text, or the same beginning if startOnly is set.
bool ScriptedPrompts::takeExpected(ShownPrompt::Kind kind, const QString& text, Expected& out) {
    const bool matches = !expected_.isEmpty() && expected_.front().kind == kind &&
                         (kind == ShownPrompt::FileOpen || expected_.front().text == text ||
                          (expected_.front().startOnly && text.startsWith(expected_.front().text)));
    if (!matches) {
        // The expectation stays queued after a mismatch: with "A" expected, a stray "B" fails the
        // test, yet a later "A" is still answered.
        ++unexpected_;
        const QString next =
            expected_.isEmpty()
                ? QStringLiteral("nothing")
                : QStringLiteral("%1 \"%2\"")
                      .arg(QLatin1String(kindName(expected_.front().kind)), expected_.front().text);
        // All three texts go into one arg() call, so a %1 inside a prompt is not taken for a
        // placeholder.
        const QByteArray message = QStringLiteral("unexpected %1 \"%2\" (expected %3)")
                                       .arg(QLatin1String(kindName(kind)), text, next)
                                       .toLocal8Bit();
        // Unlike the QFAIL macro, this records the failure without returning, so the return below
        // is needed.
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        return false;
    }
    out = expected_.takeFirst();
    return true;
}

int ScriptedPrompts::MsgBox(const QString& prompt, int style, const QString& title) {
    // Recorded before the match, so shown_ also holds the prompts nobody expected.
    shown_.append({ShownPrompt::Message, prompt, title, style, {}});
    Expected e;
    if (!takeExpected(ShownPrompt::Message, prompt, e)) {
        return kAnswerCancel;
    }
    if (e.style && *e.style != style) {
        const QByteArray message = QStringLiteral("message box \"%1\" has style %2, expected %3")
                                       .arg(prompt)
                                       .arg(style)
                                       .arg(*e.style)
                                       .toLocal8Bit();
        // A wrong style fails the test, but the scripted answer is still given so that the program
        // goes on along the planned path.
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
    // The expectation has already left the queue, so a prompt raised inside whileShown is matched
    // against the next one.
    if (e.whileShown) {
        e.whileShown();
    }
    return e.answer;
}

QString ScriptedPrompts::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultText) {
    shown_.append({ShownPrompt::Input, prompt, title, 0, defaultText});
    Expected e;
    if (!takeExpected(ShownPrompt::Input, prompt, e)) {
        return QString();
    }
    if (e.expectedDefault && *e.expectedDefault != defaultText) {
        const QByteArray message =
            QStringLiteral("input prompt \"%1\" offered \"%2\", expected \"%3\"")
                .arg(prompt, defaultText, *e.expectedDefault)
                .toLocal8Bit();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
    if (e.whileShown) {
        e.whileShown();
    }
    return e.answerText;
}

void ScriptedPrompts::ShowOpen(FileDialog& dialog) {
    shown_.append({ShownPrompt::FileOpen, dialog.title, dialog.title, dialog.flags, {}});
    // Copied before the names are changed below, so the test sees the dialog as the program set it
    // up.
    lastDialog_ = dialog;
    Expected e;
    const bool ok = takeExpected(ShownPrompt::FileOpen, dialog.title, e);
    if (ok && e.whileShown) {
        e.whileShown();
    }
    // An unexpected dialog ends like a cancelled one: both names are cleared, and the caller gets
    // a Failure if it set cancelError, otherwise a plain return with empty names.
    if (!ok || e.answerText.isEmpty()) {
        dialog.fileName.clear();
        dialog.fileTitle.clear();
        if (dialog.cancelError) {
            throw Failure(kDialogCancelled, QStringLiteral("Cancel was selected."));
        }
        return;
    }
    dialog.fileName = withDefaultExtension(e.answerText, dialog.defaultExt);
    // Taken from the finished fileName, so the title follows whatever the default extension did to
    // the typed path.
    dialog.fileTitle = fileTitleOf(dialog.fileName);
}

}  // namespace lumarc::test
