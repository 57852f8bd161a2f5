/*
 * Turns prompt requests into modal Qt dialogs and their results back into the numbers and strings
 * of Prompts. For a message box, one list built from the style drives the whole exchange: which
 * buttons are added, which are the default and Escape ones, and which answer a click stands for.
 * The file dialog takes its settings from the caller's FileDialog and writes the chosen path back
 * into it. Each dialog is created for one call, with parent_ as its parent.
 */
#include "common/QtPrompts.h"

#include "common/AppTitle.h"
#include "common/Failure.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace lumarc {
namespace {

using ButtonList = std::vector<std::pair<QMessageBox::StandardButton, int>>;

// The low four bits pick the button set: style 36 (32 + 4) gives 36 & 15 = 4, so Yes and No. No
// branch returns an empty list, which MsgBox relies on when it takes the first entry as the
// default.
ButtonList buttonsFor(int style) {
    switch (style & kMbButtonMask) {
        case kMbOkCancel:
            return {{QMessageBox::Ok, kAnswerOk}, {QMessageBox::Cancel, kAnswerCancel}};
        case kMbAbortRetryIgnore:
            return {{QMessageBox::Abort, kAnswerAbort},
                    {QMessageBox::Retry, kAnswerRetry},
                    {QMessageBox::Ignore, kAnswerIgnore}};
        case kMbYesNoCancel:
            return {{QMessageBox::Yes, kAnswerYes},
                    {QMessageBox::No, kAnswerNo},
                    {QMessageBox::Cancel, kAnswerCancel}};
        case kMbRetryCancel:
            return {{QMessageBox::Retry, kAnswerRetry}, {QMessageBox::Cancel, kAnswerCancel}};
        case 4:  // Yes and No
            return {{QMessageBox::Yes, kAnswerYes}, {QMessageBox::No, kAnswerNo}};
        default:
            return {{QMessageBox::Ok, kAnswerOk}};
    }
}

// Bits 4 to 6 pick the icon: style 36 gives 36 & 112 = 32, the question mark. A mix such as 16 +
// 64 = 80 matches no case and shows no icon.
QMessageBox::Icon iconFor(int style) {
    switch (style & kMbIconMask) {
        case kMbCritical:
            return QMessageBox::Critical;
        case kMbQuestion:
            return QMessageBox::Question;
        case kMbExclamation:
            return QMessageBox::Warning;
        case kMbInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int QtPrompts::MsgBox(const QString& prompt, int style, const QString& title) {
    QMessageBox box(iconFor(style), title.isEmpty() ? kAppTitle : title, prompt,
                    QMessageBox::NoButton, parent_);
    const ButtonList buttons = buttonsFor(style);
    for (const auto& [button, answer] : buttons) {
        box.addButton(button);
    }
    box.setDefaultButton(buttons.front().first);
    // Escape answers Cancel where there is one; a box without Cancel gives its first button.
    int escapeAnswer = buttons.front().second;
    for (const auto& [button, answer] : buttons) {
        if (answer == kAnswerCancel) {
            box.setEscapeButton(button);
            escapeAnswer = answer;
        }
    }
    // With standard buttons exec() returns the clicked button's own value, so the list translates
    // it into an answer.
    const int clicked = box.exec();
    for (const auto& [button, answer] : buttons) {
        if (clicked == button) {
            return answer;
        }
    }
    return escapeAnswer;
}

QString QtPrompts::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent_, title.isEmpty() ? kAppTitle : title,
                                                 prompt, QLineEdit::Normal, defaultText, &ok);
    // Accepting an empty text and cancelling both come back empty, so isEmpty() cannot tell them
    // apart.
    return ok ? answer : QString();
}

void QtPrompts::ShowOpen(FileDialog& dialog) {
    QFileDialog fileDialog(parent_, dialog.title, QString(), qtFilterOf(dialog.filter));
    // The same dialog serves for naming a new file, so the name need not exist yet.
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Open"));
    if (!dialog.fileName.isEmpty()) {
        fileDialog.selectFile(dialog.fileName);
    }
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty()) {
        // Both names are cleared before the throw, so a proposed name never survives a cancel as
        // if it had been chosen.
        dialog.fileName.clear();
        dialog.fileTitle.clear();
        if (dialog.cancelError) {
            throw Failure(kDialogCancelled, QStringLiteral("Cancel was selected."));
        }
        return;
    }
    // The default extension completes a name the user typed; a file picked from the list (one
    // that exists as it is) is taken as it is.
    const QString chosen = fileDialog.selectedFiles().front();
    // With defaultExt "txt", a typed /tmp/notes becomes /tmp/notes.txt, unless a file /tmp/notes
    // already exists.
    dialog.fileName =
        QFileInfo(chosen).isFile() ? chosen : withDefaultExtension(chosen, dialog.defaultExt);
    // Derived last, so that the title includes an extension added above.
    dialog.fileTitle = fileTitleOf(dialog.fileName);
}

void QtPrompts::Beep() {
    QApplication::beep();
}

}  // namespace lumarc
