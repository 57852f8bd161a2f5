#include "terminal/TerminalArea.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace lumarc {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr char16_t kTab = u'\t';
constexpr char16_t kDelete = 0x7F;
constexpr char16_t kFirstPrintable = 0x20;
// Unicode's visible stand-ins for the control characters: U+2400 + code, and U+2421 for DEL.
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char32_t kLastLatin1 = 0xFF;
constexpr int kUnsendable = '?';

bool isPairAt(QStringView text, qsizetype i) {
    return i >= 0 && i + 1 < text.size() && text[i] == kCr && text[i + 1] == kLf;
}

// CR LF pairs wholly inside text [from, to).
int countPairs(QStringView text, qsizetype from, qsizetype to) {
    int pairs = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i + 1 < to; ++i) {
        if (text[i] == kCr && text[i + 1] == kLf) {
            ++pairs;
            ++i;
        }
    }
    return pairs;
}

// Line ends of pasted text in whatever form (CR LF, LF, CR) become CR LF.
QString withTextBoxLineEnds(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kCr || c == kLf) {
            out.append(QStringLiteral("\r\n"));
            if (c == kCr && i + 1 < text.size() && text[i + 1] == kLf) {
                ++i;
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace

QString displayTextOf(QStringView model) {
    QString out;
    out.reserve(model.size());
    for (qsizetype i = 0; i < model.size(); ++i) {
        const char16_t c = model[i].unicode();
        if (isPairAt(model, i)) {
            out.append(QChar::ParagraphSeparator);
            ++i;
        } else if (c < kFirstPrintable && c != kTab) {
            out.append(QChar(char16_t(kControlPictures + c)));
        } else if (c == kDelete) {
            out.append(QChar(kDeletePicture));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

QString modelTextOf(QStringView display) {
    QString out;
    out.reserve(display.size());
    for (const QChar ch : display) {
        const char16_t c = ch.unicode();
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || c == kLf) {
            out.append(QStringLiteral("\r\n"));
        } else if (c >= kControlPictures && c < kControlPictures + kFirstPrintable) {
            out.append(QChar(char16_t(c - kControlPictures)));
        } else if (c == kDeletePicture) {
            out.append(QChar(kDelete));
        } else {
            out.append(ch);
        }
    }
    return out;
}

int keyCodeOf(char32_t character) {
    return character <= kLastLatin1 ? static_cast<int>(character) : kUnsendable;
}

TerminalArea::TerminalArea(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("txtTerm"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Received text would pile up in the undo history without bound.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &TerminalArea::takeEditFromView);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &TerminalArea::takeSelectionFromView);
    connect(this, &QPlainTextEdit::selectionChanged, this, &TerminalArea::takeSelectionFromView);
}

void TerminalArea::setTextColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Text, color);
    setPalette(colours);
}

QColor TerminalArea::textColor() const {
    return palette().color(QPalette::Text);
}

void TerminalArea::setText(const QString& text) {
    replaceModel(0, length(), text);
    selStart_ = 0;
    selLength_ = 0;
    showSelection();
}

void TerminalArea::setSelStart(int start) {
    selStart_ = std::clamp(start, 0, length());
    selLength_ = 0;
    showSelection();
}

void TerminalArea::setSelLength(int length) {
    selLength_ = std::clamp(length, 0, this->length() - selStart_);
    showSelection();
}

void TerminalArea::setSelText(const QString& text) {
    replaceModel(selStart_, selStart_ + selLength_, text);
    selStart_ += static_cast<int>(text.size());
    selLength_ = 0;
    showSelection();
}

void TerminalArea::removeLeading(int count) {
    replaceModel(0, std::clamp(count, 0, length()), QString());
    selStart_ = length();
    selLength_ = 0;
    showSelection();
}

int TerminalArea::pairsBefore(int position) const {
    // Count from whichever end is nearer: the receive path works at the end, trimming at the
    // start.
    if (position <= length() / 2) {
        return countPairs(model_, 0, position);
    }
    return pairs_ - countPairs(model_, std::max(position - 1, 0), length());
}

int TerminalArea::documentPosition(int modelPosition) const {
    const int inMiddleOfPair = isPairAt(model_, modelPosition - 1) ? 1 : 0;
    return modelPosition - pairsBefore(modelPosition) - inMiddleOfPair;
}

int TerminalArea::modelPosition(int documentPosition) const {
    // Every line break before the position stands for one CR LF, so one extra character each.
    const QTextBlock block = document()->findBlock(documentPosition);
    const int lineBreaks = block.isValid() ? block.blockNumber() : pairs_;
    return std::clamp(documentPosition + lineBreaks, 0, length());
}

void TerminalArea::replaceModel(int start, int end, const QString& text) {
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    // Widen by a CR before or an LF after: the change may join or split a pair there.
    const int from = (start > 0 && model_[start - 1] == kCr) ? start - 1 : start;
    const int to = (end < length() && model_[end] == kLf) ? end + 1 : end;
    const int documentFrom = documentPosition(from);
    const int documentTo = documentPosition(to);
    const QString region = model_.mid(from, start - from) + text + model_.mid(end, to - end);
    if (documentFrom == documentTo && region.isEmpty()) {
        return;
    }
    pairs_ += countPairs(region, 0, region.size()) - countPairs(model_, from, to);
    model_.replace(from, to - from, region);

    QTextCursor cursor(document());
    cursor.setPosition(documentFrom);
    cursor.setPosition(documentTo, QTextCursor::KeepAnchor);
    changingView_ = true;
    cursor.insertText(displayTextOf(region));
    changingView_ = false;
}

void TerminalArea::showSelection() {
    const int anchor = documentPosition(selStart_);
    const int position = documentPosition(selStart_ + selLength_);
    QTextCursor cursor = textCursor();
    if (cursor.anchor() == anchor && cursor.position() == position) {
        ensureCursorVisible();
        return;
    }
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    changingView_ = true;
    setTextCursor(cursor);
    changingView_ = false;
}

void TerminalArea::takeSelectionFromView() {
    if (changingView_) {
        return;
    }
    const QTextCursor cursor = textCursor();
    selStart_ = modelPosition(cursor.selectionStart());
    selLength_ = modelPosition(cursor.selectionEnd()) - selStart_;
}

void TerminalArea::takeEditFromView(int position, int removed, int added) {
    if (changingView_) {
        return;
    }
    // The document may report its final, invisible paragraph end as part of the change.
    const int oldDocumentLength = length() - pairs_;
    position = std::clamp(position, 0, oldDocumentLength);
    const int excess = position + removed - oldDocumentLength;
    if (excess > 0) {
        removed -= excess;
        added -= excess;
    }
    removed = std::max(removed, 0);
    added = std::clamp(added, 0, document()->characterCount() - 1 - position);

    // Everything before the change is as it was, so its line breaks still count.
    const int start = std::min(position + document()->findBlock(position).blockNumber(), length());
    int end = start;
    for (int i = 0; i < removed && end < length(); ++i) {
        end += isPairAt(model_, end) ? 2 : 1;
    }
    QTextCursor addedText(document());
    addedText.setPosition(position);
    addedText.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString inserted = modelTextOf(addedText.selectedText());

    // A typed character may join a lone CR and LF around it (or a pasted one split a pair):
    // draw the widened stretch as the model says it is.
    const bool crBefore = start > 0 && model_[start - 1] == kCr;
    const bool lfAfter = end < length() && model_[end] == kLf;
    const int from = crBefore ? start - 1 : start;
    const int to = lfAfter ? end + 1 : end;
    const QString region = model_.mid(from, start - from) + inserted + model_.mid(end, to - end);
    pairs_ += countPairs(region, 0, region.size()) - countPairs(model_, from, to);
    model_.replace(from, to - from, region);

    const int documentFrom = position - (crBefore ? 1 : 0);
    const int documentTo = position + added + (lfAfter ? 1 : 0);
    QTextCursor shown(document());
    shown.setPosition(documentFrom);
    shown.setPosition(documentTo, QTextCursor::KeepAnchor);
    const QString wanted = displayTextOf(region);
    if (shown.selectedText() != wanted) {
        changingView_ = true;
        shown.insertText(wanted);
        changingView_ = false;
        selStart_ = start + static_cast<int>(inserted.size());
        selLength_ = 0;
        showSelection();
        return;
    }
    takeSelectionFromView();
}

void TerminalArea::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Delete edits; it is no character to send.
    if (!keyPressHandler_ || typed.isEmpty() || event->key() == Qt::Key_Delete) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    bool swallowed = false;
    for (const char32_t character : typed.toUcs4()) {
        int keyAscii = keyCodeOf(character);
        keyPressHandler_(keyAscii);
        swallowed = swallowed || keyAscii == 0;
    }
    if (swallowed) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TerminalArea::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText()) {
        return;
    }
    insertPlainText(displayTextOf(withTextBoxLineEnds(source->text())));
}

}  // namespace lumarc
