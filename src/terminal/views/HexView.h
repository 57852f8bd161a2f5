#pragma once
// The Hex view: a HexLog drawn as rows of offset, hex bytes and characters, received rows in
// the text colour and sent rows in a colour of their own, each row optionally starting with its
// timestamp in a third colour. Typed keys leave as the Text view's do (one byte each).
//
// A whole row is kept in sight: where the width would cut it (the window's first size is
// narrower than a row at the usual font), the view draws with a smaller size of the chosen font,
// and takes the chosen size back once the row fits. Its characters are whole pixels wide, so
// each is drawn in the cell that selection and Copy take it from.

#include "terminal/views/HexLog.h"
#include "terminal/views/LinesView.h"

#include <functional>

namespace lumarc {

class HexView : public LinesView {
    Q_OBJECT
  public:
    using KeySender = std::function<void(QKeyEvent* event)>;

    explicit HexView(QWidget* parent = nullptr);

    HexLog& log() { return log_; }
    void setKeySender(KeySender sender) { keySender_ = std::move(sender); }
    // The font chosen for the views (in place of LinesView's): drawn with as it is, or smaller
    // while a row would not fit.
    void setViewFont(const QFont& font);
    void add(const QByteArray& chunk, bool sent, qint64 timeMs);
    void setTimestamps(Timestamps mode, qint64 portOpenedMs);
    void setPortOpened(qint64 portOpenedMs);
    void clearView() override;

    qint64 firstLine() const override { return log_.firstRow(); }
    qint64 lineCount() const override { return log_.rowCount(); }
    QString lineText(qint64 number) const override;

  protected:
    void drawLine(QPainter& painter, qint64 number, int y) override;
    void typeKey(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Draws with the largest size of the chosen font at which a row fits the width.
    void fitFont();

    HexLog log_;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    KeySender keySender_;
    QFont chosenFont_;
    QFont fittedFont_;
};

}  // namespace lumarc
