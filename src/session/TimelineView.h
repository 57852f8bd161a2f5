#pragma once
// TimelineView: the timeline's lines on the views' scrolling surface, each as
// "HH:mm:ss.zzz  +12.345  ttyUSB0  text", the stamps in the timestamp colour and the label in
// its source's colour. Selection, Copy and Find are the surface's; keys scroll, and nothing
// typed here goes anywhere.

#include "terminal/views/LinesView.h"

namespace lumarc {

class Timeline;
struct TimelineLine;

class TimelineView : public LinesView {
    Q_OBJECT
  public:
    explicit TimelineView(Timeline& timeline, QWidget* parent = nullptr);

    void clearView() override;
    qint64 firstLine() const override;
    qint64 lineCount() const override;
    QString lineText(qint64 number) const override;

  protected:
    void drawLine(QPainter& painter, qint64 number, int y) override;
    void typeKey(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Parts {
        QString stamps;
        QString label;
        const QString* text = nullptr;
    };
    Parts partsOf(const TimelineLine& line) const;

    Timeline& timeline_;
    // The wall clock's text for one second, reused by the lines of that second.
    mutable qint64 cachedSecond_ = -1;
    mutable QString cachedClock_;
};

}  // namespace lumarc
