#pragma once
// Every message box, input prompt, file dialog and beep goes through this one interface, so a
// test can script the user's answers. QtPrompts shows real modal dialogs (their nested event
// loop keeps received text, line events and timers running); tests use ScriptedPrompts.

#include <QString>

class QWidget;

namespace lumarc {

// Message-box styles: button set plus icon, added together.
inline constexpr int kMbOk = 0;
inline constexpr int kMbOkCancel = 1;
inline constexpr int kMbAbortRetryIgnore = 2;
inline constexpr int kMbYesNoCancel = 3;
inline constexpr int kMbRetryCancel = 5;
inline constexpr int kMbCritical = 16;
inline constexpr int kMbQuestion = 32;
inline constexpr int kMbExclamation = 48;
inline constexpr int kMbInformation = 64;
inline constexpr int kMbButtonMask = 15;
inline constexpr int kMbIconMask = 112;

// Answers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The shared file-open dialog component: what a command sets before showing it and what it
// reads back afterwards. The settings stay on it between showings.
struct FileDialog {
    QString title;
    // "Name|pattern|Name|pattern", patterns separated by ';'.
    QString filter;
    int flags = 0;
    // Before showing: the proposed name (usually emptied). After: the chosen path.
    QString fileName;
    // After showing: the chosen file's name without its folder.
    QString fileTitle;
    // Added (with a dot) to a name typed without an extension; empty adds nothing.
    QString defaultExt;
    // When on, cancelling throws Failure(kDialogCancelled); when off, cancelling leaves
    // fileName empty.
    bool cancelError = false;
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // Shows a modal message box; an empty title means the application title. Returns the
    // answer number (kAnswerOk ...).
    virtual int MsgBox(const QString& prompt, int style, const QString& title) = 0;
    // Modal single-line prompt: OK gives the edited text, Cancel the empty text.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // Modal file-open dialog. Fills dialog.fileName and dialog.fileTitle, applying the
    // default extension to a name typed without one. Throws Failure(kDialogCancelled) on
    // cancel when dialog.cancelError is on.
    virtual void ShowOpen(FileDialog& dialog) = 0;
    virtual void Beep() = 0;
};

// Pure helpers both implementations share.
// Adds ".ext" to a path whose file name has no extension (ext empty: unchanged).
QString withDefaultExtension(const QString& path, const QString& ext);
// The file name of a path without its folder.
QString fileTitleOf(const QString& path);
// Turns "Name|pattern|Name|pattern" into Qt's "Name (pattern);;Name (pattern)" form.
QString qtFilterOf(const QString& filter);

}  // namespace lumarc
