#pragma once
// Prompts for tests: a queue of expected prompts with their answers. A prompt that is not the
// next expected one fails the running test with its text and is answered with Cancel (or the
// empty text). Every prompt shown is also recorded, in order.

#include "common/Prompts.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace lumarc::test {

struct ShownPrompt {
    enum Kind { Message, Input, FileOpen } kind;
    QString text;         // message text, input prompt, or file dialog title
    QString title;        // as passed (empty: application title)
    int style = 0;        // message boxes
    QString defaultText;  // input prompts
};

class ScriptedPrompts : public Prompts {
  public:
    // While a prompt is "open", the test may act (receive data, close the port ...).
    using WhileShown = std::function<void()>;

    // A message box whose text is exactly text; style is checked when given.
    ScriptedPrompts& expectMsgBox(const QString& text, int answer,
                                  std::optional<int> style = std::nullopt,
                                  WhileShown whileShown = {});
    // A message box whose text begins with start (the test reads the rest from shown()).
    ScriptedPrompts& expectMsgBoxStarting(const QString& start, int answer);
    // An input prompt with this prompt text; its default text is checked when given.
    ScriptedPrompts& expectInputBox(const QString& prompt, const QString& answer,
                                    std::optional<QString> expectedDefault = std::nullopt,
                                    WhileShown whileShown = {});
    // A file dialog in which the user types typedPath and presses Open; an empty typedPath
    // is Cancel.
    ScriptedPrompts& expectShowOpen(const QString& typedPath, WhileShown whileShown = {});

    // True when every expected prompt was shown and none came unexpected.
    bool done() const { return expected_.isEmpty() && unexpected_ == 0; }
    int pending() const { return static_cast<int>(expected_.size()); }
    const QList<ShownPrompt>& shown() const { return shown_; }
    // Message boxes shown so far, expected or not.
    int messageBoxesShown() const {
        return static_cast<int>(
            std::count_if(shown_.begin(), shown_.end(),
                          [](const ShownPrompt& p) { return p.kind == ShownPrompt::Message; }));
    }
    int beeps() const { return beeps_; }
    // What the last file dialog was given (title, filter, flags ...), as the command set it.
    const FileDialog& lastDialog() const { return lastDialog_; }

    int MsgBox(const QString& prompt, int style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void ShowOpen(FileDialog& dialog) override;
    void Beep() override { ++beeps_; }

  private:
    struct Expected {
        ShownPrompt::Kind kind;
        QString text;
        std::optional<int> style;
        std::optional<QString> expectedDefault;
        int answer = 0;
        QString answerText;
        WhileShown whileShown;
        bool startOnly = false;
    };
    bool takeExpected(ShownPrompt::Kind kind, const QString& text, Expected& out);

    QList<Expected> expected_;
    QList<ShownPrompt> shown_;
    FileDialog lastDialog_;
    int unexpected_ = 0;
    int beeps_ = 0;
};

}  // namespace lumarc::test
