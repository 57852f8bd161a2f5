/*
 * Adapts the Text, VT and Hex widgets to one view interface, mostly by forwarding calls. The two
 * grid views get their tools from LinesViewTools, which works on whatever lines() returns, and
 * they own their widgets; the Text adapter only borrows its own. Received bytes enter the VT
 * screen with a live flag. An answer the screen makes leaves through answers_, with answering_ set
 * so that sent() does not feed it back as echo.
 */
#include "terminal/views/BuiltInViews.h"

#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/views/HexView.h"
#include "terminal/views/StampHighlighter.h"
#include "terminal/views/VtView.h"

#include <QTextDocument>

namespace lumarc {

void LinesViewTools::copy() {
    lines().copy();
}

void LinesViewTools::paste() {
    lines().paste();
}

void LinesViewTools::selectAll() {
    lines().selectAll();
}

void LinesViewTools::clear() {
    lines().clearView();
}

bool LinesViewTools::find(const QString& what, bool backwards, Qt::CaseSensitivity sensitivity) {
    return lines().find(what, backwards, sensitivity);
}

void LinesViewTools::setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) {
    lines().setFindHighlight(term, sensitivity);
}

QWidget* TextViewAdapter::widget() {
    return &text_;
}

void TextViewAdapter::echoLine(const QByteArray& bytes) {
    // Moving to the end first puts the echo after the existing text, wherever the user left the
    // caret.
    text_.setSelStart(text_.length());
    text_.setSelText(echoTextOf(bytes));
}

void TextViewAdapter::copy() {
    text_.copy();
}

void TextViewAdapter::paste() {
    text_.paste();
}

void TextViewAdapter::selectAll() {
    // Pending changes go in first, so that the selection covers them too.
    text_.showPendingChanges();
    text_.selectAll();
}

bool TextViewAdapter::find(const QString& what, bool backwards, Qt::CaseSensitivity sensitivity) {
    text_.showPendingChanges();
    // With no flags set the search runs forwards and ignores case.
    QTextDocument::FindFlags flags;
    if (backwards) {
        flags |= QTextDocument::FindBackward;
    }
    if (sensitivity == Qt::CaseSensitive) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    return text_.find(what, flags);
}

void TextViewAdapter::setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) {
    text_.setFindHighlight(term, sensitivity);
}

void TextViewAdapter::setFonts(const QFont& /*grid*/, const QFont& text) {
    text_.setFont(text);
}

void TextViewAdapter::setTimestamps(Timestamps mode, const Clock& clock, qint64 portOpenedMs) {
    timestamps_ = mode;
    clock_ = clock;
    portOpenedMs_ = portOpenedMs;
    if (mode == Timestamps::Off) {
        text_.setLineStamp({});
    } else {
        // The stamp is computed when a line needs it, from the members and not the arguments:
        // clock_ is a copy that outlasts this call, and a later setPortOpened() takes effect
        // without installing the function again.
        text_.setLineStamp([this] { return timestampText(timestamps_, clock_(), portOpenedMs_); });
    }
    recolour();
}

void TextViewAdapter::recolour() {
    // The colours are given at construction, so a change of mode or a first marker replaces the
    // highlighter. The old one goes first, so two never work on the document at once.
    delete stampColours_;
    stampColours_ = nullptr;
    // Without stamps or markers there is nothing to colour: a flood costs no highlighting.
    if (timestamps_ == Timestamps::Off && !marked_) {
        return;
    }
    const ViewColours colours = viewColoursFor(text_.palette().color(QPalette::Base));
    // With markers but timestamps off, the stamp colour is an invalid QColor.
    stampColours_ = new StampHighlighter(
        text_.document(), timestamps_ == Timestamps::Off ? QColor() : colours.timestamp,
        colours.marker);
}

void TextViewAdapter::addMarker(const QString& line) {
    text_.appendMarkerLine(line);
    // Only the first marker needs a new highlighter; later ones find it in place. marked_ stays
    // set even after clear().
    if (!marked_) {
        marked_ = true;
        recolour();
    }
}

void TextViewAdapter::clear() {
    text_.setText(QString());
}

VtViewAdapter::VtViewAdapter(QWidget* parent, Sender answers, StatusSender status)
    : vt_(new VtView(parent)), answers_(std::move(answers)), status_(std::move(status)) {
    // Only the shown screen answers the far end's queries.
    vt_->setAnswerSender([this](const QByteArray& answer, bool answerable) {
        if (isShown() && answerable) {
            // Set only around the call, so it covers a sent() that happens before answers_
            // returns.
            answering_ = true;
            answers_(answer);
            answering_ = false;
        }
    });
    // With vt_ as the context object, the connection ends when the widget does.
    QObject::connect(vt_, &LinesView::gridResized, vt_, [this](int columns, int rows) {
        if (isShown()) {
            showGridSize(columns, rows);
        }
    });
}

// Deleting the widget here also takes it out of its parent. The adapter must go before that
// parent, which would otherwise delete the widget first.
VtViewAdapter::~VtViewAdapter() {
    delete vt_;
}

LinesView& VtViewAdapter::lines() {
    return *vt_;
}

QWidget* VtViewAdapter::widget() {
    return vt_;
}

void VtViewAdapter::received(const QByteArray& bytes, qint64 /*timeMs*/, bool live) {
    vt_->feed(bytes, live);
}

void VtViewAdapter::sent(const QByteArray& bytes, qint64 /*timeMs*/, bool echoOn) {
    // A hidden screen gets no echo, and it does not catch up on it later.
    if (echoOn && isShown() && !answering_) {
        vt_->feed(bytes);
    }
}

void VtViewAdapter::addMarker(const QString& line) {
    VtScreen& screen = vt_->screen();
    // At column 0 the marker starts at once; at column 12, say, a line break comes first, so the
    // marker never joins device output.
    QByteArray bytes = screen.cursorColumn() == 0 ? QByteArray() : QByteArrayLiteral("\r\n");
    // Grey, then the default colour again.
    bytes += "\x1b[90m";
    // Encoded the way the screen currently decodes its input, or accented letters would come out
    // wrong.
    bytes += screen.utf8() ? line.toUtf8() : line.toLatin1();
    bytes += "\x1b[39m\r\n";
    // Not live, as these bytes did not come from the far end.
    vt_->feed(bytes, false);
}

void VtViewAdapter::setFonts(const QFont& grid, const QFont& /*text*/) {
    vt_->setViewFont(grid);
}

void VtViewAdapter::setTimestamps(Timestamps mode, const Clock& clock, qint64 portOpenedMs) {
    vt_->setTimestamps(mode, clock, portOpenedMs);
}

void VtViewAdapter::setPortOpened(qint64 portOpenedMs) {
    vt_->setPortOpened(portOpenedMs);
}

void VtViewAdapter::setLineLimit(int lines) {
    vt_->screen().setScrollbackLimit(lines);
    vt_->linesChanged();
}

void VtViewAdapter::chosen() {
    // Size changes while the view was hidden were not reported, so the current size is told now.
    showGridSize(vt_->visibleColumns(), vt_->visibleRows());
}

void VtViewAdapter::showGridSize(int columns, int rows) {
    // 80 columns and 24 rows give "80x24".
    status_(QStringLiteral("%1x%2").arg(columns).arg(rows));
}

HexViewAdapter::HexViewAdapter(QWidget* parent) : hex_(new HexView(parent)) {}

HexViewAdapter::~HexViewAdapter() {
    delete hex_;
}

LinesView& HexViewAdapter::lines() {
    return *hex_;
}

QWidget* HexViewAdapter::widget() {
    return hex_;
}

void HexViewAdapter::received(const QByteArray& bytes, qint64 timeMs, bool /*live*/) {
    // The second argument is the direction: false for received, true for sent.
    hex_->add(bytes, false, timeMs);
}

void HexViewAdapter::sent(const QByteArray& bytes, qint64 timeMs, bool /*echoOn*/) {
    hex_->add(bytes, true, timeMs);
}

void HexViewAdapter::setFonts(const QFont& grid, const QFont& /*text*/) {
    hex_->setViewFont(grid);
}

// The clock is not needed, since add() is given the time of each chunk.
void HexViewAdapter::setTimestamps(Timestamps mode, const Clock& /*clock*/, qint64 portOpenedMs) {
    hex_->setTimestamps(mode, portOpenedMs);
}

void HexViewAdapter::setPortOpened(qint64 portOpenedMs) {
    hex_->setPortOpened(portOpenedMs);
}

void HexViewAdapter::setLineLimit(int lines) {
    // The new limit goes to the log first; then the view is told that its lines may have changed.
    hex_->log().setRowLimit(lines);
    hex_->linesChanged();
}

}  // namespace lumarc
