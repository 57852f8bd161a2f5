#include "terminal/views/TerminalViews.h"

#include "common/FailureTrap.h"
#include "common/ProgramFlags.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "serial/SerialComponent.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/views/HexView.h"
#include "terminal/views/VtView.h"

#include <QActionGroup>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>
#include <QTextDocument>

namespace lumarc {
namespace {

const QString kViewNames[] = {QStringLiteral("Text"), QStringLiteral("Terminal"),
                              QStringLiteral("Hex")};
const QString kEnterNames[] = {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CRLF")};
const QString kTimestampNames[] = {QStringLiteral("Off"), QStringLiteral("TimeOfDay"),
                                   QStringLiteral("SincePortOpen")};
const QString kUtf8 = QStringLiteral("UTF-8");
const QString kLatin1 = QStringLiteral("ISO-8859-1");

template <typename Enum, std::size_t N>
std::optional<Enum> enumOf(const QString (&names)[N], const QString& saved) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].compare(saved.trimmed(), Qt::CaseInsensitive) == 0) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
QString nameOf(const QString (&names)[N], Enum value) {
    return names[static_cast<std::size_t>(value)];
}

}  // namespace

TerminalViews::TerminalViews(QWidget* parent, TerminalArea& text, KeyPath& keyPath,
                             SerialComponent& serial, TerminalHost& host, Clock clock)
    : parent_(parent),
      serial_(serial),
      text_(text),
      keyPath_(keyPath),
      host_(host),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
    vt_ = new VtView(parent);
    hex_ = new HexView(parent);
    vt_->hide();
    hex_->hide();
    vt_->setTextSender([this](const QString& text) { sendText(text); });
    hex_->setTextSender([this](const QString& text) { sendText(text); });
    vt_->setKeySender([this](const QByteArray& bytes) { keyPath_.send(bytes); });
    vt_->setEnterSender([this] { keyPath_.send(lineEndBytes(keyPath_.enterSends())); });
    hex_->setKeySender([this](QKeyEvent* event) { sendHexKey(event); });
    // Only the shown VT screen answers the far end's queries.
    vt_->screen().setAnswerSink([this](const QByteArray& answer) {
        if (view_ == ViewKind::Vt) {
            answering_ = true;
            keyPath_.send(answer);
            answering_ = false;
        }
    });
    connect(vt_, &LinesView::gridResized, this, &TerminalViews::showGridSize);
    connect(&keyPath_, &KeyPath::bytesSent, this, &TerminalViews::sent);
}

TerminalViews::~TerminalViews() {
    // The views call back into this object; they go with it.
    delete vt_;
    delete hex_;
}

QMenu* TerminalViews::addMenu(QMenuBar* bar, QAction* before) {
    auto* menu = new QMenu(QStringLiteral("&View"), bar);
    menu->setObjectName(QStringLiteral("mnuView"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuView"));
    bar->insertMenu(before, menu);
    const auto add = [menu](const QString& name, const QString& caption, const QString& keys,
                            auto&& run) {
        QAction* entry = menu->addAction(caption);
        entry->setObjectName(name);
        if (!keys.isEmpty()) {
            entry->setShortcut(QKeySequence(keys));
            // The shortcut works wherever the window has the focus, also over the views.
            entry->setShortcutContext(Qt::WindowShortcut);
        }
        connect(entry, &QAction::triggered, menu, run);
        return entry;
    };

    auto* views = new QActionGroup(menu);
    const std::pair<ViewKind, QString> viewCaptions[] = {
        {ViewKind::Text, QStringLiteral("&Text")},
        {ViewKind::Vt, QStringLiteral("Terminal (&VT)")},
        {ViewKind::Hex, QStringLiteral("&Hex")}};
    for (const auto& [kind, caption] : viewCaptions) {
        QAction* entry = add(QStringLiteral("mnuView") + nameOf(kViewNames, kind), caption,
                             QString(), [this, kind] { setView(kind); });
        entry->setCheckable(true);
        views->addAction(entry);
        viewEntries_.insert(kind, entry);
    }
    viewEntries_.value(view_)->setChecked(true);
    menu->addSeparator();
    add(QStringLiteral("mnuViewCopy"), QStringLiteral("&Copy"), QStringLiteral("Ctrl+Shift+C"),
        [this] { copy(); });
    add(QStringLiteral("mnuViewPaste"), QStringLiteral("&Paste to Port"),
        QStringLiteral("Ctrl+Shift+V"), [this] { paste(); });
    add(QStringLiteral("mnuViewSelectAll"), QStringLiteral("Select &All"),
        QStringLiteral("Ctrl+Shift+A"), [this] { selectAll(); });
    add(QStringLiteral("mnuViewClear"), QStringLiteral("C&lear"), QStringLiteral("Ctrl+Shift+L"),
        [this] { clear(); });
    add(QStringLiteral("mnuViewFind"), QStringLiteral("&Find..."), QStringLiteral("Ctrl+Shift+F"),
        [this] { askFind(false); });
    add(QStringLiteral("mnuViewFindNext"), QStringLiteral("Find &Next"),
        QStringLiteral("Ctrl+Shift+G"), [this] { find(lastFind_, false); });
    add(QStringLiteral("mnuViewFindPrevious"), QStringLiteral("Find P&revious"),
        QStringLiteral("Ctrl+Shift+R"), [this] { find(lastFind_, true); });
    matchCaseEntry_ = add(QStringLiteral("mnuViewMatchCase"), QStringLiteral("&Match Case"),
                          QString(), [this] { matchCase_ = matchCaseEntry_->isChecked(); });
    matchCaseEntry_->setCheckable(true);
    menu->addSeparator();
    sendBreak_ = add(QStringLiteral("mnuSendBreak"), QStringLiteral("Send &Break"),
                     QStringLiteral("Ctrl+Shift+B"), [this] { sendBreak(); });
    sendBreak_->setEnabled(false);

    const auto addChoices = [this, menu](const QString& caption, const QString& name,
                                         const QStringList& captions, int chosen,
                                         std::function<void(int)> choose) {
        QMenu* sub = menu->addMenu(caption);
        sub->setObjectName(name);
        auto* group = new QActionGroup(sub);
        for (int i = 0; i < captions.size(); ++i) {
            QAction* entry = sub->addAction(captions[i]);
            entry->setObjectName(name + QString::number(i));
            entry->setCheckable(true);
            entry->setChecked(i == chosen);
            group->addAction(entry);
            connect(entry, &QAction::triggered, this, [choose, i] { choose(i); });
        }
        return group;
    };
    enterGroup_ =
        addChoices(QStringLiteral("&Enter Sends"), QStringLiteral("mnuEnterSends"),
                   {QStringLiteral("&CR"), QStringLiteral("&LF"), QStringLiteral("CR LF (&Both)")},
                   static_cast<int>(keyPath_.enterSends()), [this](int i) {
                       keyPath_.setEnterSends(static_cast<EnterSends>(i));
                       save(kSavedEnterSends, nameOf(kEnterNames, static_cast<EnterSends>(i)));
                   });
    timestampGroup_ = addChoices(QStringLiteral("Hex Time&stamps"), QStringLiteral("mnuTimestamps"),
                                 {QStringLiteral("&Off"), QStringLiteral("&Time of Day"),
                                  QStringLiteral("&Since Port Opened")},
                                 static_cast<int>(timestamps_),
                                 [this](int i) { setTimestamps(static_cast<Timestamps>(i)); });
    encodingGroup_ = addChoices(QStringLiteral("Terminal Enc&oding"), QStringLiteral("mnuEncoding"),
                                {kUtf8, kLatin1}, vt_->screen().utf8() ? 0 : 1,
                                [this](int i) { setUtf8(i == 0); });
    add(QStringLiteral("mnuViewLines"), QStringLiteral("Scroll&back Lines..."), QString(),
        [this] { askViewLines(); });
    return menu;
}

void TerminalViews::load() {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kViewSection);
    const auto saved = [&store](const QString& key) { return store->value(key).toString(); };
    if (const auto enter = enumOf<EnterSends>(kEnterNames, saved(kSavedEnterSends))) {
        keyPath_.setEnterSends(*enter);
        if (enterGroup_ != nullptr) {
            enterGroup_->actions().at(static_cast<int>(*enter))->setChecked(true);
        }
    }
    if (const auto stamps = enumOf<Timestamps>(kTimestampNames, saved(kSavedTimestamps))) {
        timestamps_ = *stamps;
        hex_->setTimestamps(timestamps_, portOpenedMs_);
        if (timestampGroup_ != nullptr) {
            timestampGroup_->actions().at(static_cast<int>(*stamps))->setChecked(true);
        }
    }
    const QString encoding = saved(kSavedEncoding);
    if (encoding.compare(kLatin1, Qt::CaseInsensitive) == 0 ||
        encoding.compare(kUtf8, Qt::CaseInsensitive) == 0) {
        const bool utf8 = encoding.compare(kUtf8, Qt::CaseInsensitive) == 0;
        vt_->screen().setUtf8(utf8);
        if (encodingGroup_ != nullptr) {
            encodingGroup_->actions().at(utf8 ? 0 : 1)->setChecked(true);
        }
    }
    bool ok = false;
    const int lines = saved(kSavedViewLines).toInt(&ok);
    if (ok && lines >= 1 && lines <= kMaxViewLines) {
        viewLines_ = lines;
        vt_->screen().setScrollbackLimit(lines);
        hex_->log().setRowLimit(lines);
    }
    if (const auto view = enumOf<ViewKind>(kViewNames, saved(kSavedView))) {
        setView(*view);
    }
}

void TerminalViews::save(const QString& key, const QString& value) {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    store->beginGroup(kViewSection);
    store->setValue(key, value);
    store->endGroup();
    store->sync();
    // Said once: the user must not believe a choice is kept when it is not.
    if (store->status() != QSettings::NoError && !saveFailureShown_) {
        saveFailureShown_ = true;
        host_.prompts().MsgBox(
            QStringLiteral("The View choices could not be saved to %1.").arg(store->fileName()),
            kMbOk | kMbExclamation, QString());
    }
}

void TerminalViews::setGeometry(const QRect& area) {
    vt_->setGeometry(area);
    hex_->setGeometry(area);
}

void TerminalViews::received(const QByteArray& bytes) {
    vt_->feed(bytes);
    hex_->add(bytes, false, clock_());
}

void TerminalViews::sent(const QByteArray& bytes) {
    hex_->add(bytes, true, clock_());
    // The VT screen shows the echo itself; the Text view's echo is the text box's own.
    if (EchoOn && view_ == ViewKind::Vt && !answering_) {
        vt_->feed(bytes);
    }
}

void TerminalViews::portOpened() {
    portOpenedMs_ = clock_();
    hex_->setPortOpened(portOpenedMs_);
}

void TerminalViews::syncPortState(bool open) {
    if (sendBreak_ != nullptr) {
        sendBreak_->setEnabled(open);
    }
}

void TerminalViews::sendBreak() {
    FailureTrap trap;
    if (!trap.attempt([this] { serial_.sendBreak(); })) {
        trap.report(host_.prompts());
    }
}

void TerminalViews::sendText(const QString& text) {
    // Pasted or committed text leaves as typed text does; the echo reaches the VT screen
    // through sent().
    keyPath_.send(typedBytesOf(text, keyPath_.enterSends()));
}

void TerminalViews::sendHexKey(QKeyEvent* event) {
    const QString typed = typedTextOf(*event);
    if (typed.isEmpty()) {
        return;
    }
    if (typed == QStringLiteral("\r")) {
        keyPath_.send(lineEndBytes(keyPath_.enterSends()));
        return;
    }
    keyPath_.send(typedBytesOf(typed, keyPath_.enterSends()));
}

void TerminalViews::showGridSize(int columns, int rows) {
    if (view_ != ViewKind::Vt) {
        return;
    }
    host_.setPanelText(kPanelStatus,
                       kStatusPrefix + QStringLiteral("%1x%2").arg(columns).arg(rows));
    host_.enableStatusReset();
}

QWidget* TerminalViews::shownWidget() const {
    switch (view_) {
        case ViewKind::Vt:
            return vt_;
        case ViewKind::Hex:
            return hex_;
        case ViewKind::Text:
            break;
    }
    return &text_;
}

LinesView* TerminalViews::shownLines() const {
    return view_ == ViewKind::Vt    ? static_cast<LinesView*>(vt_)
           : view_ == ViewKind::Hex ? hex_
                                    : nullptr;
}

void TerminalViews::setView(ViewKind view) {
    const bool hadFocus = shownWidget()->hasFocus();
    view_ = view;
    text_.setVisible(view == ViewKind::Text);
    vt_->setVisible(view == ViewKind::Vt);
    hex_->setVisible(view == ViewKind::Hex);
    if (QAction* entry = viewEntries_.value(view)) {
        entry->setChecked(true);
    }
    if (hadFocus || parent_->isActiveWindow()) {
        shownWidget()->setFocus();
    }
    if (view == ViewKind::Vt) {
        showGridSize(vt_->visibleColumns(), vt_->visibleRows());
    }
    save(kSavedView, nameOf(kViewNames, view));
}

void TerminalViews::copy() {
    if (LinesView* lines = shownLines()) {
        lines->copy();
    } else {
        text_.copy();
    }
}

void TerminalViews::paste() {
    if (LinesView* lines = shownLines()) {
        lines->paste();
    } else {
        text_.paste();
    }
}

void TerminalViews::selectAll() {
    if (LinesView* lines = shownLines()) {
        lines->selectAll();
    } else {
        text_.showPendingChanges();
        text_.selectAll();
    }
}

void TerminalViews::clear() {
    if (LinesView* lines = shownLines()) {
        lines->clearView();
    } else {
        text_.setText(QString());
    }
}

bool TerminalViews::find(const QString& what, bool backwards) {
    if (what.isEmpty()) {
        return false;
    }
    const Qt::CaseSensitivity sensitivity = matchCase_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    bool found = false;
    if (LinesView* lines = shownLines()) {
        found = lines->find(what, backwards, sensitivity);
    } else {
        text_.showPendingChanges();
        QTextDocument::FindFlags flags;
        if (backwards) {
            flags |= QTextDocument::FindBackward;
        }
        if (matchCase_) {
            flags |= QTextDocument::FindCaseSensitively;
        }
        found = text_.find(what, flags);
    }
    if (!found) {
        host_.setPanelText(kPanelStatus,
                           kStatusPrefix + QStringLiteral("\"%1\" not found").arg(what.left(40)));
        host_.enableStatusReset();
    }
    return found;
}

void TerminalViews::askFind(bool backwards) {
    const QString what =
        host_.prompts().InputBox(QStringLiteral("Find:"), QStringLiteral("Find"), lastFind_);
    if (what.isEmpty()) {
        return;
    }
    lastFind_ = what;
    find(what, backwards);
}

void TerminalViews::askViewLines() {
    const QString answer = host_.prompts().InputBox(
        QStringLiteral("Lines the Terminal (VT) and Hex views keep (1 to %1):").arg(kMaxViewLines),
        QStringLiteral("Scrollback Lines"), QString::number(viewLines_));
    if (answer.isEmpty()) {
        return;
    }
    bool ok = false;
    const int lines = answer.trimmed().toInt(&ok);
    if (!ok || lines < 1 || lines > kMaxViewLines) {
        host_.prompts().MsgBox(QStringLiteral("\"%1\" is no number of lines from 1 to %2.")
                                   .arg(answer.left(60))
                                   .arg(kMaxViewLines),
                               kMbOk | kMbExclamation, QString());
        return;
    }
    setViewLines(lines);
}

void TerminalViews::setViewLines(int lines) {
    viewLines_ = lines;
    vt_->screen().setScrollbackLimit(lines);
    hex_->log().setRowLimit(lines);
    vt_->linesChanged();
    hex_->linesChanged();
    save(kSavedViewLines, QString::number(lines));
}

void TerminalViews::setTimestamps(Timestamps mode) {
    timestamps_ = mode;
    hex_->setTimestamps(mode, portOpenedMs_);
    save(kSavedTimestamps, nameOf(kTimestampNames, mode));
}

void TerminalViews::setUtf8(bool utf8) {
    vt_->screen().setUtf8(utf8);
    save(kSavedEncoding, utf8 ? kUtf8 : kLatin1);
}

}  // namespace lumarc
