#pragma once
// TerminalView: one view of the terminal area, as TerminalViews drives it. TerminalViews keeps
// the registered views in order and shows exactly one at a time; the View menu offers each, the
// saved View value names one, received and sent bytes reach each by its own rule, the view tools
// act on the shown one, and the View choices (fonts, timestamps, scrollback lines, the find
// highlight) reach them all. A further view is one more registration.

#include "terminal/views/HexLog.h"
#include "terminal/views/ViewRules.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QFont;
class QWidget;

namespace lumarc {

class TerminalView {
  public:
    using Clock = std::function<qint64()>;

    // How a view takes the bytes the port received, before the Text view's filter sees them.
    // Fixed for the view's life.
    enum class RawBytes {
        // Every chunk as it comes, shown or not.
        Always,
        // While shown. What comes meanwhile waits (the newest kVtCatchUpBytes) and is fed in
        // slices, one a turn of the event loop, once the view is shown again.
        WhileShown,
        // None: the view is fed elsewhere (the Text view, by the receive path's filter).
        Never,
    };

    TerminalView() = default;
    virtual ~TerminalView() = default;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    virtual ViewKind kind() const = 0;
    // The value saved in section "View" while this view is shown; its View menu entry is named
    // "mnuView" followed by it.
    virtual QString savedName() const = 0;
    // The View menu entry's caption.
    virtual QString caption() const = 0;
    // What is shown in the terminal area; TerminalViews lays it out, shows and hides it.
    virtual QWidget* widget() = 0;
    virtual RawBytes rawBytes() const = 0;

    // Received bytes as rawBytes() says, in order; timeMs is when they were handed over. live:
    // they came while the view was shown (false for missed bytes it catches up on: a query in
    // them waits for no answer any more).
    virtual void received(const QByteArray& /*bytes*/, qint64 /*timeMs*/, bool /*live*/) {}
    // Every chunk the key path sent, shown or not; echoOn while the local echo is on.
    virtual void sent(const QByteArray& /*bytes*/, qint64 /*timeMs*/, bool /*echoOn*/) {}
    // A line the send-line bar sent while echo is on and this view is shown, for a view whose
    // echo is not what sent() shows (the Text view's echo of typed keys is the text box's own).
    virtual void echoLine(const QByteArray& /*bytes*/) {}
    // Puts a line of the program's own (markerLineText) in the view's scrollback, after what it
    // shows; a view without lines of text leaves it out.
    virtual void addMarker(const QString& /*line*/) {}

    // The view tools; TerminalViews calls them on the shown view.
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;
    virtual void clear() = 0;
    // Selects the next (or previous) match of what; true when found.
    virtual bool find(const QString& what, bool backwards, Qt::CaseSensitivity sensitivity) = 0;
    // Marks every match of term (none for an empty term); set on every view, so the marks stay
    // when the user switches views.
    virtual void setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) = 0;

    // The chosen fonts: grid is the fixed-pitch font the grid views draw in, text the font of a
    // text view (the grid font while Fixed-Pitch Text View is on). Both at the chosen size.
    virtual void setFonts(const QFont& /*grid*/, const QFont& /*text*/) {}
    // clock tells when lines start while timestamps are on.
    virtual void setTimestamps(Timestamps /*mode*/, const Clock& /*clock*/,
                               qint64 /*portOpenedMs*/) {}
    virtual void setPortOpened(qint64 /*portOpenedMs*/) {}
    // The lines a view keeps (Scrollback Lines), for a view that keeps lines.
    virtual void setLineLimit(int /*lines*/) {}

    bool isShown() const { return shown_; }

  protected:
    // Each time the view is chosen (also when it already was), once its widget is visible.
    virtual void chosen() {}
    // When another view is chosen in its place, once its widget is hidden.
    virtual void hidden() {}

  private:
    friend class TerminalViews;
    bool shown_ = false;
};

}  // namespace lumarc
