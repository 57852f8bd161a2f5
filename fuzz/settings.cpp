// The settings file as whatever bytes a hand edit, a full disk or another program left in it,
// read as the program reads it at start: the store's own check, the four saved properties
// through the component's setters and the rules that convert them, the device of every port
// number (and the network device a URL names), the reconnect choice, and the View section by
// a fresh set of views, the tabs to restore and each device's own settings. A value may be
// refused with a message; nothing may crash or hang, and a settings string that is taken reads
// back the same once written.
//
// Each input is written as the settings file of a temporary user folder, with a modification
// time of its own so the store reads it anew.

#include "common/Failure.h"
#include "common/Prompts.h"
#include "common/SettingsStore.h"
#include "common/TerminalHost.h"
#include "config/DeviceSettings.h"
#include "config/NumberReading.h"
#include "config/PropertySettings.h"
#include "serial/LineSettings.h"
#include "serial/PortMap.h"
#include "serial/PosixSerialDevice.h"
#include "serial/SerialComponent.h"
#include "serial/net/DeviceUrl.h"
#include "support/FakeTerminalHost.h"
#include "terminal/KeyPath.h"
#include "terminal/TerminalArea.h"
#include "terminal/TerminalRules.h"
#include "terminal/views/TerminalViews.h"
#include "terminal/views/ViewRules.h"
#include "transfer/CaptureLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using namespace lumarc;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class AnswerOk : public Prompts {
  public:
    int MsgBox(const QString&, int, const QString&) override { return kAnswerOk; }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    void ShowOpen(FileDialog& dialog) override { dialog.fileName.clear(); }
    void Beep() override {}
};

// What the views need of a window, and nothing more.
class PlainHost : public test::FakeTerminalHost {
  public:
    explicit PlainHost(TerminalArea& area) : area_(area) {}
    TextBox& terminalArea() override { return area_; }
    Prompts& prompts() override { return prompts_; }

  private:
    TerminalArea& area_;
    AnswerOk prompts_;
};

struct Fixture {
    QTemporaryDir home;
    qint64 stamp = 1'000'000'000;
};
Fixture* fixture = nullptr;

QString savedValue(QSettings& store, const QString& key) {
    const QVariant value = store.value(key, QString());
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

void writeSettingsFile(const uint8_t* data, size_t size) {
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    file.close();
    const timespec times[2] = {{fixture->stamp, 0}, {fixture->stamp, 0}};
    ++fixture->stamp;
    check(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// A number as the Serial menu would read it: within 16 bits, or refused.
void readAsNumber(const QString& value) {
    try {
        const int number = readPromptNumber(value, QStringLiteral("value"));
        check(number >= kInteger16Min && number <= kInteger16Max);
        check(readPromptNumber(numberPromptDefault(number, QStringLiteral("value")),
                               QStringLiteral("value")) == number);
    } catch (const Failure& failure) {
        check(failure.number() == kOverflowFailure);
    }
}

void readProperties(QSettings& store, SerialComponent& serial) {
    store.beginGroup(kPropertiesSection);
    const QString settings = savedValue(store, kSavedSettings);
    const SettingsFields fields = splitSettingsString(settings);
    check(fields.speed.size() <= settings.size());
    try {
        serial.setSettings(settings);
        // What was taken reads back the same once written.
        const LineSettings taken = parseSettings(settings);
        check(parseSettings(formatSettings(taken)) == taken);
    } catch (const Failure&) {
    }
    try {
        serial.setCommPort(commPortFromSaved(savedValue(store, kSavedCommPort)));
    } catch (const Failure&) {
    }
    try {
        serial.setHandshaking(handshakingFromSaved(savedValue(store, kSavedHandshaking)));
    } catch (const Failure&) {
    }
    echoFromSaved(savedValue(store, kSavedEcho));
    for (const QString& key : store.childKeys()) {
        readAsNumber(savedValue(store, key));
    }
    store.endGroup();
}

void readPorts() {
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QString path = PortMap::storedDevice(port);
        try {
            checkDeviceChoice(path, port);
        } catch (const Failure&) {
        }
        if (isDeviceUrl(path)) {
            try {
                const DeviceUrl url = parseDeviceUrl(path);
                check(url.timeoutSeconds >= 1);
            } catch (const Failure&) {
            }
        }
    }
}

// The tabs' port numbers, and each device's own values read as the program-wide ones are.
void readDevices(QSettings& store, SerialComponent& serial) {
    const QList<int> tabs = savedTabPorts(store);
    check(tabs.size() <= kLastPort - kFirstPort + 1);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        check(tabs[i] >= kFirstPort && tabs[i] <= kLastPort);
        check(tabs.indexOf(tabs[i]) == i);
    }
    for (const QString& device : savedDeviceKeys(store)) {
        check(hasDeviceSettings(store, device));
        const auto saved = [&](const QString& section, const QString& key) {
            const QVariant value = savedValueFor(store, section, key, device);
            return value.typeId() == QMetaType::QStringList
                       ? value.toStringList().join(QLatin1Char(','))
                       : value.toString();
        };
        try {
            serial.setSettings(saved(kPropertiesSection, kSavedSettings));
        } catch (const Failure&) {
        }
        try {
            serial.setHandshaking(
                handshakingFromSaved(saved(kPropertiesSection, kSavedHandshaking)));
        } catch (const Failure&) {
        }
        echoFromSaved(saved(kPropertiesSection, kSavedEcho));
        for (const QString& key : {kSavedView, kSavedTimestamps, kSavedEncoding, kSavedEnterSends,
                                   kSavedLogFormat, kSavedLogTimestamps}) {
            saved(kViewSection, key);
        }
    }
}

// Every section and value the program reads, each a valid one.
constexpr std::string_view kWarmUp =
    "[Properties]\nSettings=\"115200,n,8,1\"\nCommPort=1\nHandshaking=2\nEcho=True\n"
    "[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=rfc2217://127.0.0.1:2000?timeout=5\n"
    "[Reconnect]\nAutomatic=False\n"
    "[View]\nView=Terminal\nScrollback=100\nEnterSends=CrLf\nTimestamps=TimeOfDay\n"
    "Encoding=UTF-8\nLogFormat=Raw\nLogTimestamps=true\nFontSize=12\nFixedPitchText=true\n"
    "TextScrollback=20000\nSendLineBar=true\nSendHistory=AT\n"
    "[Tabs]\nPorts=1, 3\n"
    "[Device-e4c7136459525e5b]\nDevice=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n"
    "Properties\\Settings=\"115200,n,8,1\"\nProperties\\Handshaking=0\nProperties\\Echo=False\n"
    "View\\View=Hex\nView\\Timestamps=None\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "");
    // Kept to the end of the process, as a program's application is, and ended before the
    // library's own state goes, so what it holds (the font database) is given back.
    static QApplication* application = new QApplication(*argc, *argv);
    fixture = new Fixture;
    check(fixture->home.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fixture->home.path());
    // One run first, so the library's lazily made state exists before the handler below is
    // registered: handlers run in the reverse order, so that state is still there when the
    // application goes.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(kWarmUp.data()), kWarmUp.size());
    std::atexit([] {
        delete fixture;
        fixture = nullptr;
        delete application;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeSettingsFile(data, size);
    const std::unique_ptr<QSettings> store = openSettingsStore();
    settingsReadProblem(*store);

    AnswerOk prompts;
    SerialComponent serial(std::make_unique<PosixSerialDevice>(),
                           [](int) { return QStringLiteral("/nonexistent/tty"); });
    readProperties(*store, serial);
    store->value(kReconnectSection + QLatin1Char('/') + kSavedReconnectAutomatically).toString();
    readPorts();
    readDevices(*store, serial);

    QWidget window;
    TerminalArea area;
    KeyPath keyPath(serial, prompts);
    PlainHost host(area);
    {
        FileDialog dialog;
        CaptureLog log(host, prompts, dialog);
        TerminalViews views(&window, area, keyPath, serial, log, host);
        views.load();
        check(views.viewLines() >= 1);
    }
    return 0;
}
