#pragma once
// TerminalViews: the View menu and the views of the terminal area, kept as a list of registered
// TerminalView (the Text, Terminal (VT) and Hex views, in that order; a further one is one more
// registration). Exactly one is shown and drawn; the View menu has an entry for each, and the
// saved View value names the shown one. Received bytes reach each view by its rule: the Text
// view (the window's txtTerm) is fed by the receive path's filter, not here; the Hex view takes
// them always; the VT screen while shown, catching up on the newest bytes (far more than its
// scrollback) when shown again, so switching loses nothing. Only a shown VT screen answers
// queries. It owns the View choices, saved in section "View" whenever they change, and the view
// tools (Copy, Paste, Select All, Clear, Find) acting on the shown view, and Copy Raw, which
// copies the bytes received as they came.

#include "terminal/views/CatchUpBacklog.h"
#include "terminal/views/ControlCodeSpotter.h"
#include "terminal/views/HexLog.h"
#include "terminal/views/TerminalView.h"
#include "terminal/views/ViewRules.h"
#include "transfer/LogStamper.h"

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QFrame;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace lumarc {

class CaptureLog;
class HexView;
class KeyPath;
class SendLineBar;
class SerialComponent;
class TerminalArea;
class TerminalHost;
class VtView;

// What Copy Raw keeps: the newest bytes received.
inline constexpr qsizetype kCopyRawBytes = qsizetype(1) << 20;

// The Status panel's text after Send Break held the line for ms (without its prefix).
QString breakSentText(int ms);

class TerminalViews : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<qint64()>;

    // The views are made as children of parent, beside text.
    TerminalViews(QWidget* parent, TerminalArea& text, KeyPath& keyPath, SerialComponent& serial,
                  CaptureLog& log, TerminalHost& host, Clock clock = {});
    ~TerminalViews() override;

    // Adds a view after the others, hidden (the first one added is shown): it gets its View menu
    // entry, the View choices made so far, and from now on received and sent bytes by its rule.
    // Its kind is one no other view has, its widget a child of the views' parent; the view goes
    // with this object.
    TerminalView& addView(std::unique_ptr<TerminalView> view);

    // Makes the View menu of these views under parent, with the Edit menu (the text tools) and
    // the Connection menu (what acts on the line) beside it; the window puts them in its menu
    // bar while this session is in view. The menus go with this object.
    QMenu* makeMenu(QWidget* parent);
    QMenu* menu() const { return menu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* connectionMenu() const { return connectionMenu_; }
    // Restores the saved choices (section "View", the device's own where it has them); a bad
    // value leaves its default.
    void load();
    // The device whose choices these are (empty: none); its own copies are read and written.
    void setDeviceKey(const QString& key) { deviceKey_ = key; }

    void setGeometry(const QRect& area);
    // Bytes the port received, before the Text view's filter sees them.
    void received(const QByteArray& bytes);
    void portOpened();
    // A dim line with the time in the shown view's scrollback (never in the log): the port
    // began waiting for its vanished device at path, or is back after the wait.
    void markWaiting(const QString& path);
    void markReconnected();
    // Port open or closed: Send Break follows it.
    void syncPortState(bool open);

    ViewKind view() const { return shown_->view->kind(); }
    // Shows the registered view of that kind (none: nothing changes).
    void setView(ViewKind view);
    // Shows a view without saving the choice (a load; the command line's --view).
    void showWithoutSaving(ViewKind view);
    VtView& vtView() { return *vt_; }
    HexView& hexView() { return *hex_; }
    QWidget* shownWidget() const;

    void copy();
    // Puts the newest bytes received (up to kCopyRawBytes since the last Clear) on the
    // clipboard exactly as they came, whatever view is shown or selected.
    void copyRaw();
    // The bytes copyRaw() gives.
    QByteArray rawReceived() const;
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
    // The VT view takes a received line feed as a new line (CR LF); the other views, the log
    // and what is sent are not touched. Not saved: the View menu's entry saves what it sets.
    void setNewLineOnLf(bool on);
    bool newLineOnLf() const;
    void setSendLineBarShown(bool shown);
    // Point size of all three views' fonts (0: each keeps its own default).
    void setFontSize(int points);
    // Characters the Text view keeps: the default limit or a larger one.
    void setTextCharacters(int characters);
    int fontSize() const { return fontSize_; }
    // The Text view in the fixed-pitch font the VT and Hex views use, or its default font.
    void setFixedPitchText(bool fixed);
    // In the VT view F10 goes to the device instead of opening the menu bar (Alt+letter always
    // goes to the device there).
    void setF10ToDevice(bool on);
    // The offer bar, while shown (null: none made yet).
    QFrame* offerBar() const { return offer_; }

    // The View menu's Log choices, kept by the capture log: the format, and a timestamp before
    // each line (in the form of the chosen Timestamps, or the time of day while those are off).
    LogFormat logFormat() const;
    void setLogFormat(LogFormat format);
    bool logTimestamps() const;
    void setLogTimestamps(bool on);
    SendLineBar& sendLineBar() { return *bar_; }
    // Where the Hex view starts its rows (program-wide, saved in section "View").
    const HexRowRule& hexRowRule() const;
    void setHexRowRule(const HexRowRule& rule);

  private:
    void offerTerminalView();
    void hideOffer();
    struct Registered {
        std::unique_ptr<TerminalView> view;
        TerminalView::RawBytes rawBytes;
        QAction* entry = nullptr;
        // What a WhileShown view has still to take.
        CatchUpBacklog behind;
    };

    void addViewEntry(Registered& registered);
    void sent(const QByteArray& bytes);
    void catchUp(Registered& registered);
    void sendText(const QString& text);
    void sendBreak();
    void sendHexKey(QKeyEvent* event);
    void showStatus(const QString& text);
    void save(const QString& key, const QString& value);
    void askFind(bool backwards);
    // Marks every match of term in all views (none for an empty term).
    void highlightMatches(const QString& term);
    void askViewLines();
    void askFontSize();
    void askTextCharacters();
    void addHexRowsMenu(QMenu* menu);
    // Asks for the split's value (none for Chunk) and takes it; a refused or cancelled answer
    // leaves the rule as it was.
    void askHexRows(HexRowSplit split);
    void showHexRowRule();
    void loadHexRowRule(const std::function<QString(const QString&)>& saved);
    void applyTimestamps();
    // The grid font and the Text view's font, at the chosen size.
    std::pair<QFont, QFont> chosenFonts() const;
    void applyFonts();
    Qt::CaseSensitivity sensitivity() const;
    void layOut();
    bool sendLine(const QByteArray& bytes);

    QWidget* parent_;
    QMenu* menu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* f10Entry_ = nullptr;
    QMenu* connectionMenu_ = nullptr;
    QString deviceKey_;
    SerialComponent& serial_;
    CaptureLog& log_;
    TerminalArea& text_;
    KeyPath& keyPath_;
    TerminalHost& host_;
    Clock clock_;
    VtView* vt_ = nullptr;
    HexView* hex_ = nullptr;
    SendLineBar* bar_ = nullptr;
    // The bar above the views offering the Terminal view to a device that sends terminal
    // control codes to the Text view; once a run, never again for a device that declined.
    QFrame* offer_ = nullptr;
    bool savingPaused_ = false;
    ControlCodeSpotter spotter_;
    bool offerDeclined_ = false;
    bool offered_ = false;
    // In the order of the View menu; never shrinks.
    std::vector<std::unique_ptr<Registered>> views_;
    Registered* shown_ = nullptr;
    QActionGroup* viewGroup_ = nullptr;
    // The separator after the View menu's view entries.
    QAction* viewsEnd_ = nullptr;
    int fontSize_ = 0;
    bool fixedPitchText_ = false;
    QFont textDefaultFont_;
    QAction* fixedPitchEntry_ = nullptr;
    QAction* newLineEntry_ = nullptr;
    QAction* logStampEntry_ = nullptr;
    QActionGroup* logFormatGroup_ = nullptr;
    QAction* barEntry_ = nullptr;
    QActionGroup* hexRowsGroup_ = nullptr;
    QRect area_;
    // Where the views go: the area above the send-line bar.
    QRect viewsArea_;
    int viewLines_ = kDefaultViewLines;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    bool matchCase_ = false;
    QString lastFind_;
    // The term whose matches are highlighted.
    QString highlighted_;
    bool saveFailureShown_ = false;
    // The bytes received, newest last; trimmed to kCopyRawBytes when twice that.
    QByteArray rawKept_;
    QAction* sendBreak_ = nullptr;
    QAction* matchCaseEntry_ = nullptr;
    QActionGroup* enterGroup_ = nullptr;
    QActionGroup* timestampGroup_ = nullptr;
    QActionGroup* encodingGroup_ = nullptr;
};

}  // namespace lumarc
