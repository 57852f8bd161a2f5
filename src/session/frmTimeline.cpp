/*
 * Builds the timeline window's menus and joins them to the view, the search and the log. Log
 * commands go to the timeline's log and change nothing here; the logChanged signal comes back to
 * showLogState(), which updates the menu items and the status label. Searches share findText_ and
 * the Match Case item, and find() writes its outcome to the same label the log's path uses.
 */
#include "session/frmTimeline.h"

#include "common/Prompts.h"
#include "session/Timeline.h"
#include "session/TimelineView.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace lumarc {
namespace {

// How much of a search text the not-found message repeats.
constexpr int kShownFindChars = 40;

}  // namespace

frmTimeline::frmTimeline(Timeline& timeline, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent, Qt::Window), timeline_(timeline), prompts_(prompts) {
    setObjectName(QStringLiteral("frmTimeline"));
    setWindowTitle(kTimelineWindowTitle);
    // Closing only hides the window, so its view, search text and Match Case setting are still
    // there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new TimelineView(timeline_, this);
    setCentralWidget(view_);

    // Makes one menu item, owned by its menu. An empty key sequence gives it no shortcut, and the
    // window context keeps keys such as Copy from acting while another window is active.
    const auto add = [this](QMenu* menu, const QString& name, const QString& caption,
                            const QKeySequence& keys, auto&& run) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::forward<decltype(run)>(run));
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuTimelineFile"));
    openLog_ =
        add(file, QStringLiteral("mnuTimelineOpenLog"), QStringLiteral("&Open Timeline Log..."),
            QKeySequence(), [this] { timeline_.log().open(); });
    closeLog_ =
        add(file, QStringLiteral("mnuTimelineCloseLog"), QStringLiteral("&Close Timeline Log"),
            QKeySequence(), [this] { timeline_.log().close(); });
    file->addSeparator();
    add(file, QStringLiteral("mnuTimelineClose"), QStringLiteral("Close &Window"),
        QKeySequence(QKeySequence::Close), [this] { close(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuTimelineEdit"));
    add(edit, QStringLiteral("mnuTimelineCopy"), QStringLiteral("&Copy"),
        QKeySequence(QKeySequence::Copy), [this] { view_->copy(); });
    add(edit, QStringLiteral("mnuTimelineSelectAll"), QStringLiteral("Select &All"),
        QKeySequence(QKeySequence::SelectAll), [this] { view_->selectAll(); });
    add(edit, QStringLiteral("mnuTimelineClear"), QStringLiteral("C&lear"), QKeySequence(),
        [this] { view_->clearView(); });
    edit->addSeparator();
    add(edit, QStringLiteral("mnuTimelineFind"), QStringLiteral("&Find..."),
        QKeySequence(QKeySequence::Find), [this] { askFind(); });
    add(edit, QStringLiteral("mnuTimelineFindNext"), QStringLiteral("Find &Next"),
        QKeySequence(QKeySequence::FindNext), [this] { find(false); });
    add(edit, QStringLiteral("mnuTimelineFindPrevious"), QStringLiteral("Find P&revious"),
        QKeySequence(QKeySequence::FindPrevious), [this] { find(true); });
    matchCase_ =
        add(edit, QStringLiteral("mnuTimelineMatchCase"), QStringLiteral("&Match Case"),
            QKeySequence(), [this] {
                // triggered comes after the check mark has flipped, so isChecked() is already the
                // new setting. This only redraws the highlight; the next find() reads the setting
                // for itself.
                view_->setFindHighlight(
                    findText_, matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
            });
    matchCase_->setCheckable(true);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("sbrTimeline"));
    statusBar()->addWidget(status_, 1);
    connect(&timeline_, &Timeline::logChanged, this, &frmTimeline::showLogState);
    // Must come after both log items and the label exist, since it uses all three. It also covers
    // a log that was opened before this window was made.
    showLogState();
    resize(800, 400);
}

// Enables exactly one of Open and Close. It overwrites the label, so a not-found message goes away
// when the log opens or closes.
void frmTimeline::showLogState() {
    const bool open = timeline_.log().isOpen();
    openLog_->setEnabled(!open);
    closeLog_->setEnabled(open);
    status_->setText(open ? QStringLiteral("Log: ") + timeline_.log().path() : QString());
}

void frmTimeline::askFind() {
    const QString what =
        prompts_.InputBox(QStringLiteral("Find:"), QStringLiteral("Find"), findText_);
    // An empty answer removes the highlight but keeps findText_, so Find Next still looks for the
    // earlier text and the next prompt offers it again.
    if (what.isEmpty()) {
        view_->setFindHighlight(QString(), Qt::CaseInsensitive);
        return;
    }
    findText_ = what;
    find(false);
}

// Returns false with no text asked for yet, leaving the view and the status label as they are.
bool frmTimeline::find(bool backwards) {
    if (findText_.isEmpty()) {
        return false;
    }
    const Qt::CaseSensitivity sensitivity =
        matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool found = view_->find(findText_, backwards, sensitivity);
    // Set whether or not there was a match, so the highlight always follows the text and case last
    // searched for.
    view_->setFindHighlight(findText_, sensitivity);
    status_->setText(found
                         ? QString()
                         : QStringLiteral("\"%1\" not found").arg(findText_.left(kShownFindChars)));
    // The label was just blanked; this puts an open log's path back. After a failed search the
    // message stays instead.
    if (found) {
        showLogState();
    }
    return found;
}

}  // namespace lumarc
