#include "terminal/TerminalArea.h"

#include "terminal/views/ViewRules.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace lumarc {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr char16_t kTab = u'\t';
constexpr char16_t kDelete = 0x7F;
constexpr qint64 kNsPerMs = 1'000'000;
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

QString copiedTextOf(QStringView display) {
    QString out = modelTextOf(display);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

QString typedTextOf(const QKeyEvent& event) {
    // Ctrl+letter is its control code, whatever text the platform put in the event.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const int key = event.key();
    if (mods == Qt::ControlModifier && key >= Qt::Key_At && key <= Qt::Key_Underscore) {
        return QString(QChar(char16_t(key - Qt::Key_At)));
    }
    return event.text();
}

bool isTerminalCopyKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_C && mods == (Qt::ControlModifier | Qt::ShiftModifier)) ||
           (event.key() == Qt::Key_Insert && mods == Qt::ControlModifier);
}

bool isTerminalPasteKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_V && mods == (Qt::ControlModifier | Qt::ShiftModifier)) ||
           (event.key() == Qt::Key_Insert && mods == Qt::ShiftModifier);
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
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kViewRefreshMs);
    // Hidden behind another view, the model still changes but nothing is laid out until shown.
    connect(refresh_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            showPendingChanges();
        }
    });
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
    model_ = text;
    keptLength_ = 0;
    trimmedSinceShown_ = 0;
    selStart_ = 0;
    selLength_ = 0;
    scheduleRefresh(true);
}

void TerminalArea::appendMarkerLine(const QString& line) {
    if (!model_.isEmpty() && !model_.endsWith(QStringLiteral("\r\n"))) {
        model_.append(QStringLiteral("\r\n"));
    }
    model_.append(line + QStringLiteral("\r\n"));
    keptLength_ = length();
    selStart_ = length();
    selLength_ = 0;
    scheduleRefresh(true);
}

void TerminalArea::setSelStart(int start) {
    selStart_ = std::clamp(start, 0, length());
    selLength_ = 0;
    scheduleRefresh(false);
}

void TerminalArea::setSelLength(int length) {
    selLength_ = std::clamp(length, 0, this->length() - selStart_);
    scheduleRefresh(false);
}

void TerminalArea::setSelText(const QString& given) {
    const QString text = lineStamp_ && selStart_ + selLength_ == length() && !given.isEmpty()
                             ? stampedAt(selStart_, given)
                             : given;
    model_.replace(selStart_, selLength_, text);
    selStart_ += static_cast<int>(text.size());
    selLength_ = 0;
    scheduleRefresh(true);
}

QString TerminalArea::stampedAt(int position, const QString& text) const {
    bool atLineStart = position == 0 || isPairAt(model_, position - 2);
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (atLineStart && text[i] != kCr && text[i] != kLf) {
            out += lineStamp_();
            atLineStart = false;
        }
        out += text[i];
        if (text[i] == kLf && i > 0 && text[i - 1] == kCr) {
            atLineStart = true;
        }
    }
    return out;
}

void TerminalArea::removeLeading(int count) {
    count = std::clamp(count, 0, length());
    model_.remove(0, count);
    keptLength_ = std::max(keptLength_ - count, 0);
    trimmedSinceShown_ += count;
    selStart_ = length();
    selLength_ = 0;
    scheduleRefresh(true);
}

void TerminalArea::scheduleRefresh(bool textChanged) {
    textBehind_ = textBehind_ || textChanged;
    selectionBehind_ = true;
    // Not restarted by later changes, so a steady flood still shows every frame.
    if (!refresh_->isActive()) {
        const qint64 costMs = (catchUpNs_ + paintNs_) * kCatchUpShare / kNsPerMs;
        refresh_->start(int(std::clamp<qint64>(costMs, kViewRefreshMs, kLongestViewLagMs)));
    }
}

void TerminalArea::showPendingChanges() {
    refresh_->stop();
    QElapsedTimer cost;
    cost.start();
    const auto measured = qScopeGuard([&] { catchUpNs_ = cost.nsecsElapsed(); });
    if (textBehind_) {
        textBehind_ = false;
        dropTrimmedFromView();
        // The one stretch that differs: everything between the common beginning and end,
        // widened by a CR before it or an LF after it so a pair it joins or splits is redrawn.
        const qsizetype shortest = std::min(shown_.size(), model_.size());
        qsizetype same = 0;
        while (same < shortest && shown_[same] == model_[same]) {
            ++same;
        }
        qsizetype sameEnd = 0;
        while (sameEnd < shortest - same &&
               shown_[shown_.size() - 1 - sameEnd] == model_[model_.size() - 1 - sameEnd]) {
            ++sameEnd;
        }
        if (same > 0 && shown_[same - 1] == kCr) {
            --same;
        }
        if (sameEnd > 0 && shown_[shown_.size() - sameEnd] == kLf) {
            --sameEnd;
        }
        const int from = documentPosition(static_cast<int>(same));
        const int to = documentPosition(static_cast<int>(shown_.size() - sameEnd));
        QTextCursor changed(document());
        changed.setPosition(from);
        changed.setPosition(to, QTextCursor::KeepAnchor);
        changingView_ = true;
        changed.insertText(
            displayTextOf(QStringView(model_).mid(same, model_.size() - sameEnd - same)));
        changingView_ = false;
        shown_ = model_;
    }
    if (selectionBehind_) {
        selectionBehind_ = false;
        QTextCursor cursor = textCursor();
        cursor.setPosition(documentPosition(selStart_));
        cursor.setPosition(documentPosition(selStart_ + selLength_), QTextCursor::KeepAnchor);
        changingView_ = true;
        setTextCursor(cursor);
        changingView_ = false;
    }
}

void TerminalArea::dropTrimmedFromView() {
    // Only a hint: whatever it leaves wrong, the comparison with the model puts right. A cut
    // through a CR LF keeps the CR, so the rest still shows as it is.
    int trimmed = std::min(trimmedSinceShown_, static_cast<int>(shown_.size()));
    trimmedSinceShown_ = 0;
    if (isPairAt(shown_, trimmed - 1)) {
        --trimmed;
    }
    if (trimmed <= 0) {
        return;
    }
    QTextCursor leading(document());
    leading.setPosition(documentPosition(trimmed), QTextCursor::KeepAnchor);
    changingView_ = true;
    leading.removeSelectedText();
    changingView_ = false;
    shown_.remove(0, trimmed);
}

int TerminalArea::documentPosition(int shownPosition) const {
    // Count pairs from whichever end is nearer: the receive path works at the end, trimming at
    // the start. Every pair shown is one line break of the document.
    const int lineBreaks = document()->blockCount() - 1;
    const qsizetype size = shown_.size();
    const int before = shownPosition <= size / 2
                           ? countPairs(shown_, 0, shownPosition)
                           : lineBreaks - countPairs(shown_, std::max(shownPosition - 1, 0), size);
    const int inMiddleOfPair = isPairAt(shown_, shownPosition - 1) ? 1 : 0;
    return shownPosition - before - inMiddleOfPair;
}

int TerminalArea::shownPosition(int documentPosition) const {
    // Every line break before the position stands for one CR LF, so one extra character each.
    const QTextBlock block = document()->findBlock(documentPosition);
    const int lineBreaks = block.isValid() ? block.blockNumber() : document()->blockCount() - 1;
    return std::clamp(documentPosition + lineBreaks, 0, static_cast<int>(shown_.size()));
}

void TerminalArea::takeSelectionFromView() {
    if (changingView_) {
        return;
    }
    const QTextCursor cursor = textCursor();
    selStart_ = std::min(shownPosition(cursor.selectionStart()), length());
    selLength_ =
        std::clamp(shownPosition(cursor.selectionEnd()) - selStart_, 0, length() - selStart_);
    selectionBehind_ = false;
}

void TerminalArea::takeEditFromView(int position, int removed, int added) {
    if (changingView_) {
        return;
    }
    // The document may report its final, invisible paragraph end as part of the change.
    const int oldDocumentLength = document()->characterCount() - 1 - added + removed;
    position = std::clamp(position, 0, std::max(oldDocumentLength, 0));
    const int excess = position + removed - oldDocumentLength;
    if (excess > 0) {
        removed -= excess;
        added -= excess;
    }
    removed = std::max(removed, 0);
    added = std::clamp(added, 0, std::max(document()->characterCount() - 1 - position, 0));

    // The shown text as it was before the change; shown_ takes the change below.
    const QString before = shown_;
    // Everything before the change is as it was, so its line breaks still count.
    const int start =
        std::min(position + document()->findBlock(position).blockNumber(), int(before.size()));
    int end = start;
    for (int i = 0; i < removed && end < before.size(); ++i) {
        end += isPairAt(before, end) ? 2 : 1;
    }
    QTextCursor addedText(document());
    addedText.setPosition(position);
    addedText.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString inserted = modelTextOf(addedText.selectedText());

    // A typed character may join a lone CR and LF around it (or a pasted one split a pair):
    // the widened stretch is drawn as the model says it is.
    const bool crBefore = start > 0 && before[start - 1] == kCr;
    const bool lfAfter = end < before.size() && before[end] == kLf;
    const int from = crBefore ? start - 1 : start;
    const int to = lfAfter ? end + 1 : end;
    const QString region = before.mid(from, start - from) + inserted + before.mid(end, to - end);
    shown_.replace(from, to - from, region);

    // Input brings the view up to date first, so the model is what the user edited. Should the
    // view change behind the model all the same, the edit is kept where both still agree.
    if (!textBehind_) {
        model_ = shown_;
    } else if (model_.left(end) == before.left(end)) {
        model_.replace(start, end - start, inserted);
    }

    const int documentFrom = position - (crBefore ? 1 : 0);
    const int documentTo = position + added + (lfAfter ? 1 : 0);
    QTextCursor drawn(document());
    drawn.setPosition(documentFrom);
    drawn.setPosition(documentTo, QTextCursor::KeepAnchor);
    const QString wanted = displayTextOf(region);
    if (drawn.selectedText() != wanted) {
        changingView_ = true;
        drawn.insertText(wanted);
        changingView_ = false;
        selStart_ = std::min(start + static_cast<int>(inserted.size()), length());
        selLength_ = 0;
        selectionBehind_ = true;
        showPendingChanges();
        return;
    }
    takeSelectionFromView();
}

bool TerminalArea::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // A typed key goes to the handler first, which works on the model; keyPressEvent
            // shows the text before the key acts here. Laid out for every key, a flood would be
            // laid out once more for each key typed into it.
            if (!goesToTheHandler(*static_cast<QKeyEvent*>(event))) {
                showPendingChanges();
            }
            break;
        case QEvent::Show:
        case QEvent::InputMethod:
            showPendingChanges();
            break;
        default:
            break;
    }
    return QPlainTextEdit::event(event);
}

void TerminalArea::setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) {
    highlightTerm_ = term;
    highlightSensitivity_ = sensitivity;
    viewport()->update();
}

void TerminalArea::paintEvent(QPaintEvent* event) {
    QElapsedTimer cost;
    cost.start();
    QPlainTextEdit::paintEvent(event);
    paintNs_ = cost.nsecsElapsed();
    if (highlightTerm_.isEmpty()) {
        return;
    }
    // Only the blocks in sight are searched, so a long scrollback costs nothing extra.
    QPainter painter(viewport());
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom) {
            break;
        }
        const QTextLayout* layout = block.layout();
        for (const auto& [start, length] :
             findMatches(block.text(), highlightTerm_, highlightSensitivity_)) {
            // A match may wrap: one rectangle for each of its lines.
            for (int at = start; at < start + length;) {
                const QTextLine line = layout->lineForTextPosition(at);
                if (!line.isValid()) {
                    break;
                }
                const int lineEnd = line.textStart() + line.textLength();
                const int until = std::min(start + length, lineEnd);
                const qreal left = line.cursorToX(at);
                const qreal right = line.cursorToX(until);
                paintFindMark(
                    painter,
                    QRectF(box.left() + left, box.top() + line.y(), right - left, line.height()),
                    palette().color(QPalette::Base));
                at = std::max(until, at + 1);
            }
        }
    }
}

bool TerminalArea::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            showPendingChanges();
            break;
        default:
            break;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void TerminalArea::contextMenuEvent(QContextMenuEvent* event) {
    showPendingChanges();
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu names the keys that really copy and paste here; Ctrl+C and Ctrl+V go to the line.
    const QHash<QString, QString> terminalKeys = {
        {QStringLiteral("edit-copy"), QStringLiteral("Ctrl+Shift+C")},
        {QStringLiteral("edit-paste"), QStringLiteral("Ctrl+Shift+V")}};
    for (QAction* entry : menu->actions()) {
        const QString key = terminalKeys.value(entry->objectName());
        if (!key.isEmpty()) {
            entry->setText(entry->text().section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') +
                           key);
        }
    }
    // Received text may arrive while the menu is open; its command must act on what is shown.
    connect(menu.get(), &QMenu::aboutToHide, this, &TerminalArea::showPendingChanges);
    menu->exec(event->globalPos());
}

void TerminalArea::inputMethodEvent(QInputMethodEvent* event) {
    showPendingChanges();
    const QString committed = event->commitString();
    if (committed.isEmpty() || !keysLeave()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Committed text leaves as typed keys do; only the echo, if any, is inserted.
    const QString shown = textHandler_(committed);
    QInputMethodEvent replaced(event->preeditString(), event->attributes());
    replaced.setCommitString(displayTextOf(shown), shown.isEmpty() ? 0 : event->replacementStart(),
                             shown.isEmpty() ? 0 : event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    event->accept();
}

bool TerminalArea::goesToTheHandler(const QKeyEvent& event) const {
    // Delete edits; it is no character to send.
    return keyPressHandler_ && !isTerminalCopyKey(event) && !isTerminalPasteKey(event) &&
           event.key() != Qt::Key_Delete && !typedTextOf(event).isEmpty();
}

void TerminalArea::keyPressEvent(QKeyEvent* event) {
    if (isTerminalCopyKey(*event)) {
        copy();
        event->accept();
        return;
    }
    if (isTerminalPasteKey(*event)) {
        paste();
        event->accept();
        return;
    }
    if (!goesToTheHandler(*event)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString typed = typedTextOf(*event);
    const bool leaves = keysLeave();
    bool swallowed = false;
    QString sentText;
    for (const char32_t character : typed.toUcs4()) {
        int keyAscii = keyCodeOf(character);
        sentText.append(QChar(char16_t(keyAscii)));
        keyPressHandler_(keyAscii);
        swallowed = swallowed || keyAscii == 0;
    }
    if (swallowed) {
        event->accept();
        return;
    }
    // The handler may have changed the text; the key acts on what is shown.
    showPendingChanges();
    if (leaves) {
        // Ctrl+V sent its control code; it must not paste the clipboard to the line as well.
        if (event->matches(QKeySequence::Paste)) {
            event->accept();
            return;
        }
        // The echo shows what was sent, so a character outside ISO-8859-1 shows as '?'.
        if (sentText != typed) {
            insertPlainText(displayTextOf(sentText));
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData* TerminalArea::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(copiedTextOf(textCursor().selectedText()));
    return data;
}

void TerminalArea::insertFromMimeData(const QMimeData* source) {
    showPendingChanges();
    if (source == nullptr || !source->hasText()) {
        return;
    }
    if (keysLeave()) {
        // Pasted or dropped text goes to the line; only its echo shows here.
        const QString shown = textHandler_(source->text());
        if (!shown.isEmpty()) {
            insertPlainText(displayTextOf(shown));
        }
        return;
    }
    insertPlainText(displayTextOf(withTextBoxLineEnds(source->text())));
}

}  // namespace lumarc
