#pragma once
// txtTerm, the terminal area: an editable plain-text view that keeps the text-box model exactly.
//
// The model is the text as a text box holds it: a line end is the two characters CR LF, other
// control characters are kept as they are. The view shows each CR LF as a line break and every
// other control character (a lone CR or LF included) as its Unicode control picture, so
// nothing received is invisible.
//
// The model is authoritative and changes at once: length() and text() cost nothing, and the
// receive path's appends, trims and replacements are plain string operations. The view catches
// up at most once a frame (kViewRefreshMs), replacing only the stretch of the document that
// differs from the model, so a flood of chunks never lays out text that nobody sees. A catch-up
// that costs much (a flood of random bytes makes the whole document new each frame, short
// lines and control pictures to lay out) spaces the next one out, so the view takes at most a
// share of the thread (kCatchUpShare) and the rest goes on receiving; it is never more than
// kLongestViewLagMs behind. Before any user input reaches the view it is brought up to date, so
// user edits (typing with the port closed or echo on, paste, cut, drag) act on what the user
// sees and flow back into the model through the document's change signal.
//
// Key presses that produce characters are first offered to a handler with the character's code
// (its ISO-8859-1 value; characters outside it are '?'); the handler swallows the key by setting
// the code to 0. Keys that produce no character keep their ordinary effect.
//
// Text committed by an input method and pasted or dropped text go to a text handler, which sends
// it while the port is open and says what the echo shows; with the port closed they edit the
// text box as usual. Copy gives the characters received (an ESC as ESC, not its picture).
// Copy and Paste are Ctrl+Shift+C / Ctrl+Shift+V and Shift+Insert, so that
// Ctrl+letter always reaches the key handler as its control code.

#include "common/TextBox.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <optional>

class QTimer;

namespace lumarc {

// The displayed form of model text: CR LF pairs become paragraph separators, other control
// characters (below 32 except tab, and DEL) their control pictures.
QString displayTextOf(QStringView model);
// The model form of displayed (or typed, or pasted) text: the inverse of displayTextOf; a line
// or paragraph separator becomes CR LF.
QString modelTextOf(QStringView display);
// What Copy puts on the clipboard for displayed text: the characters the view stands for, a
// control picture as its control character and each line break as LF.
QString copiedTextOf(QStringView display);
// The code a typed character is sent as: its ISO-8859-1 value, or '?' outside that set.
int keyCodeOf(char32_t character);

// How long the view may lag behind the model: one frame.
inline constexpr int kViewRefreshMs = 15;
// Catch-ups come at most a frame apart, or further while one costs more than an eighth of the
// time between them, up to kLongestViewLagMs apart.
inline constexpr int kCatchUpShare = 8;
inline constexpr int kLongestViewLagMs = 100;

class TerminalArea : public QPlainTextEdit, public TextBox {
    Q_OBJECT
  public:
    // Receives each typed character's code; setting it to 0 swallows the key.
    using KeyPressHandler = std::function<void(int& keyAscii)>;

    // Receives committed or pasted text while sendsKeys() holds; returns what the echo shows in
    // the model (empty: nothing shows).
    using TextHandler = std::function<QString(const QString& text)>;
    using SendsKeys = std::function<bool()>;

    explicit TerminalArea(QWidget* parent = nullptr);

    void setKeyPressHandler(KeyPressHandler handler) { keyPressHandler_ = std::move(handler); }
    // While set, text appended at the end gets the stamp's text before each line it starts.
    using LineStamp = std::function<QString()>;
    void setLineStamp(LineStamp stamp) { lineStamp_ = std::move(stamp); }
    void setTextHandler(TextHandler handler, SendsKeys sendsKeys) {
        textHandler_ = std::move(handler);
        sendsKeys_ = std::move(sendsKeys);
    }

    // Puts a line of the program's own at the end (on a line of its own); it gets no line stamp,
    // and received backspaces do not take it back.
    void appendMarkerLine(const QString& line);

    // Brings the view up to date with the model now instead of within the next frame.
    void showPendingChanges();

    void setTextColor(const QColor& color);
    QColor textColor() const;

    // Every match of term in sight is highlighted; an empty term shows none.
    void setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity);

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
    int trimLimit() const override { return trimLimit_; }
    int keptLength() const override { return std::min(keptLength_, length()); }
    void setTrimLimit(int limit) { trimLimit_ = limit; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Pasted or dropped text: its line ends, whatever their form, become text-box line ends.
    void insertFromMimeData(const QMimeData* source) override;
    // Copied or dragged text: the received characters, not their pictures.
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // text with the line stamp before each line it starts at position.
    QString stampedAt(int position, const QString& text) const;
    bool keysLeave() const { return textHandler_ && sendsKeys_ && sendsKeys_(); }
    // A key whose typed text the key-press handler takes (not Copy, Paste or Delete).
    bool goesToTheHandler(const QKeyEvent& event) const;
    // Marks the view as behind the model; it catches up within a frame.
    void scheduleRefresh(bool textChanged);
    // Removes from the view what was trimmed from the model's front since it was last shown.
    void dropTrimmedFromView();
    // Document position of a position in the shown text (the middle of a CR LF maps to its
    // line break).
    int documentPosition(int shownPosition) const;
    // Position in the shown text of a document position.
    int shownPosition(int documentPosition) const;
    // Takes the selection the user made in the view into the model.
    void takeSelectionFromView();
    // Takes a change the user made in the view into the model.
    void takeEditFromView(int position, int removed, int added);

    QString model_;
    int selStart_ = 0;
    int selLength_ = 0;
    // The model text as the document shows it now; equal to model_ once the view caught up.
    QString shown_;
    bool textBehind_ = false;
    // Characters removed from the model's front since the view last caught up.
    int trimmedSinceShown_ = 0;
    bool selectionBehind_ = false;
    QTimer* refresh_ = nullptr;
    // What the last catch-up and the last paint cost, in nanoseconds.
    qint64 catchUpNs_ = 0;
    qint64 paintNs_ = 0;
    // True while this class changes the view itself, so its own changes are not taken back.
    bool changingView_ = false;
    KeyPressHandler keyPressHandler_;
    int trimLimit_ = kDefaultTrimLimit;
    // The model's characters up to the end of the last marker line.
    int keptLength_ = 0;
    LineStamp lineStamp_;
    TextHandler textHandler_;
    SendsKeys sendsKeys_;
    QString highlightTerm_;
    Qt::CaseSensitivity highlightSensitivity_ = Qt::CaseInsensitive;
};

// The characters a key press types: its text, and for Ctrl+letter (Ctrl+@ to Ctrl+_) its control
// code.
QString typedTextOf(const QKeyEvent& event);
// Copy and Paste as terminal programs bind them, leaving Ctrl+C and Ctrl+V to the line.
bool isTerminalCopyKey(const QKeyEvent& event);
bool isTerminalPasteKey(const QKeyEvent& event);

}  // namespace lumarc
