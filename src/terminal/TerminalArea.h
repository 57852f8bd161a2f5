#pragma once
// txtTerm, the terminal area: an editable plain-text view that keeps the text-box model exactly.
//
// The model is the text as a text box holds it: a line end is the two characters CR LF, other
// control characters are kept as they are. The view shows each CR LF as a line break and every
// other control character (a lone CR or LF included) as its Unicode control picture, so
// nothing received is invisible. The widget owns a copy of the model text, so length() and
// text() cost nothing, and it changes only the touched stretch of the document: appending at
// the end, replacing the last character and removing a leading stretch never lay out the rest.
//
// User edits (typing with the port closed or echo on, paste, cut, drag) flow back into the
// model through the document's change signal, so the model and the view never differ.
//
// Key presses that produce characters are first offered to a handler with the character's code
// (its ISO-8859-1 value; characters outside it are '?'); the handler swallows the key by setting
// the code to 0. Keys that produce no character keep their ordinary effect.

#include "common/TextBox.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <functional>

namespace lumarc {

// The displayed form of model text: CR LF pairs become paragraph separators, other control
// characters (below 32 except tab, and DEL) their control pictures.
QString displayTextOf(QStringView model);
// The model form of displayed (or typed, or pasted) text: the inverse of displayTextOf; a line
// or paragraph separator becomes CR LF.
QString modelTextOf(QStringView display);
// The code a typed character is sent as: its ISO-8859-1 value, or '?' outside that set.
int keyCodeOf(char32_t character);

class TerminalArea : public QPlainTextEdit, public TextBox {
    Q_OBJECT
  public:
    // Receives each typed character's code; setting it to 0 swallows the key.
    using KeyPressHandler = std::function<void(int& keyAscii)>;

    explicit TerminalArea(QWidget* parent = nullptr);

    void setKeyPressHandler(KeyPressHandler handler) { keyPressHandler_ = std::move(handler); }

    void setTextColor(const QColor& color);
    QColor textColor() const;

    // TextBox
    int length() const override { return static_cast<int>(model_.size()); }
    QString text() const override { return model_; }
    void setText(const QString& text) override;
    int selStart() const override { return selStart_; }
    void setSelStart(int start) override;
    int selLength() const override { return selLength_; }
    void setSelLength(int length) override;
    QString selText() const override { return model_.mid(selStart_, selLength_); }
    void setSelText(const QString& text) override;
    void removeLeading(int count) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Pasted or dropped text: its line ends, whatever their form, become text-box line ends.
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // Replaces model [start, end) by text and re-renders only that stretch of the view (widened
    // by a neighbouring CR or LF, so a pair joined or split by the change is drawn right).
    void replaceModel(int start, int end, const QString& text);
    // Document position of a model position (the middle of a CR LF maps to its line break).
    int documentPosition(int modelPosition) const;
    // Model position of a document position; valid while the view is in step with the model.
    int modelPosition(int documentPosition) const;
    // CR LF pairs wholly inside model [0, position).
    int pairsBefore(int position) const;
    // Shows the model selection in the view.
    void showSelection();
    // Takes the selection the user made in the view into the model.
    void takeSelectionFromView();
    // Takes a change the user made in the view into the model.
    void takeEditFromView(int position, int removed, int added);

    QString model_;
    // CR LF pairs in model_; the view has one line break for each.
    int pairs_ = 0;
    int selStart_ = 0;
    int selLength_ = 0;
    // True while this class changes the view itself, so its own changes are not taken back.
    bool changingView_ = false;
    KeyPressHandler keyPressHandler_;
};

}  // namespace lumarc
