#pragma once
// TerminalViews: the View menu and the three views of the terminal area. The Text view is the
// window's txtTerm and stays fed and logged by the receive path as before; the Hex view is fed
// the same received bytes here, always, and the Terminal (VT) screen while shown, catching up
// on the newest bytes (far more than its scrollback) when shown again, so switching loses
// nothing. Only the chosen view is drawn and only a shown VT screen answers queries. It owns the
// View choices, saved in section "View" whenever they change, and the view tools (Copy, Paste,
// Select All, Clear, Find) acting on the shown view.

#include "terminal/views/HexLog.h"
#include "terminal/views/LogStamper.h"
#include "terminal/views/ViewRules.h"

#include <QFont>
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
class SendLineBar;
class StampHighlighter;
class SerialComponent;
class TerminalArea;
class TerminalHost;
class VtView;

// Bytes the VT screen catches up on when it is shown again: far more than its scrollback holds.
inline constexpr qsizetype kVtCatchUpBytes = 2 * 1024 * 1024;
// How much of it the screen takes in one turn of the event loop.
inline constexpr qsizetype kVtCatchUpSlice = 64 * 1024;

class TerminalViews : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<qint64()>;

    // The views are made as children of parent, beside text.
    TerminalViews(QWidget* parent, TerminalArea& text, KeyPath& keyPath, SerialComponent& serial,
                  TerminalHost& host, Clock clock = {});
    ~TerminalViews() override;

    // Makes the View menu of these views under parent; the window puts it in its menu bar while
    // this session is in view. The menu goes with this object.
    QMenu* makeMenu(QWidget* parent);
    QMenu* menu() const { return menu_; }
    // Restores the saved choices (section "View", the device's own where it has them); a bad
    // value leaves its default.
    void load();
    // The device whose choices these are (empty: none); its own copies are read and written.
    void setDeviceKey(const QString& key) { deviceKey_ = key; }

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
    void setMatchCase(bool matchCase) {
        matchCase_ = matchCase;
        highlightMatches(highlighted_);
    }
    void setViewLines(int lines);
    int viewLines() const { return viewLines_; }
    void setTimestamps(Timestamps mode);
    void setUtf8(bool utf8);
    void setSendLineBarShown(bool shown);
    // Point size of all three views' fonts (0: each keeps its own default).
    void setFontSize(int points);
    // Characters the Text view keeps: the default limit or a larger one.
    void setTextCharacters(int characters);
    int fontSize() const { return fontSize_; }
    // The Text view in the fixed-pitch font the VT and Hex views use, or its default font.
    void setFixedPitchText(bool fixed);

    // The capture log's choices: the format, and a timestamp before each line (the chosen
    // Timestamps, or the time of day while those are off).
    LogFormat logFormat() const { return logFormat_; }
    void setLogFormat(LogFormat format);
    bool logTimestamps() const { return logTimestamps_; }
    void setLogTimestamps(bool on);
    // What the log receives of a filtered chunk (as shown) or of received bytes (raw).
    QString logTextOf(const QString& chunk);
    QByteArray logBytesOf(const QByteArray& bytes);
    SendLineBar& sendLineBar() { return *bar_; }

  private:
    void sent(const QByteArray& bytes);
    void catchUpVt();
    void sendText(const QString& text);
    void sendBreak();
    void sendHexKey(QKeyEvent* event);
    void showGridSize(int columns, int rows);
    void save(const QString& key, const QString& value);
    void askFind(bool backwards);
    // Marks every match of term in all views (none for an empty term).
    void highlightMatches(const QString& term);
    void askViewLines();
    QString logStamp();
    void askFontSize();
    void askTextCharacters();
    void applyTextStamps();
    void applyFonts();
    LinesView* shownLines() const;
    void layOut();
    bool sendLine(const QByteArray& bytes);

    QWidget* parent_;
    QMenu* menu_ = nullptr;
    QString deviceKey_;
    SerialComponent& serial_;
    TerminalArea& text_;
    KeyPath& keyPath_;
    TerminalHost& host_;
    Clock clock_;
    VtView* vt_ = nullptr;
    HexView* hex_ = nullptr;
    SendLineBar* bar_ = nullptr;
    // Colours the Text view's timestamps while they are on.
    StampHighlighter* stampColours_ = nullptr;
    LogFormat logFormat_ = LogFormat::AsShown;
    bool logTimestamps_ = false;
    int fontSize_ = 0;
    bool fixedPitchText_ = false;
    QFont textDefaultFont_;
    QAction* fixedPitchEntry_ = nullptr;
    LogStamper stamper_;
    QAction* logStampEntry_ = nullptr;
    QActionGroup* logFormatGroup_ = nullptr;
    QAction* barEntry_ = nullptr;
    QRect area_;
    ViewKind view_ = ViewKind::Text;
    int viewLines_ = kDefaultViewLines;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    bool matchCase_ = false;
    QString lastFind_;
    // The term whose matches are highlighted.
    QString highlighted_;
    bool saveFailureShown_ = false;
    // True while the VT screen's answer is sent: an answer is not echoed.
    bool answering_ = false;
    // Received while the VT view was not shown, fed when it is (the newest kVtCatchUpBytes).
    QByteArray vtBehind_;
    // How many of vtBehind_'s first bytes came while the screen was not shown.
    qsizetype staleBehind_ = 0;
    QHash<ViewKind, QAction*> viewEntries_;
    QAction* sendBreak_ = nullptr;
    QAction* matchCaseEntry_ = nullptr;
    QActionGroup* enterGroup_ = nullptr;
    QActionGroup* timestampGroup_ = nullptr;
    QActionGroup* encodingGroup_ = nullptr;
};

}  // namespace lumarc
