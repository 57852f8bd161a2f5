#pragma once
// The Hex view: a HexLog drawn as rows of offset, hex bytes and characters, received rows in
// the text colour and sent rows in a colour of their own, each row optionally starting with its
// timestamp in a third colour. Typed keys leave as the Text view's do (one byte each).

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

  private:
    HexLog log_;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    KeySender keySender_;
};

}  // namespace lumarc
