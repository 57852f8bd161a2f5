#pragma once
// TerminalViews: the View menu and the three views of the terminal area. The Text view is the
// window's txtTerm and stays fed and logged by the receive path as before; the Terminal (VT)
// and Hex views are fed the same received bytes here, always, so switching loses nothing. Only
// the chosen view is shown and answers the far end's queries. It owns the View choices, saved
// in section "View" whenever they change, and the view tools (Copy, Paste, Select All, Clear,
// Find) acting on the shown view.

#include "terminal/views/HexLog.h"
#include "terminal/views/ViewRules.h"

#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace lumarc {

class HexView;
class KeyPath;
class LinesView;
class SerialComponent;
class TerminalArea;
class TerminalHost;
class VtView;

class TerminalViews : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<qint64()>;

    // The views are made as children of parent, beside text.
    TerminalViews(QWidget* parent, TerminalArea& text, KeyPath& keyPath, SerialComponent& serial,
                  TerminalHost& host, Clock clock = {});
    ~TerminalViews() override;

    // Adds the View menu to the bar before the given menu-bar entry (null: at the end).
    QMenu* addMenu(QMenuBar* bar, QAction* before);
    // Restores the saved choices (section "View"); a bad value leaves its default.
    void load();

    void setGeometry(const QRect& area);
    // Bytes the port received, before the Text view's filter sees them.
    void received(const QByteArray& bytes);
    void portOpened();
    // Port open or closed: Send Break follows it.
    void syncPortState(bool open);

    ViewKind view() const { return view_; }
    void setView(ViewKind view);
    VtView& vtView() { return *vt_; }
    HexView& hexView() { return *hex_; }
    QWidget* shownWidget() const;

    void copy();
    void paste();
    void selectAll();
    void clear();
    // Finds the next (or previous) match of what; true when found.
    bool find(const QString& what, bool backwards);
    void setMatchCase(bool matchCase) { matchCase_ = matchCase; }
    void setViewLines(int lines);
    int viewLines() const { return viewLines_; }
    void setTimestamps(Timestamps mode);
    void setUtf8(bool utf8);

  private:
    void sent(const QByteArray& bytes);
    void sendText(const QString& text);
    void sendBreak();
    void sendHexKey(QKeyEvent* event);
    void showGridSize(int columns, int rows);
    void save(const QString& key, const QString& value);
    void askFind(bool backwards);
    void askViewLines();
    LinesView* shownLines() const;

    QWidget* parent_;
    SerialComponent& serial_;
    TerminalArea& text_;
    KeyPath& keyPath_;
    TerminalHost& host_;
    Clock clock_;
    VtView* vt_ = nullptr;
    HexView* hex_ = nullptr;
    ViewKind view_ = ViewKind::Text;
    int viewLines_ = kDefaultViewLines;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    bool matchCase_ = false;
    QString lastFind_;
    bool saveFailureShown_ = false;
    // True while the VT screen's answer is sent: an answer is not echoed.
    bool answering_ = false;
    QHash<ViewKind, QAction*> viewEntries_;
    QAction* sendBreak_ = nullptr;
    QAction* matchCaseEntry_ = nullptr;
    QActionGroup* enterGroup_ = nullptr;
    QActionGroup* timestampGroup_ = nullptr;
    QActionGroup* encodingGroup_ = nullptr;
};

}  // namespace lumarc
