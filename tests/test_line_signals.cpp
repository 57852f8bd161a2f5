// The status bar's line-signal row "DTR RTS CTS DSR CD RI" in the real window: each input line
// as the device reports it, the outputs as set, DTR and RTS toggled by a click that reaches
// the device, and lines shown as unavailable (not dark) where a device has none.
#include "common/SettingsStore.h"
#include "serial/LineWaiter.h"
#include "serial/PortMap.h"
#include "serial/SystemSerialDevice.h"
#include "support/FakeSerialDevice.h"
#include "support/LiveWindow.h"
#include "support/PtyPair.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/LineSignalRow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace lumarc;
using lumarc::test::row;

namespace {

constexpr int kWaitMs = 5000;
constexpr auto kOff = SignalState::Off;
constexpr auto kOn = SignalState::On;
constexpr auto kNone = SignalState::Unavailable;

struct RowRig {
    test::LiveWindow live;
    test::FakeSerialDevice* device = nullptr;

    RowRig() {
        PortMap::setStoredDevice(1, QStringLiteral("/dev/fake"));
        auto owned = std::make_unique<test::FakeSerialDevice>();
        device = owned.get();
        live.start(std::move(owned));
    }
    LineSignalRow* row() const { return live.find<LineSignalRow>(QStringLiteral("lineSignals")); }
    LineSignals shown() const { return row()->shown(); }
    void click(const char* name) const {
        QLabel* label = row()->label(QLatin1String(name));
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
};

}  // namespace

class TestLineSignals : public QObject {
    Q_OBJECT
  private:
    test::SettingsPerTest settings_;

  private Q_SLOTS:
    void init() { settings_.begin(); }
    void cleanup() { settings_.end(); }

    void rowFollowsThePort() {
        RowRig rig;
        QCOMPARE(rig.shown(), LineSignals{});
        rig.live.choose(QStringLiteral("mnuOpen"));
        QCOMPARE(rig.shown(), (LineSignals{kOn, kOn, kOff, kOff, kOff, kOff}));
        rig.live.choose(QStringLiteral("mnuOpen"));
        QCOMPARE(rig.shown(), LineSignals{});
    }

    // At the window's first size, with the port open at today's usual speed and its clock
    // running, the three panels and the six lamps beside them each show their whole text.
    void statusBarShowsEveryTextInFull() {
        RowRig rig;
        rig.live.window->Serial1().setSettings(QStringLiteral("115200,n,8,1"));
        rig.live.choose(QStringLiteral("mnuOpen"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.live.panel(kPanelConnectTime).isEmpty(), kWaitMs);
        QList<QLabel*> labels;
        for (const QString& key : {kPanelStatus, kPanelSettings, kPanelConnectTime}) {
            labels << rig.live.find<QLabel>(key);
        }
        for (const char* name : {"DTR", "RTS", "CTS", "DSR", "CD", "RI"}) {
            labels << rig.row()->label(QLatin1String(name));
        }
        for (QLabel* label : labels) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                    .arg(label->text())
                                    .arg(needed)
                                    .arg(label->contentsRect().width())));
        }
    }

    // Each input line lights its own signal, and only that one, and goes dark again.
    void eachInputLine_data() {
        QTest::addColumn<int>("line");
        row("CTS", 0);
        row("DSR", 1);
        row("CD", 2);
        row("RI", 3);
    }
    void eachInputLine() {
        QFETCH(int, line);
        RowRig rig;
        rig.live.choose(QStringLiteral("mnuOpen"));
        const std::function<void(bool)> set[] = {
            [&](bool on) { rig.device->setCTS(on); }, [&](bool on) { rig.device->setDSR(on); },
            [&](bool on) { rig.device->setCD(on); }, [&](bool on) { rig.device->setRI(on); }};
        const auto expected = [line](SignalState state) {
            LineSignals signals{kOn, kOn, kOff, kOff, kOff, kOff};
            SignalState* inputs[] = {&signals.cts, &signals.dsr, &signals.cd, &signals.ri};
            *inputs[line] = state;
            return signals;
        };
        set[line](true);
        QTRY_COMPARE_WITH_TIMEOUT(rig.shown(), expected(kOn), kWaitMs);
        set[line](false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.shown(), expected(kOff), kWaitMs);
    }

    // A click on DTR or RTS toggles that output at the device; DTR's menu mark follows.
    void clicksReachTheDevice() {
        RowRig rig;
        rig.live.choose(QStringLiteral("mnuOpen"));
        rig.click("DTR");
        QVERIFY(!rig.device->dtr());
        QVERIFY(!rig.live.checked(QStringLiteral("mnuDTREnable")));
        QCOMPARE(rig.shown().dtr, kOff);
        rig.click("RTS");
        QVERIFY(!rig.device->rts());
        QCOMPARE(rig.shown().rts, kOff);
        rig.click("DTR");
        QVERIFY(rig.device->dtr());
        QVERIFY(rig.live.checked(QStringLiteral("mnuDTREnable")));
        QCOMPARE(rig.device->dtrHistory(), (QList<bool>{true, false, true}));
        // The input lines are not buttons.
        rig.click("CTS");
        QCOMPARE(rig.shown(), (LineSignals{kOn, kOff, kOff, kOff, kOff, kOff}));
        // A click while closed chooses the level the next open raises.
        rig.live.choose(QStringLiteral("mnuOpen"));
        rig.click("RTS");
        rig.live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(rig.device->rts());
    }

    // A driver that cannot wait for line changes (a pty's) is reported once, on the owner's
    // thread, so the component falls back to polling; the waiter then stops at once. One that
    // is destroyed while its ioctl may still be starting stops as well.
    void lineWaiterReportsARefusingDriver() {
        test::PtyPair far;
        const int fd = ::open(qPrintable(far.slavePath()), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QList<LineWaiter::Outcome> outcomes;
        QObject context;
        {
            LineWaiter waiter(fd, &context,
                              [&](LineWaiter::Outcome outcome) { outcomes << outcome; });
            QTRY_COMPARE_WITH_TIMEOUT(
                outcomes, QList<LineWaiter::Outcome>{LineWaiter::Outcome::Refused}, kWaitMs);
        }
        QElapsedTimer stopping;
        stopping.start();
        for (int i = 0; i < 20; ++i) {
            LineWaiter waiter(fd, &context,
                              [&](LineWaiter::Outcome outcome) { outcomes << outcome; });
        }
        QVERIFY(stopping.elapsed() < kWaitMs);
        // What the destroyed waiters had posted is dropped.
        QTest::qWait(50);
        QCOMPARE(outcomes.size(), 1);
        ::close(fd);
    }

    // A pty has no modem lines: the row says so rather than showing them off.
    void ptyShowsUnavailable() {
        test::PtyPair far;
        PortMap::setStoredDevice(1, far.slavePath());
        test::LiveWindow live;
        live.start(makeSystemSerialDevice());
        live.choose(QStringLiteral("mnuOpen"));
        QVERIFY(live.window->Serial1().PortOpen());
        auto* row = live.find<LineSignalRow>(QStringLiteral("lineSignals"));
        QCOMPARE(row->shown(), (LineSignals{kNone, kNone, kNone, kNone, kNone, kNone}));
        QVERIFY(row->label(QStringLiteral("CTS"))->toolTip().contains("not available"));
    }
};

QTEST_MAIN(TestLineSignals)
#include "test_line_signals.moc"
