#pragma once
// LinesView: the scrolling surface the Terminal (VT) and Hex views share. It shows a window of
// numbered lines that a subclass keeps (absolute numbers, oldest dropped first), draws only the
// rows in sight, and redraws at most once a frame however often the lines change. It owns the
// selection (by mouse, Select All, a found match), Copy, Find and the terminal clipboard keys;
// other keys and committed text go to the subclass.

#include "terminal/views/ViewRules.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <functional>

class QTimer;

namespace lumarc {

class LinesView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Sends pasted or committed text through the key path.
    using TextSender = std::function<void(const QString& text)>;

    explicit LinesView(QWidget* parent = nullptr);

    void setTextSender(TextSender sender) { textSender_ = std::move(sender); }
    void setViewFont(const QFont& font);

    void copy();
    void paste();
    void selectAll();
    QString selectedText() const;
    // Selects and shows the next match after (or before) the selection; false when none.
    bool find(const QString& text, bool backwards, Qt::CaseSensitivity sensitivity);
    // Every match of term in sight is highlighted; an empty term shows none.
    void setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity);
    virtual void clearView() = 0;

    // The subclass's lines changed: drawn within a frame.
    void linesChanged();

    // The lines kept: numbers firstLine() .. firstLine() + lineCount() - 1.
    virtual qint64 firstLine() const = 0;
    virtual qint64 lineCount() const = 0;
    virtual QString lineText(qint64 number) const = 0;
    // A line's text with the grid columns it takes; one column a character unless overridden.
    virtual GridText gridText(qint64 number) const { return {lineText(number), {}}; }

    int visibleRows() const;
    int visibleColumns() const;
    qint64 topLine() const;
    // The font the lines are drawn in (one whose glyphs advance alike) and the width of a grid
    // cell, one glyph's advance.
    const QFont& viewFont() const { return font_; }
    int cellWidth() const { return cellWidth_; }

  Q_SIGNALS:
    void gridResized(int columns, int rows);

  protected:
    // Draws one line with its top at y.
    virtual void drawLine(QPainter& painter, qint64 number, int y) = 0;
    virtual void gridChanged(int /*columns*/, int /*rows*/) {}
    // Pixels left of the lines' first column (a timestamp gutter).
    virtual int gutterWidth() const { return 0; }
    // The grid follows a changed gutter.
    void relayOut();
    // A key that is not a clipboard key.
    virtual void typeKey(QKeyEvent* event) = 0;

    int cellHeight() const { return cellHeight_; }
    int ascent() const { return ascent_; }
    const QFont& boldFont() const { return boldFont_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // A place between two grid columns; an edge inside a character takes the whole of it.
    struct Point {
        qint64 line = 0;
        int column = 0;
    };
    Point pointAt(const QPoint& position) const;
    void takeFont(const QFont& font);
    void refresh();
    void updateScrollBar();
    void scrollToLine(qint64 number);
    // Selection in reading order.
    std::pair<Point, Point> selection() const;

    QFont font_;
    QFont boldFont_;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    QTimer* refresh_ = nullptr;
    // Follows the newest line until the user scrolls away from the bottom.
    bool following_ = true;
    qint64 top_ = 0;
    bool adjustingScrollBar_ = false;
    bool hasSelection_ = false;
    Point anchor_;
    Point end_;
    TextSender textSender_;
    int gridColumns_ = 0;
    int gridRows_ = 0;
    QString highlightTerm_;
    Qt::CaseSensitivity highlightSensitivity_ = Qt::CaseInsensitive;
};

}  // namespace lumarc
