// The views' registry: a fourth view registered in a running window gets its View menu entry,
// the saved View value, the view tools and the choices made so far, and takes received bytes by
// its rule (always, while shown with a catch-up, never); the catch-up backlog keeps the newest
// bytes from a line start and hands missed bytes over before live ones.
#include "common/SettingsStore.h"
#include "config/DeviceSettings.h"
#include "support/FakeSerialDevice.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSettings.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"
#include "terminal/views/CatchUpBacklog.h"
#include "terminal/views/TerminalView.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/VtView.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumarc;

Q_DECLARE_METATYPE(lumarc::TerminalView::RawBytes)

namespace {

// A kind none of the built-in views uses, as a plot's would be.
constexpr auto kPlotKind = static_cast<ViewKind>(3);

// A view as a later one would be: a plain widget that records what reaches it.
class FakeView : public TerminalView {
  public:
    FakeView(QWidget* parent, RawBytes rule) : widget_(new QWidget(parent)), rule_(rule) {}
    ~FakeView() override { delete widget_; }

    ViewKind kind() const override { return kPlotKind; }
    QString savedName() const override { return QStringLiteral("Plot"); }
    QString caption() const override { return QStringLiteral("&Plot"); }
    QWidget* widget() override { return widget_; }
    RawBytes rawBytes() const override { return rule_; }
    // Missed bytes, caught up on, are recorded in brackets.
    void received(const QByteArray& bytes, qint64 /*timeMs*/, bool live) override {
        got += live ? bytes : '[' + bytes + ']';
        ++chunks;
    }
    void sent(const QByteArray& bytes, qint64 /*timeMs*/, bool /*echoOn*/) override {
        sentBytes += bytes;
    }

    void copy() override { tools << QStringLiteral("copy"); }
    void paste() override { tools << QStringLiteral("paste"); }
    void selectAll() override { tools << QStringLiteral("select all"); }
    void clear() override { tools << QStringLiteral("clear"); }
    bool find(const QString& what, bool /*backwards*/,
              Qt::CaseSensitivity /*sensitivity*/) override {
        tools << QStringLiteral("find ") + what;
        return true;
    }
    void setFindHighlight(const QString& term, Qt::CaseSensitivity /*sensitivity*/) override {
        highlight = term;
    }
    void setLineLimit(int lines) override { lineLimit = lines; }

    QByteArray got;
    int chunks = 0;
    QByteArray sentBytes;
    QStringList tools;
    QString highlight;
    int lineLimit = 0;
    int chosenCount = 0;
    int hiddenCount = 0;

  protected:
    void chosen() override { ++chosenCount; }
    void hidden() override { ++hiddenCount; }

  private:
    QWidget* widget_;
    RawBytes rule_;
};

// A window on a fake device with its port open, and a fake view registered in it.
struct Rig {
    test::ScriptedPrompts prompts;
    test::FakeSerialDevice* device = nullptr;
    std::unique_ptr<frmTerminal> window;
    FakeView* plot = nullptr;

    TerminalViews& start(TerminalView::RawBytes rule) {
        auto fake = std::make_unique<test::FakeSerialDevice>();
        device = fake.get();
        window = std::make_unique<frmTerminal>(std::move(fake), prompts, frmTerminal::Clock{},
                                               [](int) { return QStringLiteral("/dev/fake"); });
        window->setEndProgram([] {});
        window->show();
        window->togglePortOpen();
        TerminalViews& views = window->views();
        auto view = std::make_unique<FakeView>(views.shownWidget()->parentWidget(), rule);
        plot = view.get();
        views.addView(std::move(view));
        return views;
    }

    void trigger(const char* name) {
        QAction* entry = window->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(entry != nullptr, name);
        entry->trigger();
    }
};

}  // namespace

class TestViewRegistry : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { test::useTemporarySettings(settingsDir_); }
    void init() { openSettingsStore()->clear(); }

    // The registered view is a View menu entry after the others, chosen like them: shown alone,
    // checked alone, saved, restored by load(), and the tools act on it while it is shown.
    void registeredViewIsChosenLikeTheOthers() {
        Rig rig;
        TerminalViews& views = rig.start(TerminalView::RawBytes::Always);
        QStringList entries;
        for (QAction* entry : views.menu()->actions()) {
            if (entry->isSeparator()) {
                break;
            }
            entries << entry->objectName() + QLatin1Char(' ') + entry->text();
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("mnuViewText &Text"),
                                       QStringLiteral("mnuViewTerminal Terminal (&VT)"),
                                       QStringLiteral("mnuViewHex &Hex"),
                                       QStringLiteral("mnuViewPlot &Plot")}));
        QVERIFY(!rig.plot->widget()->isVisible());

        rig.trigger("mnuViewPlot");
        QCOMPARE(views.view(), kPlotKind);
        QCOMPARE(views.shownWidget(), rig.plot->widget());
        QVERIFY(rig.plot->widget()->isVisible());
        QVERIFY(!rig.window->txtTerm().isVisible());
        QVERIFY(!rig.window->findChild<QAction*>(QStringLiteral("mnuViewText"))->isChecked());
        QVERIFY(rig.window->findChild<QAction*>(QStringLiteral("mnuViewPlot"))->isChecked());
        QCOMPARE(openSettingsStore()->value(QStringLiteral("View/View")).toString(),
                 QStringLiteral("Plot"));
        QCOMPARE(rig.plot->chosenCount, 1);

        rig.trigger("mnuViewCopy");
        rig.trigger("mnuViewPaste");
        rig.trigger("mnuViewSelectAll");
        rig.trigger("mnuViewClear");
        rig.prompts.expectInputBox(QStringLiteral("Find:"), QStringLiteral("peak"));
        rig.trigger("mnuViewFind");
        const QStringList tools{QStringLiteral("copy"), QStringLiteral("paste"),
                                QStringLiteral("select all"), QStringLiteral("clear"),
                                QStringLiteral("find peak")};
        QCOMPARE(rig.plot->tools, tools);
        QCOMPARE(rig.plot->highlight, QStringLiteral("peak"));

        // Another view chosen: the tools leave the registered one alone.
        rig.trigger("mnuViewHex");
        QCOMPARE(rig.plot->hiddenCount, 1);
        QVERIFY(!rig.plot->widget()->isVisible());
        rig.trigger("mnuViewClear");
        QCOMPARE(rig.plot->tools, tools);

        // The saved value brings it back, as the others' do.
        {
            // Written where the views read it: the device's own copy.
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral(" plot"),
                         rig.window->session().deviceKey());
        }
        views.load();
        QCOMPARE(views.view(), kPlotKind);
        QVERIFY(rig.plot->widget()->isVisible());
        QVERIFY(rig.prompts.done());
    }

    // A view registered late takes the choices made before it came.
    void lateViewTakesTheChoicesMadeSoFar() {
        test::ScriptedPrompts prompts;
        frmTerminal window(std::make_unique<test::FakeSerialDevice>(), prompts,
                           frmTerminal::Clock{}, [](int) { return QStringLiteral("/dev/fake"); });
        window.setEndProgram([] {});
        window.show();
        TerminalViews& views = window.views();
        views.setViewLines(1234);
        prompts.expectInputBox(QStringLiteral("Find:"), QStringLiteral("boot"));
        window.findChild<QAction*>(QStringLiteral("mnuViewFind"))->trigger();
        QWidget* area = views.shownWidget()->parentWidget();
        auto view = std::make_unique<FakeView>(area, TerminalView::RawBytes::Always);
        FakeView& plot = *view;
        views.addView(std::move(view));
        QCOMPARE(plot.lineLimit, 1234);
        QCOMPARE(plot.highlight, QStringLiteral("boot"));
        QCOMPARE(plot.widget()->geometry(), views.shownWidget()->geometry());
        QVERIFY(!plot.widget()->isVisible());
        QVERIFY(prompts.done());
    }

    // Received bytes reach the registered view by its rule, whichever view is shown; sent bytes
    // reach it always. Bytes in brackets were missed and caught up on.
    void receivedBytesFollowTheViewsRule_data() {
        QTest::addColumn<TerminalView::RawBytes>("rule");
        QTest::addColumn<QByteArray>("whileShownAgain");
        QTest::addColumn<QByteArray>("atTheEnd");
        QTest::newRow("always") << TerminalView::RawBytes::Always << QByteArray("abc")
                                << QByteArray("abcd");
        QTest::newRow("while shown")
            << TerminalView::RawBytes::WhileShown << QByteArray("[a]b") << QByteArray("[a]b[c]d");
        QTest::newRow("never") << TerminalView::RawBytes::Never << QByteArray() << QByteArray();
    }
    void receivedBytesFollowTheViewsRule() {
        QFETCH(TerminalView::RawBytes, rule);
        QFETCH(QByteArray, whileShownAgain);
        QFETCH(QByteArray, atTheEnd);
        Rig rig;
        TerminalViews& views = rig.start(rule);
        views.received("a");
        views.setView(kPlotKind);
        views.received("b");
        views.setView(ViewKind::Vt);
        views.received("c");
        QCOMPARE(rig.plot->got, whileShownAgain);
        views.setView(kPlotKind);
        views.received("d");
        QCOMPARE(rig.plot->got, atTheEnd);

        rig.window->keyPath().send("k");
        QTRY_COMPARE(rig.device->written(), QByteArray("k"));
        QCOMPARE(rig.plot->sentBytes, QByteArray("k"));
        // The built-in views still take theirs: the VT screen caught up on all four.
        views.setView(ViewKind::Vt);
        QTRY_COMPARE(views.vtView().screen().lineText(views.vtView().screen().screenTop()),
                     QStringLiteral("abcd"));
        QVERIFY(rig.prompts.done());
    }

    // A view hidden through a flood catches up on the newest kVtCatchUpBytes only, from a line
    // start, in slices a turn of the event loop; what comes during the catch-up follows it.
    void shownAgainCatchesUpOnTheNewestLines() {
        Rig rig;
        TerminalViews& views = rig.start(TerminalView::RawBytes::WhileShown);
        QByteArray stream;
        for (int i = 0; stream.size() < 3 * kVtCatchUpBytes / 2; ++i) {
            stream += "line " + QByteArray::number(i) + "\r\n";
        }
        stream += "newest";
        constexpr qsizetype kChunk = 4096;
        for (qsizetype at = 0; at < stream.size(); at += kChunk) {
            views.received(stream.mid(at, kChunk));
        }
        views.setView(kPlotKind);
        QCOMPARE(rig.plot->chunks, 1);
        QVERIFY(rig.plot->got.size() <= kVtCatchUpSlice + 2);
        views.received("live");
        QTRY_VERIFY(rig.plot->got.endsWith("live"));
        // The missed bytes in slices, then the live ones.
        QVERIFY(rig.plot->chunks > kVtCatchUpBytes / kVtCatchUpSlice / 2);
        QByteArray missed = rig.plot->got.chopped(4);
        QVERIFY(missed.endsWith("newest]"));
        missed.replace("][", "");
        missed = missed.mid(1).chopped(1);
        QVERIFY(missed.size() <= kVtCatchUpBytes);
        QVERIFY(missed.size() > kVtCatchUpBytes - 64);
        QVERIFY(missed.startsWith("line "));
        QVERIFY(stream.endsWith(missed));
        QVERIFY(rig.prompts.done());
    }

    // The backlog alone: bytes come out in order, missed ones first and marked so, and a shown
    // view with nothing waiting takes its bytes at once.
    void backlogKeepsMissedBeforeLive() {
        CatchUpBacklog backlog;
        QVERIFY(backlog.add("x", true));
        QVERIFY(backlog.isEmpty());
        QVERIFY(!backlog.add("a", false));
        QVERIFY(!backlog.add("b", false));
        QVERIFY(!backlog.add("c", true));
        const CatchUpBacklog::Slice missed = backlog.take();
        QCOMPARE(missed.bytes, QByteArray("ab"));
        QVERIFY(!missed.live);
        QVERIFY(!backlog.add("d", true));
        const CatchUpBacklog::Slice live = backlog.take();
        QCOMPARE(live.bytes, QByteArray("cd"));
        QVERIFY(live.live);
        QVERIFY(backlog.isEmpty());
        QVERIFY(backlog.add("e", true));
    }

  private:
    QTemporaryDir settingsDir_;
};

QTEST_MAIN(TestViewRegistry)
#include "test_view_registry.moc"
