#pragma once
// frmTimeline: the timeline's own window, non-modal and top-level, holding its view. Its menus
// open and close the timeline log, copy, clear and find (Find... asks for the text; Find Next
// and Find Previous go on with it; Match Case applies to all three). Its status bar names the
// open log, or says what was not found.

#include <QMainWindow>

class QAction;
class QLabel;

namespace lumarc {

class Prompts;
class Timeline;
class TimelineView;

inline const QString kTimelineWindowTitle = QStringLiteral("Timeline - Lumarc");

class frmTimeline : public QMainWindow {
    Q_OBJECT
  public:
    // prompts asks for the Find text and the log's file; the window does not own either.
    frmTimeline(Timeline& timeline, Prompts& prompts, QWidget* parent = nullptr);

    TimelineView& view() { return *view_; }
    // The text last asked for; Find Next and Find Previous look for it.
    const QString& findText() const { return findText_; }
    bool find(bool backwards);
    void askFind();

  private:
    void showLogState();

    Timeline& timeline_;
    Prompts& prompts_;
    TimelineView* view_ = nullptr;
    QAction* closeLog_ = nullptr;
    QAction* openLog_ = nullptr;
    QAction* matchCase_ = nullptr;
    QLabel* status_ = nullptr;
    QString findText_;
};

}  // namespace lumarc
