#include "terminal/views/TerminalViews.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "config/DeviceSettings.h"
#include "serial/SerialComponent.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/views/GridFont.h"
#include "terminal/views/HexView.h"
#include "terminal/views/SendLineBar.h"
#include "terminal/views/StampHighlighter.h"
#include "terminal/views/VtView.h"

#include <QActionGroup>
#include <QDateTime>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace lumarc {
namespace {

const QString kViewNames[] = {QStringLiteral("Text"), QStringLiteral("Terminal"),
                              QStringLiteral("Hex")};
const QString kEnterNames[] = {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CRLF")};
const QString kTimestampNames[] = {QStringLiteral("Off"), QStringLiteral("TimeOfDay"),
                                   QStringLiteral("SincePortOpen")};
const QString kLogFormatNames[] = {QStringLiteral("AsShown"), QStringLiteral("Raw")};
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
    textDefaultFont_ = text.font();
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
    vt_->setAnswerSender([this](const QByteArray& answer, bool answerable) {
        if (view_ == ViewKind::Vt && answerable) {
            answering_ = true;
            keyPath_.send(answer);
            answering_ = false;
        }
    });
    bar_ = new SendLineBar(parent);
    bar_->hide();
    bar_->setSender([this](const QByteArray& bytes) { return sendLine(bytes); });
    bar_->setEncoder([this](const QString& line) {
        return typedBytesOf(line, keyPath_.enterSends()) + lineEndBytes(keyPath_.enterSends());
    });
    bar_->setReporter([this](const QString& message) {
        host_.prompts().MsgBox(message, kMbOk | kMbExclamation, QString());
    });
    connect(bar_, &SendLineBar::historyChanged, this, [this](const QStringList& history) {
        if (settingsReadOnly()) {
            return;
        }
        const std::unique_ptr<QSettings> store = openSettingsStore();
        store->beginGroup(kViewSection);
        store->setValue(kSavedSendHistory, history);
    });
    connect(vt_, &LinesView::gridResized, this, &TerminalViews::showGridSize);
    connect(&keyPath_, &KeyPath::bytesSent, this, &TerminalViews::sent);
}

TerminalViews::~TerminalViews() {
    // The views and the menu call back into this object; they go with it.
    delete menu_;
    delete vt_;
    delete hex_;
    delete bar_;
}

QMenu* TerminalViews::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("&View"), parent);
    menu_ = menu;
    menu->setObjectName(QStringLiteral("mnuView"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuView"));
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
    for (const auto& [viewKind, caption] : viewCaptions) {
        const ViewKind kind = viewKind;  // clang before 16 cannot capture a structured binding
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
                          QString(), [this] { setMatchCase(matchCaseEntry_->isChecked()); });
    matchCaseEntry_->setCheckable(true);
    menu->addSeparator();
    sendBreak_ = add(QStringLiteral("mnuSendBreak"), QStringLiteral("Send &Break"),
                     QStringLiteral("Ctrl+Shift+B"), [this] { sendBreak(); });
    sendBreak_->setEnabled(false);

    const auto addChoices = [this, menu](const QString& caption, const QString& name,
                                         const QStringList& captions, int chosen,
                                         const std::function<void(int)>& choose) {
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
    timestampGroup_ = addChoices(QStringLiteral("Time&stamps"), QStringLiteral("mnuTimestamps"),
                                 {QStringLiteral("&Off"), QStringLiteral("&Time of Day"),
                                  QStringLiteral("&Since Port Opened")},
                                 static_cast<int>(timestamps_),
                                 [this](int i) { setTimestamps(static_cast<Timestamps>(i)); });
    encodingGroup_ = addChoices(QStringLiteral("Terminal Enc&oding"), QStringLiteral("mnuEncoding"),
                                {kUtf8, kLatin1}, vt_->screen().utf8() ? 0 : 1,
                                [this](int i) { setUtf8(i == 0); });
    QMenu* log = menu->addMenu(QStringLiteral("Lo&g"));
    log->setObjectName(QStringLiteral("mnuViewLog"));
    logStampEntry_ = log->addAction(QStringLiteral("&Timestamp Each Line"));
    logStampEntry_->setObjectName(QStringLiteral("mnuLogTimestamps"));
    logStampEntry_->setCheckable(true);
    connect(logStampEntry_, &QAction::triggered, this,
            [this] { setLogTimestamps(logStampEntry_->isChecked()); });
    log->addSeparator();
    logFormatGroup_ = new QActionGroup(log);
    const std::pair<LogFormat, QString> formats[] = {
        {LogFormat::AsShown, QStringLiteral("As &Shown")},
        {LogFormat::Raw, QStringLiteral("&Raw Bytes as Received")}};
    for (const auto& [logFormat, caption] : formats) {
        const LogFormat format = logFormat;  // clang before 16 cannot capture a structured binding
        QAction* entry = log->addAction(caption);
        entry->setObjectName(QStringLiteral("mnuLogFormat") + nameOf(kLogFormatNames, format));
        entry->setCheckable(true);
        entry->setChecked(format == logFormat_);
        logFormatGroup_->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, format] { setLogFormat(format); });
    }
    barEntry_ = add(QStringLiteral("mnuSendLineBar"), QStringLiteral("Sen&d Line Bar"),
                    QStringLiteral("Ctrl+Shift+S"),
                    [this] { setSendLineBarShown(barEntry_->isChecked()); });
    barEntry_->setCheckable(true);
    add(QStringLiteral("mnuFontSize"), QStringLiteral("Font Si&ze..."), QString(),
        [this] { askFontSize(); });
    fixedPitchEntry_ =
        add(QStringLiteral("mnuFixedPitchText"), QStringLiteral("Fi&xed-Pitch Text View"),
            QString(), [this] { setFixedPitchText(fixedPitchEntry_->isChecked()); });
    fixedPitchEntry_->setCheckable(true);
    add(QStringLiteral("mnuTextScrollback"), QStringLiteral("Text Scrollbac&k Characters..."),
        QString(), [this] { askTextCharacters(); });
    add(QStringLiteral("mnuViewLines"), QStringLiteral("Scrollback L&ines..."), QString(),
        [this] { askViewLines(); });
    return menu;
}

void TerminalViews::load() {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    const auto saved = [&](const QString& key) {
        return savedValueFor(*store, kViewSection, key, deviceKey_).toString();
    };
    // A choice kept per device that is missing or bad takes its default: a load for another
    // device must not leave the last one's behind.
    const EnterSends enter =
        enumOf<EnterSends>(kEnterNames, saved(kSavedEnterSends)).value_or(EnterSends::Cr);
    keyPath_.setEnterSends(enter);
    if (enterGroup_ != nullptr) {
        enterGroup_->actions().at(static_cast<int>(enter))->setChecked(true);
    }
    timestamps_ =
        enumOf<Timestamps>(kTimestampNames, saved(kSavedTimestamps)).value_or(Timestamps::Off);
    hex_->setTimestamps(timestamps_, portOpenedMs_);
    applyTextStamps();
    if (timestampGroup_ != nullptr) {
        timestampGroup_->actions().at(static_cast<int>(timestamps_))->setChecked(true);
    }
    const bool utf8 = saved(kSavedEncoding).compare(kLatin1, Qt::CaseInsensitive) != 0;
    vt_->screen().setUtf8(utf8);
    if (encodingGroup_ != nullptr) {
        encodingGroup_->actions().at(utf8 ? 0 : 1)->setChecked(true);
    }
    bool ok = false;
    const int lines = saved(kSavedViewLines).toInt(&ok);
    if (ok && lines >= 1 && lines <= kMaxViewLines) {
        viewLines_ = lines;
        vt_->screen().setScrollbackLimit(lines);
        hex_->log().setRowLimit(lines);
    }
    logFormat_ =
        enumOf<LogFormat>(kLogFormatNames, saved(kSavedLogFormat)).value_or(LogFormat::AsShown);
    if (logFormatGroup_ != nullptr) {
        logFormatGroup_->actions().at(static_cast<int>(logFormat_))->setChecked(true);
    }
    logTimestamps_ =
        saved(kSavedLogTimestamps).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    if (logStampEntry_ != nullptr) {
        logStampEntry_->setChecked(logTimestamps_);
    }
    bool charactersOk = false;
    const int characters = saved(kSavedTextScrollback).toInt(&charactersOk);
    if (charactersOk && characters >= kDefaultTrimLimit && characters <= kMaxTextCharacters) {
        text_.setTrimLimit(characters);
    }
    bool sizeOk = false;
    const int size = saved(kSavedFontSize).toInt(&sizeOk);
    if (sizeOk && size >= kMinFontSize && size <= kMaxFontSize) {
        fontSize_ = size;
    }
    fixedPitchText_ =
        saved(kSavedFixedPitchText).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    if (fixedPitchEntry_ != nullptr) {
        fixedPitchEntry_->setChecked(fixedPitchText_);
    }
    if (fontSize_ != 0 || fixedPitchText_) {
        applyFonts();
    }
    bar_->setHistory(
        store->value(kViewSection + QLatin1Char('/') + kSavedSendHistory).toStringList());
    if (saved(kSavedSendLineBar).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) {
        setSendLineBarShown(true);
    }
    const std::optional<ViewKind> view = enumOf<ViewKind>(kViewNames, saved(kSavedView));
    if (view || view_ != ViewKind::Text) {
        setView(view.value_or(ViewKind::Text));
    }
}

void TerminalViews::setLogFormat(LogFormat format) {
    logFormat_ = format;
    stamper_.restart();
    save(kSavedLogFormat, nameOf(kLogFormatNames, format));
}

void TerminalViews::setLogTimestamps(bool on) {
    logTimestamps_ = on;
    if (logStampEntry_ != nullptr) {
        logStampEntry_->setChecked(on);
    }
    save(kSavedLogTimestamps, on ? QStringLiteral("true") : QStringLiteral("false"));
}

QString TerminalViews::logStamp() {
    return timestampText(timestamps_ == Timestamps::Off ? Timestamps::TimeOfDay : timestamps_,
                         clock_(), portOpenedMs_);
}

QString TerminalViews::logTextOf(const QString& chunk) {
    return logTimestamps_ ? stamper_.stamped(chunk, logStamp()) : chunk;
}

QByteArray TerminalViews::logBytesOf(const QByteArray& bytes) {
    return logTimestamps_ ? stamper_.stamped(bytes, logStamp().toLatin1()) : bytes;
}

void TerminalViews::applyFonts() {
    QFont fixed = gridFont();
    QFont text = fixedPitchText_ ? fixed : textDefaultFont_;
    if (fontSize_ != 0) {
        fixed.setPointSize(fontSize_);
        text.setPointSize(fontSize_);
    }
    vt_->setViewFont(fixed);
    hex_->setViewFont(fixed);
    text_.setFont(text);
}

void TerminalViews::setFontSize(int points) {
    fontSize_ = points;
    applyFonts();
    save(kSavedFontSize, QString::number(points));
}

void TerminalViews::setFixedPitchText(bool fixed) {
    fixedPitchText_ = fixed;
    if (fixedPitchEntry_ != nullptr) {
        fixedPitchEntry_->setChecked(fixed);
    }
    applyFonts();
    save(kSavedFixedPitchText, fixed ? QStringLiteral("true") : QStringLiteral("false"));
}

void TerminalViews::setTextCharacters(int characters) {
    text_.setTrimLimit(characters);
    save(kSavedTextScrollback, QString::number(characters));
}

void TerminalViews::askTextCharacters() {
    const QString answer = host_.prompts().InputBox(
        QStringLiteral("Characters the Text view keeps (%1 to %2):")
            .arg(kDefaultTrimLimit)
            .arg(kMaxTextCharacters),
        QStringLiteral("Text Scrollback"), QString::number(text_.trimLimit()));
    if (answer.isEmpty()) {
        return;
    }
    bool ok = false;
    const int characters = answer.trimmed().toInt(&ok);
    if (!ok || characters < kDefaultTrimLimit || characters > kMaxTextCharacters) {
        host_.prompts().MsgBox(QStringLiteral("\"%1\" is no number of characters from %2 to %3.")
                                   .arg(answer.left(60))
                                   .arg(kDefaultTrimLimit)
                                   .arg(kMaxTextCharacters),
                               kMbOk | kMbExclamation, QString());
        return;
    }
    setTextCharacters(characters);
}

void TerminalViews::askFontSize() {
    const int current = fontSize_ != 0
                            ? fontSize_
                            : QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize();
    const QString answer =
        host_.prompts().InputBox(QStringLiteral("Font size of the views in points (%1 to %2):")
                                     .arg(kMinFontSize)
                                     .arg(kMaxFontSize),
                                 QStringLiteral("Font Size"), QString::number(current));
    if (answer.isEmpty()) {
        return;
    }
    bool ok = false;
    const int points = answer.trimmed().toInt(&ok);
    if (!ok || points < kMinFontSize || points > kMaxFontSize) {
        host_.prompts().MsgBox(QStringLiteral("\"%1\" is no font size from %2 to %3 points.")
                                   .arg(answer.left(60))
                                   .arg(kMinFontSize)
                                   .arg(kMaxFontSize),
                               kMbOk | kMbExclamation, QString());
        return;
    }
    setFontSize(points);
}

void TerminalViews::setSendLineBarShown(bool shown) {
    bar_->setVisible(shown);
    if (barEntry_ != nullptr) {
        barEntry_->setChecked(shown);
    }
    layOut();
    if (shown) {
        bar_->line()->setFocus();
    } else {
        shownWidget()->setFocus();
    }
    save(kSavedSendLineBar, shown ? QStringLiteral("true") : QStringLiteral("false"));
}

bool TerminalViews::sendLine(const QByteArray& bytes) {
    if (!keyPath_.sendsKeys()) {
        host_.setPanelText(kPanelStatus, kStatusPrefix + QStringLiteral("Port closed: not sent"));
        host_.enableStatusReset();
        return false;
    }
    if (!keyPath_.send(bytes)) {
        return false;
    }
    // The Text view shows the echo of a typed key itself; a line from the bar is added here.
    if (host_.flags().echoOn && view_ == ViewKind::Text) {
        text_.setSelStart(text_.length());
        text_.setSelText(echoTextOf(bytes));
    }
    return true;
}

void TerminalViews::save(const QString& key, const QString& value) {
    // A run started with --no-save keeps its choices to itself.
    if (settingsReadOnly()) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    saveValueFor(*store, kViewSection, key, value, deviceKey_);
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
    area_ = area;
    layOut();
}

void TerminalViews::layOut() {
    QRect views = area_;
    if (bar_->isVisibleTo(parent_)) {
        const int height = std::min(bar_->sizeHint().height(), area_.height());
        views.setBottom(area_.bottom() - height);
        bar_->setGeometry(area_.left(), views.bottom() + 1, area_.width(), height);
    }
    text_.setGeometry(views);
    vt_->setGeometry(views);
    hex_->setGeometry(views);
}

void TerminalViews::received(const QByteArray& bytes) {
    hex_->add(bytes, false, clock_());
    if (view_ == ViewKind::Vt && vtBehind_.isEmpty()) {
        vt_->feed(bytes);
        return;
    }
    // Behind the bytes still waiting, in order. While the VT screen is not shown it is not
    // drawn: it catches up when shown, from the newest bytes.
    vtBehind_ += bytes;
    if (view_ == ViewKind::Vt) {
        return;
    }
    if (vtBehind_.size() > kVtCatchUpBytes) {
        qsizetype cut = vtBehind_.size() - kVtCatchUpBytes;
        // At a line start where there is one, so the screen picks up a whole line.
        const qsizetype lineStart = vtBehind_.indexOf('\n', cut);
        if (lineStart >= 0 && lineStart - cut < kVtCatchUpBytes / 2) {
            cut = lineStart + 1;
        }
        vtBehind_.remove(0, cut);
    }
    staleBehind_ = vtBehind_.size();
}

void TerminalViews::catchUpVt() {
    if (vtBehind_.isEmpty() || view_ != ViewKind::Vt) {
        return;
    }
    // A slice a turn, so the window stays responsive while the screen catches up. What the far
    // end asked while the screen was not shown was answered by nobody; a late answer now would
    // arrive out of place, so only bytes that came after it was shown again are answered.
    const qsizetype stale = std::min(staleBehind_, vtBehind_.size());
    const qsizetype take = std::min(stale > 0 ? stale : vtBehind_.size(), kVtCatchUpSlice);
    vt_->feed(vtBehind_.left(take), stale == 0);
    vtBehind_.remove(0, take);
    staleBehind_ = std::max<qsizetype>(stale - take, 0);
    if (!vtBehind_.isEmpty()) {
        QTimer::singleShot(0, this, &TerminalViews::catchUpVt);
    }
}

void TerminalViews::sent(const QByteArray& bytes) {
    hex_->add(bytes, true, clock_());
    // The VT screen shows the echo itself; the Text view's echo is the text box's own.
    if (host_.flags().echoOn && view_ == ViewKind::Vt && !answering_) {
        vt_->feed(bytes);
    }
}

void TerminalViews::portOpened() {
    portOpenedMs_ = clock_();
    hex_->setPortOpened(portOpenedMs_);
    vt_->setPortOpened(portOpenedMs_);
}

void TerminalViews::syncPortState(bool open) {
    if (sendBreak_ != nullptr) {
        sendBreak_->setEnabled(open);
    }
}

void TerminalViews::sendBreak() {
    FailureTrap().attemptOrReport(host_.prompts(), [this] { serial_.sendBreak(); });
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
    if (view == ViewKind::Vt) {
        catchUpVt();
    }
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
    highlightMatches(what);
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
        // Nothing to look for: the highlights of the last search go.
        highlightMatches(QString());
        return;
    }
    lastFind_ = what;
    find(what, backwards);
}

void TerminalViews::highlightMatches(const QString& term) {
    highlighted_ = term;
    const Qt::CaseSensitivity sensitivity = matchCase_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Every view, so the matches stay marked when the user switches views.
    text_.setFindHighlight(term, sensitivity);
    vt_->setFindHighlight(term, sensitivity);
    hex_->setFindHighlight(term, sensitivity);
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
    applyTextStamps();
    save(kSavedTimestamps, nameOf(kTimestampNames, mode));
}

void TerminalViews::applyTextStamps() {
    vt_->setTimestamps(timestamps_, clock_, portOpenedMs_);
    delete stampColours_;
    stampColours_ = nullptr;
    if (timestamps_ == Timestamps::Off) {
        text_.setLineStamp({});
        return;
    }
    text_.setLineStamp([this] { return timestampText(timestamps_, clock_(), portOpenedMs_); });
    stampColours_ = new StampHighlighter(
        text_.document(), viewColoursFor(text_.palette().color(QPalette::Base)).timestamp);
}

void TerminalViews::setUtf8(bool utf8) {
    vt_->screen().setUtf8(utf8);
    save(kSavedEncoding, utf8 ? kUtf8 : kLatin1);
}

}  // namespace lumarc
