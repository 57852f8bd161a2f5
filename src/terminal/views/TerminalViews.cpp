/*
 * Owns the registered views and connects them with the port's bytes, the key path, the menus and
 * the saved settings. received() keeps the newest raw bytes and passes each chunk on by the view's
 * rawBytes rule; what a hidden view missed is fed to it by catchUp() once setView() shows it.
 * Typed, pasted and bar text leaves through keyPath_, whose bytesSent signal brings it back to
 * sent() for the views. Choices such as fonts and timestamps are applied and then written by
 * save(), and load() reads them back for deviceKey_. Menu entries may still be null when these
 * run, so they are tested first.
 */
#include "terminal/views/TerminalViews.h"

#include "common/FailureTrap.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "config/DeviceSettings.h"
#include "serial/SerialComponent.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/views/BuiltInViews.h"
#include "terminal/views/GridFont.h"
#include "terminal/views/HexView.h"
#include "terminal/views/SendLineBar.h"
#include "terminal/views/VtView.h"
#include "transfer/CaptureLog.h"

#include <QActionGroup>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

namespace lumarc {
namespace {

const QString kViewEntryPrefix = QStringLiteral("mnuView");
// These tables are read by enum value in both directions, so their order must follow the
// enumerators. The strings are also what the settings hold: rewording one makes a choice saved
// earlier unreadable.
const QString kEnterNames[] = {QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CRLF")};
const QString kTimestampNames[] = {QStringLiteral("Off"), QStringLiteral("TimeOfDay"),
                                   QStringLiteral("SincePortOpen")};
const QString kLogFormatNames[] = {QStringLiteral("AsShown"), QStringLiteral("Raw")};
const QString kUtf8 = QStringLiteral("UTF-8");
const QString kLatin1 = QStringLiteral("ISO-8859-1");

// Ignores case and outer spaces, so " crlf " finds index 2 of kEnterNames. An unknown or empty
// string gives nullopt, and the caller picks the default.
template <typename Enum, std::size_t N>
std::optional<Enum> enumOf(const QString (&names)[N], const QString& saved) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].compare(saved.trimmed(), Qt::CaseInsensitive) == 0) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// The value is used as an index without a check, so it must be an enumerator that has an entry in
// names.
template <typename Enum, std::size_t N>
QString nameOf(const QString (&names)[N], Enum value) {
    return names[static_cast<std::size_t>(value)];
}

}  // namespace

TerminalViews::TerminalViews(QWidget* parent, TerminalArea& text, KeyPath& keyPath,
                             SerialComponent& serial, CaptureLog& log, TerminalHost& host,
                             Clock clock)
    : parent_(parent),
      serial_(serial),
      log_(log),
      text_(text),
      keyPath_(keyPath),
      host_(host),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
    // Read before a font choice is applied to the text view: chosenFonts() goes back to this font
    // when Fixed-Pitch Text View is turned off.
    textDefaultFont_ = text.font();
    auto vt = std::make_unique<VtViewAdapter>(
        parent, [this](const QByteArray& answer) { keyPath_.send(answer); },
        [this](const QString& status) { showStatus(status); });
    // The pointer is taken while vt still owns the adapter. The later move hands over ownership
    // only, the adapter itself stays where it is, so vt_ remains good as long as views_ holds it.
    vt_ = &vt->view();
    auto hex = std::make_unique<HexViewAdapter>(parent);
    hex_ = &hex->view();
    // The first view added becomes the shown one, so the Text view is up until another is chosen.
    // The order here is also the order of the entries in the View menu.
    addView(std::make_unique<TextViewAdapter>(text));
    addView(std::move(vt));
    addView(std::move(hex));
    vt_->setTextSender([this](const QString& text) { sendText(text); });
    hex_->setTextSender([this](const QString& text) { sendText(text); });
    vt_->setKeySender([this](const QByteArray& bytes) { keyPath_.send(bytes); });
    vt_->setEnterSender([this] { keyPath_.send(lineEndBytes(keyPath_.enterSends())); });
    hex_->setKeySender([this](QKeyEvent* event) { sendHexKey(event); });
    bar_ = new SendLineBar(parent);
    bar_->hide();
    bar_->setSender([this](const QByteArray& bytes) { return sendLine(bytes); });
    // enterSends() is read at each send, so a change of the Enter choice holds from the next line
    // on. Hex lines do not come through here and therefore get no line end.
    bar_->setEncoder([this](const QString& line) {
        return typedBytesOf(line, keyPath_.enterSends()) + lineEndBytes(keyPath_.enterSends());
    });
    connect(bar_, &SendLineBar::historyChanged, this, [this](const QStringList& history) {
        if (settingsReadOnly()) {
            return;
        }
        // Written without deviceKey_, unlike what goes through save(), so the history is one list
        // for all devices; load() reads it from the same plain key.
        const std::unique_ptr<QSettings> store = openSettingsStore();
        store->beginGroup(kViewSection);
        store->setValue(kSavedSendHistory, history);
    });
    connect(&keyPath_, &KeyPath::bytesSent, this, &TerminalViews::sent);
    // The log's stamps take the form of the chosen Timestamps, the time of day while off.
    log_.setStampText([this] {
        return timestampText(timestamps_ == Timestamps::Off ? Timestamps::TimeOfDay : timestamps_,
                             clock_(), portOpenedMs_);
    });
}

TerminalViews::~TerminalViews() {
    // The stamp callback captures this, and the log is only referred to here, not owned. It has to
    // be taken out before this object goes.
    log_.setStampText({});
    // The views and the menus call back into this object; they go with them.
    delete editMenu_;
    delete connectionMenu_;
    delete menu_;
    views_.clear();
    delete bar_;
}

TerminalView& TerminalViews::addView(std::unique_ptr<TerminalView> view) {
    // Read before the move below leaves view empty. The rule is fixed for the view's life, so one
    // reading is enough for received() and setView().
    const TerminalView::RawBytes rawBytes = view->rawBytes();
    // Each Registered sits in its own heap block, so the pointer in shown_ and the references held
    // by catch-up timers stay good when views_ grows.
    Registered& added = *views_.emplace_back(
        std::make_unique<Registered>(Registered{std::move(view), rawBytes, nullptr, {}}));
    TerminalView& shown = *added.view;
    if (shown_ == nullptr) {
        shown_ = &added;
        shown.shown_ = true;
    } else {
        shown.widget()->hide();
        // A view added late takes the choices made so far.
        if (!viewsArea_.isNull()) {
            shown.widget()->setGeometry(viewsArea_);
        }
        if (viewLines_ != kDefaultViewLines) {
            shown.setLineLimit(viewLines_);
        }
        if (portOpenedMs_ != 0) {
            shown.setPortOpened(portOpenedMs_);
        }
        if (timestamps_ != Timestamps::Off) {
            shown.setTimestamps(timestamps_, clock_, portOpenedMs_);
        }
        if (fontSize_ != 0 || fixedPitchText_) {
            const auto [grid, text] = chosenFonts();
            shown.setFonts(grid, text);
        }
        if (!highlighted_.isEmpty()) {
            shown.setFindHighlight(highlighted_, sensitivity());
        }
    }
    // Before makeMenu() there is nothing to add to; makeMenu() then makes the entries of the views
    // registered by that time.
    if (menu_ != nullptr) {
        addViewEntry(added);
    }
    return shown;
}

void TerminalViews::addViewEntry(Registered& registered) {
    auto* entry = new QAction(registered.view->caption(), menu_);
    entry->setObjectName(kViewEntryPrefix + registered.view->savedName());
    entry->setCheckable(true);
    entry->setChecked(&registered == shown_);
    viewGroup_->addAction(entry);
    // Inserting before the viewsEnd_ separator keeps the view entries together at the top in order
    // of registration, also for a view added after the menu was filled.
    menu_->insertAction(viewsEnd_, entry);
    const ViewKind kind = registered.view->kind();
    connect(entry, &QAction::triggered, menu_, [this, kind] { setView(kind); });
    registered.entry = entry;
}

QMenu* TerminalViews::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("&View"), parent);
    menu_ = menu;
    menu->setObjectName(QStringLiteral("mnuView"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuView"));
    editMenu_ = new QMenu(QStringLiteral("&Edit"), parent);
    editMenu_->setObjectName(QStringLiteral("mnuEdit"));
    editMenu_->menuAction()->setObjectName(QStringLiteral("mnuEdit"));
    connectionMenu_ = new QMenu(QStringLiteral("Co&nnection"), parent);
    connectionMenu_->setObjectName(QStringLiteral("mnuConnection"));
    connectionMenu_->menuAction()->setObjectName(QStringLiteral("mnuConnection"));
    // Each entry goes in the menu named: the text tools in Edit, what acts on the line in
    // Connection, the rest in View.
    QMenu* into = editMenu_;
    // into is captured by reference: assigning it another menu further down sends the later
    // entries there. The same goes for addChoices, so moving a call past such an assignment moves
    // its entry to another menu.
    const auto add = [&into](const QString& name, const QString& caption, const QString& keys,
                             auto&& run) {
        QMenu* menu = into;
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

    viewGroup_ = new QActionGroup(menu);
    // Has to exist before the loop, since addViewEntry() inserts in front of it.
    viewsEnd_ = menu->addSeparator();
    for (const auto& registered : views_) {
        addViewEntry(*registered);
    }
    add(QStringLiteral("mnuViewCopy"), QStringLiteral("&Copy"), QStringLiteral("Ctrl+Shift+C"),
        [this] { copy(); });
    add(QStringLiteral("mnuViewCopyRaw"), QStringLiteral("Copy Ra&w"), QString(),
        [this] { copyRaw(); });
    add(QStringLiteral("mnuViewPaste"), QStringLiteral("&Paste to Port"),
        QStringLiteral("Ctrl+Shift+V"), [this] { paste(); });
    add(QStringLiteral("mnuViewSelectAll"), QStringLiteral("Select &All"),
        QStringLiteral("Ctrl+Shift+A"), [this] { selectAll(); });
    add(QStringLiteral("mnuViewClear"), QStringLiteral("C&lear"), QStringLiteral("Ctrl+Shift+L"),
        [this] { clear(); });
    add(QStringLiteral("mnuViewFind"), QStringLiteral("&Find..."), QStringLiteral("Ctrl+Shift+F"),
        [this] { askFind(false); });
    // Before the first search lastFind_ is empty, and find() then returns at once without a prompt
    // or a status text.
    add(QStringLiteral("mnuViewFindNext"), QStringLiteral("Find &Next"),
        QStringLiteral("Ctrl+Shift+G"), [this] { find(lastFind_, false); });
    add(QStringLiteral("mnuViewFindPrevious"), QStringLiteral("Find P&revious"),
        QStringLiteral("Ctrl+Shift+R"), [this] { find(lastFind_, true); });
    // The lambda reads matchCaseEntry_ when it runs, by which time it is assigned. A checkable
    // action has already changed its state when triggered arrives, so isChecked() is the new
    // choice.
    matchCaseEntry_ = add(QStringLiteral("mnuViewMatchCase"), QStringLiteral("&Match Case"),
                          QString(), [this] { setMatchCase(matchCaseEntry_->isChecked()); });
    matchCaseEntry_->setCheckable(true);
    into = connectionMenu_;
    sendBreak_ = add(QStringLiteral("mnuSendBreak"), QStringLiteral("Send &Break"),
                     QStringLiteral("Ctrl+Shift+B"), [this] { sendBreak(); });
    // Off until syncPortState() reports an open port.
    sendBreak_->setEnabled(false);

    // The index does all the work: entry i stands for choice i, is named with i and calls
    // choose(i). load() checks entries by the same index, so the captions must be listed in the
    // order of the enum. chosen sets only the first check mark; afterwards the group keeps one
    // entry checked.
    const auto addChoices = [this, &into](const QString& caption, const QString& name,
                                          const QStringList& captions, int chosen,
                                          const std::function<void(int)>& choose) {
        QMenu* sub = into->addMenu(caption);
        sub->setObjectName(name);
        auto* group = new QActionGroup(sub);
        for (int i = 0; i < captions.size(); ++i) {
            QAction* entry = sub->addAction(captions[i]);
            entry->setObjectName(name + QString::number(i));
            entry->setCheckable(true);
            entry->setChecked(i == chosen);
            group->addAction(entry);
            // choose is copied into the connection, because the reference parameter ends with this
            // call while the entry lives on.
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
    into = menu;
    timestampGroup_ = addChoices(QStringLiteral("Time&stamps"), QStringLiteral("mnuTimestamps"),
                                 {QStringLiteral("&Off"), QStringLiteral("&Time of Day"),
                                  QStringLiteral("&Since Port Opened")},
                                 static_cast<int>(timestamps_),
                                 [this](int i) { setTimestamps(static_cast<Timestamps>(i)); });
    encodingGroup_ = addChoices(QStringLiteral("Terminal Enc&oding"), QStringLiteral("mnuEncoding"),
                                {kUtf8, kLatin1}, vt_->screen().utf8() ? 0 : 1,
                                [this](int i) { setUtf8(i == 0); });
    newLineEntry_ = add(QStringLiteral("mnuVtNewLineOnLf"), QStringLiteral("Ne&w Line on LF"),
                        QString(), [this] {
                            setNewLineOnLf(newLineEntry_->isChecked());
                            save(kSavedNewLineOnLf,
                                 newLineOnLf() ? QStringLiteral("true") : QStringLiteral("false"));
                        });
    newLineEntry_->setCheckable(true);
    newLineEntry_->setChecked(newLineOnLf());
    newLineEntry_->setToolTip(QStringLiteral(
        "In the Terminal (VT) view, a received LF also returns to the line's start"));
    QMenu* log = menu->addMenu(QStringLiteral("Lo&g"));
    log->setObjectName(QStringLiteral("mnuViewLog"));
    logStampEntry_ = log->addAction(QStringLiteral("&Timestamp Each Line"));
    logStampEntry_->setObjectName(QStringLiteral("mnuLogTimestamps"));
    logStampEntry_->setCheckable(true);
    connect(logStampEntry_, &QAction::triggered, this,
            [this] { setLogTimestamps(logStampEntry_->isChecked()); });
    log->addSeparator();
    logFormatGroup_ = new QActionGroup(log);
    // load() picks the entry to check by the numeric value of the format, so this order must match
    // the order of LogFormat.
    const std::pair<LogFormat, QString> formats[] = {
        {LogFormat::AsShown, QStringLiteral("As &Shown")},
        {LogFormat::Raw, QStringLiteral("&Raw Bytes as Received")}};
    for (const auto& [logFormat, caption] : formats) {
        const LogFormat format = logFormat;  // clang before 16 cannot capture a structured binding
        QAction* entry = log->addAction(caption);
        entry->setObjectName(QStringLiteral("mnuLogFormat") + nameOf(kLogFormatNames, format));
        entry->setCheckable(true);
        entry->setChecked(format == log_.format());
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
    f10Entry_ =
        add(QStringLiteral("mnuVtF10ToDevice"), QStringLiteral("F10 and Alt Go to the Device"),
            QString(), [this] { setF10ToDevice(f10Entry_->isChecked()); });
    f10Entry_->setCheckable(true);
    f10Entry_->setChecked(vt_->f10ToDevice());
    addHexRowsMenu(menu);
    return menu;
}

void TerminalViews::addHexRowsMenu(QMenu* menu) {
    QMenu* sub = menu->addMenu(QStringLiteral("Hex Ro&ws"));
    sub->setObjectName(QStringLiteral("mnuHexRows"));
    hexRowsGroup_ = new QActionGroup(sub);
    for (int i = 0; i < hexRowSplitNames().size(); ++i) {
        // Made without a caption: showHexRowRule() at the end writes them all, as three of them
        // carry the current value.
        QAction* entry = sub->addAction(QString());
        entry->setObjectName(QStringLiteral("mnuHexRows") + hexRowSplitNames()[i]);
        entry->setCheckable(true);
        hexRowsGroup_->addAction(entry);
        // The entries follow the numeric order of HexRowSplit, the order that hexRowSplitNames()
        // and the captions in showHexRowRule() must share.
        const auto split = static_cast<HexRowSplit>(i);
        connect(entry, &QAction::triggered, this, [this, split] { askHexRows(split); });
    }
    showHexRowRule();
}

const HexRowRule& TerminalViews::hexRowRule() const {
    return hex_->log().rule();
}

void TerminalViews::showHexRowRule() {
    if (hexRowsGroup_ == nullptr) {
        return;
    }
    const HexRowRule& rule = hexRowRule();
    // The captions say the value each split would take.
    const QString captions[] = {
        QStringLiteral("A Row per &Chunk Read"),
        QStringLiteral("Every &N Bytes (%1)...").arg(rule.frameBytes),
        QStringLiteral("After a &Delimiter Byte (%1)...").arg(hexDelimiterText(rule.delimiter)),
        QStringLiteral("After a &Gap (%1 ms)...").arg(rule.gapMs)};
    const QList<QAction*> entries = hexRowsGroup_->actions();
    for (int i = 0; i < entries.size(); ++i) {
        entries[i]->setText(captions[i]);
        // setChecked() does not emit triggered, so marking the rule in force does not open the
        // prompt of askHexRows().
        entries[i]->setChecked(i == static_cast<int>(rule.split));
    }
}

void TerminalViews::setHexRowRule(const HexRowRule& rule) {
    hex_->log().setRule(rule);
    showHexRowRule();
    // Read back from the log, so what gets saved is the rule the log holds and not merely the one
    // asked for.
    const HexRowRule& kept = hexRowRule();
    save(kSavedHexRows, hexRowSplitNames()[static_cast<int>(kept.split)]);
    // Only the value of the chosen split is written. Going from bytes to a gap saves the gap and
    // leaves the saved byte count as it was, ready for the next time.
    switch (kept.split) {
        case HexRowSplit::Chunk:
            break;
        case HexRowSplit::Bytes:
            save(kSavedHexRowBytes, QString::number(kept.frameBytes));
            break;
        case HexRowSplit::Delimiter:
            save(kSavedHexRowDelimiter, hexDelimiterText(kept.delimiter));
            break;
        case HexRowSplit::Gap:
            save(kSavedHexRowGap, QString::number(kept.gapMs));
            break;
    }
}

void TerminalViews::askHexRows(HexRowSplit split) {
    // A copy with only the split and its own value changed, so the values of the other splits live
    // on in the rule and in the menu captions.
    HexRowRule rule = hexRowRule();
    rule.split = split;
    QString prompt;
    QString current;
    switch (split) {
        case HexRowSplit::Chunk:
            // A row per chunk has no value to ask for, so it takes effect without a prompt.
            setHexRowRule(rule);
            return;
        case HexRowSplit::Bytes:
            prompt = QStringLiteral("Start a Hex row every how many bytes (1 to %1)?")
                         .arg(kMaxHexFrameBytes);
            current = QString::number(rule.frameBytes);
            break;
        case HexRowSplit::Delimiter:
            prompt =
                QStringLiteral("Start a Hex row after which byte (in hex, such as 7E or 0x0A)?");
            current = hexDelimiterText(rule.delimiter);
            break;
        case HexRowSplit::Gap:
            prompt = QStringLiteral(
                         "Start a Hex row after a pause of how many milliseconds "
                         "(1 to %1)?")
                         .arg(kMaxHexGapMs);
            current = QString::number(rule.gapMs);
            break;
    }
    const QString answer = host_.prompts().InputBox(prompt, QStringLiteral("Hex Rows"), current);
    FailureTrap trap;
    // An empty answer skips the parsing, and so trap.current() is read further down only after a
    // parser has really thrown. On a throw rule is dropped, and the log keeps its own.
    const bool read = !answer.isEmpty() && trap.attempt([&] {
        if (split == HexRowSplit::Bytes) {
            rule.frameBytes = hexFrameBytesOf(answer);
        } else if (split == HexRowSplit::Delimiter) {
            rule.delimiter = hexDelimiterOf(answer);
        } else {
            rule.gapMs = hexGapMsOf(answer);
        }
    });
    if (!read) {
        // The entry the user picked is checked by now: the one in force is again.
        showHexRowRule();
        if (!answer.isEmpty()) {
            host_.prompts().MsgBox(trap.current().text(), kMbOk | kMbExclamation, QString());
        }
        return;
    }
    setHexRowRule(rule);
}

void TerminalViews::loadHexRowRule(const std::function<QString(const QString&)>& saved) {
    // Each bad or missing value keeps its default.
    HexRowRule rule;
    const QString split = saved(kSavedHexRows).trimmed();
    for (int i = 0; i < hexRowSplitNames().size(); ++i) {
        if (hexRowSplitNames()[i].compare(split, Qt::CaseInsensitive) == 0) {
            rule.split = static_cast<HexRowSplit>(i);
        }
    }
    FailureTrap trap;
    // One attempt for each value: a throw leaves only its own field at the default, and the next
    // value is still read. In a single attempt a bad byte count would also lose the delimiter and
    // the gap.
    trap.attempt([&] { rule.frameBytes = hexFrameBytesOf(saved(kSavedHexRowBytes)); });
    trap.attempt([&] { rule.delimiter = hexDelimiterOf(saved(kSavedHexRowDelimiter)); });
    trap.attempt([&] { rule.gapMs = hexGapMsOf(saved(kSavedHexRowGap)); });
    // Goes straight to the log, as setHexRowRule() would write the values just read back to the
    // settings.
    hex_->log().setRule(rule);
    showHexRowRule();
}

void TerminalViews::load() {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    // Reads for the current deviceKey_, so the key has to be in place before load() is called.
    const auto saved = [&](const QString& key) {
        return savedValueFor(*store, kViewSection, key, deviceKey_).toString();
    };
    // A choice kept per device that is missing or bad takes its default: a load for another
    // device must not leave the last one's behind.
    const EnterSends enter =
        enumOf<EnterSends>(kEnterNames, saved(kSavedEnterSends)).value_or(EnterSends::Cr);
    keyPath_.setEnterSends(enter);
    if (enterGroup_ != nullptr) {
        // Checking an entry from code emits toggled but not triggered, so the handler that saves
        // the choice does not run. The other entries set in this method rely on the same thing.
        enterGroup_->actions().at(static_cast<int>(enter))->setChecked(true);
    }
    timestamps_ =
        enumOf<Timestamps>(kTimestampNames, saved(kSavedTimestamps)).value_or(Timestamps::Off);
    applyTimestamps();
    if (timestampGroup_ != nullptr) {
        timestampGroup_->actions().at(static_cast<int>(timestamps_))->setChecked(true);
    }
    // Only "ISO-8859-1" turns UTF-8 off; an empty or unknown value means UTF-8.
    const bool utf8 = saved(kSavedEncoding).compare(kLatin1, Qt::CaseInsensitive) != 0;
    vt_->screen().setUtf8(utf8);
    if (encodingGroup_ != nullptr) {
        encodingGroup_->actions().at(utf8 ? 0 : 1)->setChecked(true);
    }
    setNewLineOnLf(saved(kSavedNewLineOnLf).compare(QStringLiteral("true"), Qt::CaseInsensitive) ==
                   0);
    bool ok = false;
    const int lines = saved(kSavedViewLines).toInt(&ok);
    // toInt() gives 0 with ok false for text that is no number. Such a value, or one out of range,
    // leaves viewLines_ and the views as they are.
    if (ok && lines >= 1 && lines <= kMaxViewLines) {
        viewLines_ = lines;
        for (const auto& registered : views_) {
            registered->view->setLineLimit(lines);
        }
    }
    log_.setFormat(
        enumOf<LogFormat>(kLogFormatNames, saved(kSavedLogFormat)).value_or(LogFormat::AsShown));
    if (logFormatGroup_ != nullptr) {
        logFormatGroup_->actions().at(static_cast<int>(log_.format()))->setChecked(true);
    }
    log_.setTimestamps(
        saved(kSavedLogTimestamps).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
    if (logStampEntry_ != nullptr) {
        logStampEntry_->setChecked(log_.timestamps());
    }
    bool charactersOk = false;
    const int characters = saved(kSavedTextScrollback).toInt(&charactersOk);
    // kDefaultTrimLimit is also the lower bound, so a saved value can raise the number of
    // characters kept but not bring it below the default.
    if (charactersOk && characters >= kDefaultTrimLimit && characters <= kMaxTextCharacters) {
        text_.setTrimLimit(characters);
    }
    bool sizeOk = false;
    const int size = saved(kSavedFontSize).toInt(&sizeOk);
    if (sizeOk && size >= kMinFontSize && size <= kMaxFontSize) {
        fontSize_ = size;
    }
    // Another device: its own answer to the offer, and a fresh count of its control codes.
    offerDeclined_ = saved(kSavedVtOffer).compare(kVtOfferDeclined, Qt::CaseInsensitive) == 0;
    offered_ = false;
    spotter_.reset();
    hideOffer();
    const bool f10 =
        saved(kSavedF10ToDevice).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    vt_->setF10ToDevice(f10);
    if (f10Entry_ != nullptr) {
        f10Entry_->setChecked(f10);
    }
    fixedPitchText_ =
        saved(kSavedFixedPitchText).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    if (fixedPitchEntry_ != nullptr) {
        fixedPitchEntry_->setChecked(fixedPitchText_);
    }
    // fontSize_ is only stored above and takes effect here, together with the fixed-pitch choice,
    // so the views get their fonts once.
    if (fontSize_ != 0 || fixedPitchText_) {
        applyFonts();
    }
    bar_->setHistory(
        store->value(kViewSection + QLatin1Char('/') + kSavedSendHistory).toStringList());
    loadHexRowRule(saved);
    if (saved(kSavedSendLineBar).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) {
        setSendLineBarShown(true);
    }
    // A missing or unknown view is the Text view. Shown, not saved: a load writes nothing.
    const QString savedView = saved(kSavedView).trimmed();
    ViewKind chosen = ViewKind::Text;
    for (const auto& registered : views_) {
        if (registered->view->savedName().compare(savedView, Qt::CaseInsensitive) == 0) {
            chosen = registered->view->kind();
            break;
        }
    }
    // Comes last, so the chosen view appears with its fonts, limits and timestamps already set and
    // catches up on missed bytes under them.
    showWithoutSaving(chosen);
}

LogFormat TerminalViews::logFormat() const {
    return log_.format();
}

bool TerminalViews::logTimestamps() const {
    return log_.timestamps();
}

void TerminalViews::setLogFormat(LogFormat format) {
    log_.setFormat(format);
    save(kSavedLogFormat, nameOf(kLogFormatNames, format));
}

void TerminalViews::setLogTimestamps(bool on) {
    log_.setTimestamps(on);
    if (logStampEntry_ != nullptr) {
        logStampEntry_->setChecked(on);
    }
    save(kSavedLogTimestamps, on ? QStringLiteral("true") : QStringLiteral("false"));
}

std::pair<QFont, QFont> TerminalViews::chosenFonts() const {
    QFont fixed = gridFont();
    // The copy is made before the sizes are set, so a chosen size is put on both fonts below. A
    // fontSize_ of 0 means none was chosen, and each font keeps its own size.
    QFont text = fixedPitchText_ ? fixed : textDefaultFont_;
    if (fontSize_ != 0) {
        fixed.setPointSize(fontSize_);
        text.setPointSize(fontSize_);
    }
    return {fixed, text};
}

void TerminalViews::applyFonts() {
    const auto [grid, text] = chosenFonts();
    for (const auto& registered : views_) {
        registered->view->setFonts(grid, text);
    }
}

// Does not check the range; askFontSize() tests the number before it comes here, and another
// caller has to do the same.
void TerminalViews::setFontSize(int points) {
    fontSize_ = points;
    applyFonts();
    save(kSavedFontSize, QString::number(points));
}

void TerminalViews::setF10ToDevice(bool on) {
    vt_->setF10ToDevice(on);
    if (f10Entry_ != nullptr) {
        f10Entry_->setChecked(on);
    }
    save(kSavedF10ToDevice, on ? QStringLiteral("true") : QStringLiteral("false"));
}

void TerminalViews::setFixedPitchText(bool fixed) {
    fixedPitchText_ = fixed;
    if (fixedPitchEntry_ != nullptr) {
        fixedPitchEntry_->setChecked(fixed);
    }
    applyFonts();
    save(kSavedFixedPitchText, fixed ? QStringLiteral("true") : QStringLiteral("false"));
}

// Takes the number as it is: askTextCharacters() has already held it against kDefaultTrimLimit and
// kMaxTextCharacters.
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
    // ok is needed next to the range: it is false for "5000x" as well as for a number too large
    // for an int. A refused answer is quoted up to 60 characters and changes nothing.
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
    // With no size chosen yet, the prompt starts from the size of the system's fixed-pitch font.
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
    // Must come before layOut(), which gives the bar room only if it is visible.
    bar_->setVisible(shown);
    if (barEntry_ != nullptr) {
        barEntry_->setChecked(shown);
    }
    layOut();
    // The focus moves along with the bar: into its field when it opens, back to the shown view
    // when it goes, so typing does not end in a hidden field.
    if (shown) {
        bar_->line()->setFocus();
    } else {
        shownWidget()->setFocus();
    }
    save(kSavedSendLineBar, shown ? QStringLiteral("true") : QStringLiteral("false"));
}

// The bar's sender. Returning false makes the bar keep the line in its field and leave it out of
// the history, so both early returns let the user send it again.
bool TerminalViews::sendLine(const QByteArray& bytes) {
    if (!keyPath_.sendsKeys()) {
        host_.setPanelText(kPanelStatus, kStatusPrefix + QStringLiteral("Port closed: not sent"));
        host_.enableStatusReset();
        return false;
    }
    if (!keyPath_.send(bytes)) {
        return false;
    }
    if (host_.flags().echoOn) {
        shown_->view->echoLine(bytes);
    }
    return true;
}

void TerminalViews::showWithoutSaving(ViewKind view) {
    // Puts the earlier value back on every way out, also when setView() throws, so saving cannot
    // stay paused by mistake.
    const QScopedValueRollback keepSaved(savingPaused_, true);
    setView(view);
}

void TerminalViews::save(const QString& key, const QString& value) {
    // A run started with --no-save keeps its choices to itself.
    if (settingsReadOnly() || savingPaused_) {
        return;
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    saveValueFor(*store, kViewSection, key, value, deviceKey_);
    // Writes now instead of when the store is destroyed; only after that does status() tell
    // whether the file could be written.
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
    // isVisibleTo() is also true for a bar that will show as soon as its parent does, so the
    // layout comes out right before the window is open.
    if (offer_ != nullptr && offer_->isVisibleTo(parent_)) {
        const int height = std::min(offer_->sizeHint().height(), area_.height());
        offer_->setGeometry(area_.left(), area_.top(), area_.width(), height);
        views.setTop(area_.top() + height);
    }
    if (bar_->isVisibleTo(parent_)) {
        const int height = std::min(bar_->sizeHint().height(), area_.height());
        // QRect::bottom() is the last row inside. An area from 0 with height 400 has bottom 399; a
        // bar 30 high leaves the views 0 to 369 and itself starts at 370.
        views.setBottom(area_.bottom() - height);
        bar_->setGeometry(area_.left(), views.bottom() + 1, area_.width(), height);
    }
    // Kept for addView(), which gives a view added later the same place. Hidden views get their
    // geometry here too.
    viewsArea_ = views;
    for (const auto& registered : views_) {
        registered->view->widget()->setGeometry(views);
    }
}

void TerminalViews::received(const QByteArray& bytes) {
    rawKept_.append(bytes);
    // Cuts only once twice the amount has gathered, so the bytes are not moved down on each chunk.
    // With a limit of K and 2K + 100 bytes held, the first K + 100 go and K stay.
    if (rawKept_.size() > 2 * kCopyRawBytes) {
        rawKept_.remove(0, rawKept_.size() - kCopyRawBytes);
    }
    // Read once, so all views stamp this chunk with the same time.
    const qint64 now = clock_();
    // The order of the tests matters: the spotter is fed only while the Text view is shown and the
    // offer has been neither made nor declined.
    if (!offered_ && !offerDeclined_ && view() == ViewKind::Text && spotter_.feed(bytes, now)) {
        offerTerminalView();
    }
    for (const auto& registered : views_) {
        TerminalView& view = *registered->view;
        switch (registered->rawBytes) {
            case TerminalView::RawBytes::Always:
                view.received(bytes, now, true);
                break;
            case TerminalView::RawBytes::WhileShown:
                // A view not shown is not drawn: it catches up when shown, from the newest bytes.
                if (registered->behind.add(bytes, view.isShown())) {
                    // Reached only when add() lets the chunk through; otherwise it stays with the
                    // backlog, and catchUp() delivers it.
                    view.received(bytes, now, true);
                }
                break;
            case TerminalView::RawBytes::Never:
                break;
        }
    }
}

void TerminalViews::offerTerminalView() {
    // Set before the bar is built, so the offer comes up once until load() clears the flag for the
    // next device.
    offered_ = true;
    if (offer_ == nullptr) {
        offer_ = new QFrame(parent_);
        offer_->setObjectName(QStringLiteral("offerVtBar"));
        offer_->setFrameShape(QFrame::StyledPanel);
        offer_->setAutoFillBackground(true);
        offer_->setBackgroundRole(QPalette::ToolTipBase);
        auto* row = new QHBoxLayout(offer_);
        row->setContentsMargins(6, 2, 6, 2);
        auto* text = new QLabel(QStringLiteral("This device sends terminal control codes. Show "
                                               "them as a terminal?"),
                                offer_);
        text->setForegroundRole(QPalette::ToolTipText);
        text->setWordWrap(true);
        auto* terminal = new QPushButton(QStringLiteral("&Terminal view"), offer_);
        terminal->setObjectName(QStringLiteral("cmdOfferTerminal"));
        auto* notHere = new QPushButton(QStringLiteral("&Not for this device"), offer_);
        notHere->setObjectName(QStringLiteral("cmdOfferDecline"));
        row->addWidget(text, 1);
        row->addWidget(terminal);
        row->addWidget(notHere);
        connect(terminal, &QPushButton::clicked, this, [this] {
            // Hidden first, so the views have the whole area again before setView() feeds the VT
            // view what it missed; lines would otherwise wrap at a size about to change.
            hideOffer();
            setView(ViewKind::Vt);
        });
        connect(notHere, &QPushButton::clicked, this, [this] {
            hideOffer();
            // The flag holds for this run, and the saved value brings it back when load() runs for
            // this device again.
            offerDeclined_ = true;
            save(kSavedVtOffer, kVtOfferDeclined);
        });
    }
    // Shown beside the views, never taking the keyboard from them.
    offer_->show();
    layOut();
}

void TerminalViews::hideOffer() {
    if (offer_ != nullptr) {
        offer_->hide();
        layOut();
    }
}

void TerminalViews::catchUp(Registered& registered) {
    // Tested on each turn, since the view may have been hidden after the timer was set. The rest
    // then stays in behind until setView() calls here again.
    if (registered.behind.isEmpty() || !registered.view->isShown()) {
        return;
    }
    // A slice a turn, so the window stays responsive while the view catches up.
    const CatchUpBacklog::Slice slice = registered.behind.take();
    // Missed bytes get the time at which they are fed, not the time at which they came.
    registered.view->received(slice.bytes, clock_(), slice.live);
    if (!registered.behind.isEmpty()) {
        // Going back to the event loop between slices lets input and painting through. The timer
        // is bound to this, and the reference holds because views_ keeps each Registered at a
        // fixed address.
        QTimer::singleShot(0, this, [this, &registered] { catchUp(registered); });
    }
}

void TerminalViews::sent(const QByteArray& bytes) {
    // One time for all views, hidden ones included, so the same sent bytes carry the same stamp
    // everywhere.
    const qint64 now = clock_();
    const bool echoOn = host_.flags().echoOn;
    for (const auto& registered : views_) {
        registered->view->sent(bytes, now, echoOn);
    }
}

void TerminalViews::portOpened() {
    // Also read by the log's stamp callback and handed to views added later; addView() takes 0 to
    // mean that no opening has been noted.
    portOpenedMs_ = clock_();
    for (const auto& registered : views_) {
        registered->view->setPortOpened(portOpenedMs_);
    }
}

void TerminalViews::markWaiting(const QString& path) {
    // Only the shown view gets the marker; a view the user switches to afterwards does not have
    // it.
    shown_->view->addMarker(markerLineText(QStringLiteral("waiting for %1").arg(path), clock_()));
}

void TerminalViews::markReconnected() {
    shown_->view->addMarker(markerLineText(QStringLiteral("reconnected"), clock_()));
}

void TerminalViews::syncPortState(bool open) {
    if (sendBreak_ != nullptr) {
        sendBreak_->setEnabled(open);
    }
}

QString breakSentText(int ms) {
    return QStringLiteral("Break sent (%1 ms)").arg(ms);
}

void TerminalViews::sendBreak() {
    // A failure is reported through the prompts, and the status text appears only when the break
    // went out.
    if (FailureTrap().attemptOrReport(host_.prompts(), [this] { serial_.sendBreak(kBreakMs); })) {
        showStatus(breakSentText(kBreakMs));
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
    // Enter arrives as a carriage return and leaves as the chosen line end, which may be one byte
    // or two. Other text goes through typedBytesOf() below.
    if (typed == QStringLiteral("\r")) {
        keyPath_.send(lineEndBytes(keyPath_.enterSends()));
        return;
    }
    keyPath_.send(typedBytesOf(typed, keyPath_.enterSends()));
}

void TerminalViews::showStatus(const QString& text) {
    host_.setPanelText(kPanelStatus, kStatusPrefix + text);
    host_.enableStatusReset();
}

QWidget* TerminalViews::shownWidget() const {
    return shown_->view->widget();
}

void TerminalViews::setView(ViewKind view) {
    Registered* next = nullptr;
    for (const auto& registered : views_) {
        if (registered->view->kind() == view) {
            next = registered.get();
            break;
        }
    }
    // A kind without a registered view leaves the current view, the focus and the saved value
    // alone.
    if (next == nullptr) {
        return;
    }
    // Asked before the widgets change, because hiding a widget takes the focus from it.
    const bool hadFocus = shownWidget()->hasFocus();
    Registered* before = shown_;
    // Cleared on the old view before it is set on the new one, so choosing the view already shown
    // ends with the flag set.
    before->view->shown_ = false;
    shown_ = next;
    next->view->shown_ = true;
    // Shown first: a view hidden since it was made has its size only now, and what it catches
    // up on must be laid out at that size (a VT screen wraps lines at its width).
    for (const auto& registered : views_) {
        registered->view->widget()->setVisible(registered.get() == next);
    }
    if (next->rawBytes == TerminalView::RawBytes::WhileShown) {
        // Runs after shown_ is set and the widget is visible; catchUp() returns at once for a view
        // that is not shown.
        catchUp(*next);
    }
    if (next->entry != nullptr) {
        next->entry->setChecked(true);
    }
    if (hadFocus || parent_->isActiveWindow()) {
        shownWidget()->setFocus();
    }
    // Choosing the same view again calls chosen() but not hidden(), since no view has left.
    if (before != next) {
        before->view->hidden();
    }
    next->view->chosen();
    save(kSavedView, next->view->savedName());
}

void TerminalViews::copy() {
    shown_->view->copy();
}

QByteArray TerminalViews::rawReceived() const {
    // received() may hold up to twice this amount between cuts, so the surplus is left out here.
    // With fewer bytes held, right() returns them all.
    return rawKept_.right(kCopyRawBytes);
}

void TerminalViews::copyRaw() {
    const QByteArray bytes = rawReceived();
    auto* data = new QMimeData;
    // The bytes themselves, also as text: a paste elsewhere gets them unchanged.
    data->setData(QStringLiteral("application/octet-stream"), bytes);
    // Set as raw data and not with setText(), which would take the bytes through a QString first.
    data->setData(QStringLiteral("text/plain"), bytes);
    // The clipboard takes ownership of data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    showStatus(QStringLiteral("Copied %1 bytes as received").arg(bytes.size()));
}

void TerminalViews::paste() {
    shown_->view->paste();
}

void TerminalViews::selectAll() {
    shown_->view->selectAll();
}

void TerminalViews::clear() {
    // Copy Raw starts afresh as well and then gives only what comes from now on. The views not
    // shown keep their contents.
    rawKept_.clear();
    shown_->view->clear();
}

Qt::CaseSensitivity TerminalViews::sensitivity() const {
    return matchCase_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool TerminalViews::find(const QString& what, bool backwards) {
    if (what.isEmpty()) {
        return false;
    }
    const bool found = shown_->view->find(what, backwards, sensitivity());
    // Done whether or not a match was found, so the marks follow the latest search term and those
    // of an older one go.
    highlightMatches(what);
    if (!found) {
        showStatus(QStringLiteral("\"%1\" not found").arg(what.left(40)));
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
    // Kept even if nothing is found: the next prompt starts from it, and Find Next looks for it
    // again once more text has come.
    lastFind_ = what;
    find(what, backwards);
}

void TerminalViews::highlightMatches(const QString& term) {
    // Remembered so that addView() can give a later view the same marks; an empty term means no
    // marks.
    highlighted_ = term;
    // Every view, so the matches stay marked when the user switches views.
    for (const auto& registered : views_) {
        registered->view->setFindHighlight(term, sensitivity());
    }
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

// The number goes to the views unchecked, as askViewLines() has tested it by then.
void TerminalViews::setViewLines(int lines) {
    viewLines_ = lines;
    for (const auto& registered : views_) {
        registered->view->setLineLimit(lines);
    }
    save(kSavedViewLines, QString::number(lines));
}

void TerminalViews::setTimestamps(Timestamps mode) {
    timestamps_ = mode;
    applyTimestamps();
    save(kSavedTimestamps, nameOf(kTimestampNames, mode));
}

void TerminalViews::applyTimestamps() {
    // Kept apart from setTimestamps() so that load() can apply a mode without saving it. Views get
    // the clock itself and read it when a line starts.
    for (const auto& registered : views_) {
        registered->view->setTimestamps(timestamps_, clock_, portOpenedMs_);
    }
}

// Does not save, because load() calls it too; the menu entry's handler saves after calling it.
void TerminalViews::setNewLineOnLf(bool on) {
    vt_->screen().setNewLineOnLf(on);
    if (newLineEntry_ != nullptr) {
        newLineEntry_->setChecked(on);
    }
}

bool TerminalViews::newLineOnLf() const {
    return vt_->screen().newLineOnLf();
}

void TerminalViews::setUtf8(bool utf8) {
    // The VT screen itself holds this choice: load() sets it there directly, and makeMenu() asks
    // it which entry to check.
    vt_->screen().setUtf8(utf8);
    save(kSavedEncoding, utf8 ? kUtf8 : kLatin1);
}

}  // namespace lumarc
