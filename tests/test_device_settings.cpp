// Settings per device over a real settings file in a temporary folder: an old file reads as
// before, each device keeps its own values and a new one takes the program-wide ones, any key
// round-trips, an older reader still finds the last values, the stable-name lookup over a
// folder of links, and the tabs' port numbers.
#include "common/SettingsStore.h"
#include "config/DeviceSettings.h"
#include "support/FileContents.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "terminal/views/ViewRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace lumarc;
using lumarc::test::row;

namespace {

const QString kBoardA = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
const QString kBoardB = QStringLiteral("/dev/serial/by-id/usb-Arduino_Uno_7543-if00");

// The file as a Lumarc without per-device settings leaves it.
const QByteArray kOldFile =
    "[Properties]\nSettings=\"9600,e,7,1\"\nCommPort=3\nHandshaking=2\nEcho=True\n"
    "[View]\nView=Hex\nTimestamps=TimeOfDay\nEncoding=ISO-8859-1\nEnterSends=CrLf\n"
    "LogFormat=Raw\nLogTimestamps=true\nFontSize=14\n"
    "[Ports]\nCOM3=/dev/ttyUSB0\n";

QString entry(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

QString valueFor(const QString& section, const QString& key, const QString& device) {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    return savedValueFor(*store, section, key, device).toString();
}

// One device's choices of both sections, saved as the properties dialog and the View menu do.
struct Choices {
    QString settings;
    QString handshaking;
    QString view;
    QString timestamps;
};

void saveChoices(const QString& device, const Choices& choices) {
    const std::unique_ptr<QSettings> store = openSettingsStore();
    saveValueFor(*store, kPropertiesSection, kSavedSettings, choices.settings, device);
    saveValueFor(*store, kPropertiesSection, kSavedHandshaking, choices.handshaking, device);
    saveValueFor(*store, kViewSection, kSavedView, choices.view, device);
    saveValueFor(*store, kViewSection, kSavedTimestamps, choices.timestamps, device);
    saveSettings(*store);
}

Choices choicesOf(const QString& device) {
    return {valueFor(kPropertiesSection, kSavedSettings, device),
            valueFor(kPropertiesSection, kSavedHandshaking, device),
            valueFor(kViewSection, kSavedView, device),
            valueFor(kViewSection, kSavedTimestamps, device)};
}

QString shown(const Choices& choices) {
    return QStringList{choices.settings, choices.handshaking, choices.view, choices.timestamps}
        .join(QLatin1Char(' '));
}

// A file read by a fresh store that shares no cache with the one that wrote it, as another
// process (an older Lumarc) reads it.
std::unique_ptr<QSettings> readerOfCopy(const QString& copyPath) {
    QFile::remove(copyPath);
    if (!QFile::copy(settingsFilePath(), copyPath)) {
        return nullptr;
    }
    return std::make_unique<QSettings>(copyPath, QSettings::IniFormat);
}

}  // namespace

class TestDeviceSettings : public QObject {
    Q_OBJECT

    test::SettingsPerTest settings;
    int fileWrites = 0;

    // The settings file as given, with a modification time of its own so the store reads it
    // anew.
    void writeSettingsFile(const QByteArray& text) {
        QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath()));
        QVERIFY(test::writeFileContents(settingsFilePath(), text));
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++fileWrites),
                                 QFileDevice::FileModificationTime));
    }

  private Q_SLOTS:
    void init() { settings.begin(); }
    void cleanup() { settings.end(); }

    void keptKeys_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("kept");
        for (const QString& key : {kSavedSettings, kSavedHandshaking, kSavedEcho}) {
            QTest::newRow(qPrintable(key)) << kPropertiesSection << key << true;
        }
        for (const QString& key : {kSavedView, kSavedTimestamps, kSavedEncoding, kSavedEnterSends,
                                   kSavedLogFormat, kSavedLogTimestamps, kSavedNewLineOnLf}) {
            QTest::newRow(qPrintable(key)) << kViewSection << key << true;
        }
        // The port number stays the window's: a device is what a number opens.
        row("CommPort", kPropertiesSection, kSavedCommPort, false);
        for (const QString& key : {kSavedViewLines, kSavedFontSize, kSavedFixedPitchText,
                                   kSavedTextScrollback, kSavedSendLineBar, kSavedSendHistory}) {
            QTest::newRow(qPrintable(key)) << kViewSection << key << false;
        }
        row("a kept key in another section", kViewSection, kSavedSettings, false);
        row("the view's key in Properties", kPropertiesSection, kSavedView, false);
        row("the device map", kPortsSection, QStringLiteral("COM1"), false);
    }
    void keptKeys() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QTEST(isKeptPerDevice(section, key), "kept");
    }

    // An old file (no device groups): every device reads today's values, nothing is listed.
    void oldFileLoadsAsBefore() {
        writeSettingsFile(kOldFile);
        const std::unique_ptr<QSettings> store = openSettingsStore();
        QCOMPARE(store->status(), QSettings::NoError);
        for (const QString& device : {QString(), kBoardA}) {
            QCOMPARE(savedValueFor(*store, kPropertiesSection, kSavedSettings, device).toString(),
                     QStringLiteral("9600,e,7,1"));
            QCOMPARE(savedValueFor(*store, kPropertiesSection, kSavedCommPort, device).toString(),
                     QStringLiteral("3"));
            QCOMPARE(savedValueFor(*store, kPropertiesSection, kSavedEcho, device).toString(),
                     kSavedTrue);
            QCOMPARE(savedValueFor(*store, kViewSection, kSavedView, device).toString(),
                     QStringLiteral("Hex"));
            QCOMPARE(savedValueFor(*store, kViewSection, kSavedFontSize, device).toString(),
                     QStringLiteral("14"));
        }
        QVERIFY(!savedValueFor(*store, kViewSection, kSavedSendLineBar, kBoardA).isValid());
        QVERIFY(!hasDeviceSettings(*store, kBoardA));
        QCOMPARE(savedDeviceKeys(*store), QStringList());
        QCOMPARE(savedTabPorts(*store), QList<int>());
    }

    // Two boards saved one after the other each read back their own; a third one never seen
    // takes the program-wide values, which are the last saved.
    void eachDeviceKeepsItsOwn() {
        writeSettingsFile(kOldFile);
        const Choices a{"115200,n,8,1", "0", "Terminal", "None"};
        const Choices b{"9600,o,7,2", "2", "Hex", "TimeOfDay"};
        saveChoices(kBoardA, a);
        saveChoices(kBoardB, b);
        QCOMPARE(shown(choicesOf(kBoardA)), shown(a));
        QCOMPARE(shown(choicesOf(kBoardB)), shown(b));
        QCOMPARE(shown(choicesOf(QStringLiteral("/dev/ttyACM7"))), shown(b));
        QCOMPARE(shown(choicesOf(QString())), shown(b));

        // What is not kept per device was never copied: the old file's values stand.
        QCOMPARE(valueFor(kViewSection, kSavedFontSize, kBoardA), QStringLiteral("14"));
        QCOMPARE(valueFor(kPropertiesSection, kSavedCommPort, kBoardA), QStringLiteral("3"));
        // Neither is the port number when it is saved with a device.
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveValueFor(*store, kPropertiesSection, kSavedCommPort, QStringLiteral("5"), kBoardA);
        }
        QCOMPARE(valueFor(kPropertiesSection, kSavedCommPort, kBoardB), QStringLiteral("5"));
        const std::unique_ptr<QSettings> store = openSettingsStore();
        QVERIFY(!store->contains(
            entry(deviceGroupOf(kBoardA), entry(kPropertiesSection, kSavedCommPort))));
        QStringList devices = savedDeviceKeys(*store);
        devices.sort();
        QCOMPARE(devices, (QStringList{kBoardB, kBoardA}));
    }

    // A device that saves one choice keeps every value it opened with, not only that one:
    // another board changing the line settings later leaves it alone.
    void firstSaveKeepsEveryValue() {
        writeSettingsFile(kOldFile);
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral("Terminal"), kBoardA);
            QVERIFY(hasDeviceSettings(*store, kBoardA));
        }
        saveChoices(kBoardB, {"57600,n,8,1", "1", "Text", "Elapsed"});
        QCOMPARE(shown(choicesOf(kBoardA)), QStringLiteral("9600,e,7,1 2 Terminal TimeOfDay"));
        QCOMPARE(valueFor(kPropertiesSection, kSavedEcho, kBoardA), kSavedTrue);
        QCOMPARE(valueFor(kViewSection, kSavedLogFormat, kBoardA), QStringLiteral("Raw"));
    }

    // A device seen for the first time takes the program-wide kept values as its own, in full:
    // what is absent there is absent for the device too.
    void keptValuesCopied() {
        writeSettingsFile("[Properties]\nSettings=\"19200,n,8,1\"\n[View]\nView=Hex\n");
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            store->setValue(entry(deviceGroupOf(kBoardA), entry(kViewSection, kSavedEncoding)),
                            QStringLiteral("UTF-8"));
            store->setValue(entry(deviceGroupOf(kBoardA), kSavedDevice), kBoardA);
            keepDeviceSettings(*store, kBoardA);
            store->setValue(entry(kPropertiesSection, kSavedSettings), QStringLiteral("300,n,8,1"));
            store->setValue(entry(kViewSection, kSavedEncoding), QStringLiteral("ISO-8859-1"));
            keepDeviceSettings(*store, QString());
        }
        QCOMPARE(valueFor(kPropertiesSection, kSavedSettings, kBoardA),
                 QStringLiteral("19200,n,8,1"));
        QCOMPARE(valueFor(kViewSection, kSavedView, kBoardA), QStringLiteral("Hex"));
        // The stale copy went; the value never chosen is kept empty (the default), so a later
        // program-wide choice made for another device is not this one's.
        QCOMPARE(valueFor(kViewSection, kSavedEncoding, kBoardA), QString());
        const std::unique_ptr<QSettings> store = openSettingsStore();
        QCOMPARE(savedDeviceKeys(*store), QStringList{kBoardA});
    }

    // Keys that QSettings would split into groups, or that the INI format escapes, come back
    // exactly, each with its own value.
    void keysRoundTrip_data() {
        QTest::addColumn<QString>("key");
        row("by-id path", kBoardA);
        row("pty", "/dev/pts/7");
        row("backslashes", "C:\\dev\\tty\\\\x");
        row("colons and at", "usb-Maker_Board@Lab:1-if00");
        row("spaces", "  /tmp/my board/tty 1  ");
        row("percent signs", "/tmp/100%25%%/tty");
        row("INI syntax", "[View]\nView=Hex;#\"x\"=,");
        row("a URL", "rfc2217://lab-pi:2000");
        row("socket URL", "socket://[fe80::1%eth0]:4000");
        row("the built-in modem", "virtual:modem");
        row("not Latin-1", QStringLiteral("/dev/serial/by-id/usb-\u00e9\u4e2d\U0001f600-if00"));
        row("a group's name", "Device-0123456789abcdef");
    }
    void keysRoundTrip() {
        QFETCH(QString, key);
        // Saved between two other devices, so no group can stand in for another's.
        const QString value = QStringLiteral("value of ") + key;
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral("Text"), kBoardB);
            saveValueFor(*store, kViewSection, kSavedView, value, key);
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral("Hex"), kBoardA);
            saveSettings(*store);
        }
        const std::unique_ptr<QSettings> reader =
            readerOfCopy(settings.dir().filePath(QStringLiteral("copy.ini")));
        QVERIFY(reader);
        QVERIFY(hasDeviceSettings(*reader, key));
        QCOMPARE(savedValueFor(*reader, kViewSection, kSavedView, key).toString(),
                 key == kBoardA ? QStringLiteral("Hex") : value);
        QCOMPARE(savedValueFor(*reader, kViewSection, kSavedView, kBoardB).toString(),
                 key == kBoardB ? value : QStringLiteral("Text"));
        QVERIFY(savedDeviceKeys(*reader).contains(key));
        // Only the device's groups were added beside the sections.
        for (const QString& group : reader->childGroups()) {
            QVERIFY2(group == kViewSection || group.startsWith(kDeviceGroupPrefix),
                     qPrintable(group));
        }
    }

    // The file written with device groups still gives a reader of today's sections alone the
    // last values chosen, and nothing else in those sections.
    void olderReaderSeesLastValues() {
        writeSettingsFile(kOldFile);
        saveChoices(kBoardA, {"115200,n,8,1", "0", "Terminal", "None"});
        saveChoices(kBoardB, {"4800,m,5,1.5", "3", "Text", "Elapsed"});
        const std::unique_ptr<QSettings> reader =
            readerOfCopy(settings.dir().filePath(QStringLiteral("older.ini")));
        QVERIFY(reader);
        QCOMPARE(reader->status(), QSettings::NoError);
        reader->beginGroup(kPropertiesSection);
        QCOMPARE(reader->value(kSavedSettings).toString(), QStringLiteral("4800,m,5,1.5"));
        QCOMPARE(reader->value(kSavedHandshaking).toString(), QStringLiteral("3"));
        QCOMPARE(reader->value(kSavedCommPort).toString(), QStringLiteral("3"));
        QCOMPARE(reader->value(kSavedEcho).toString(), kSavedTrue);
        QCOMPARE(reader->childKeys().size(), 4);
        QCOMPARE(reader->childGroups(), QStringList());
        reader->endGroup();
        reader->beginGroup(kViewSection);
        QCOMPARE(reader->value(kSavedView).toString(), QStringLiteral("Text"));
        QCOMPARE(reader->value(kSavedTimestamps).toString(), QStringLiteral("Elapsed"));
        QCOMPARE(reader->value(kSavedFontSize).toString(), QStringLiteral("14"));
        QCOMPARE(reader->childGroups(), QStringList());
        reader->endGroup();
        QCOMPARE(reader->value(entry(kPortsSection, QStringLiteral("COM3"))).toString(),
                 QStringLiteral("/dev/ttyUSB0"));
    }

    // A group edited by hand to name another device belongs to neither.
    void editedGroupIgnored() {
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral("Hex"), kBoardA);
            saveValueFor(*store, kViewSection, kSavedView, QStringLiteral("Text"), kBoardB);
            store->setValue(entry(deviceGroupOf(kBoardA), kSavedDevice), kBoardB);
        }
        const std::unique_ptr<QSettings> store = openSettingsStore();
        QVERIFY(!hasDeviceSettings(*store, kBoardA));
        QCOMPARE(savedValueFor(*store, kViewSection, kSavedView, kBoardA).toString(),
                 QStringLiteral("Text"));
        QCOMPARE(savedDeviceKeys(*store), QStringList{kBoardB});
    }

    void normalisedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        row("empty", "", "");
        row("blank", " \t ", "");
        row("a path, trimmed", "  /dev/pts/3\n", "/dev/pts/3");
        row("a path keeps its case", "/dev/ttyUSB0", "/dev/ttyUSB0");
        row("the built-in modem", "virtual:modem", "virtual:modem");
        row("a relative name as given", "ttyUSB0", "ttyUSB0");
        row("scheme and host in lower case", "RFC2217://Lab-Pi:2000", "rfc2217://lab-pi:2000");
        row("port as a number, no options", "socket://HOST:02000/?timeout=9", "socket://host:2000");
        row("options make no other device", "rfc2217://lab-pi:2000?ign_set_control",
            "rfc2217://lab-pi:2000");
        row("IPv6 in lower case, the zone as given", "Socket://[FE80::1%Eth0]:4000",
            "socket://[fe80::1%Eth0]:4000");
        row("a URL that does not read: only the scheme", "RFC2217://Lab-Pi", "rfc2217://Lab-Pi");
    }
    void normalisedNames() {
        QFETCH(QString, name);
        QTEST(normalisedDeviceName(name), "key");
        // A folder of stable names that does not exist changes nothing.
        QTEST(deviceKeyOf(name, settings.dir().filePath(QStringLiteral("none"))), "key");
    }

    // The stable-name lookup over a folder of links like /dev/serial/by-id, to device nodes in
    // a folder of their own; a renumbered board keeps its key.
    void stableNames() {
        QDir root(settings.dir().path());
        QVERIFY(root.mkpath(QStringLiteral("dev/by-id")));
        const QString nodes = root.filePath(QStringLiteral("dev"));
        const QString byId = root.filePath(QStringLiteral("dev/by-id"));
        const auto node = [&](const char* name) { return nodes + QLatin1Char('/') + name; };
        const auto stable = [&](const char* name) { return byId + QLatin1Char('/') + name; };
        for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
            QVERIFY(test::writeFileContents(node(name), QByteArray()));
        }
        QVERIFY(QFile::link(QStringLiteral("../ttyUSB0"), stable("usb-FTDI_A1-if00-port0")));
        // Two names for one device: the first by name wins, every time.
        QVERIFY(QFile::link(QStringLiteral("../ttyACM0"), stable("usb-Zeta_9-if00")));
        QVERIFY(QFile::link(QStringLiteral("../ttyACM0"), stable("usb-Alpha_9-if00")));
        QVERIFY(QFile::link(QStringLiteral("../gone"), stable("usb-Gone_1-if00")));
        QVERIFY(QFile::link(QStringLiteral("ttyUSB0"), node("modem")));
        QVERIFY(QFile::link(node("ttyUSB0"), root.filePath(QStringLiteral("outside"))));

        const auto key = [&](const QString& path) { return deviceKeyOf(path, byId, nodes); };
        QCOMPARE(key(node("ttyUSB0")), stable("usb-FTDI_A1-if00-port0"));
        QCOMPARE(key(QStringLiteral(" ") + node("ttyUSB0") + QStringLiteral(" ")),
                 stable("usb-FTDI_A1-if00-port0"));
        QCOMPARE(key(node("modem")), stable("usb-FTDI_A1-if00-port0"));
        QCOMPARE(key(node("ttyACM0")), stable("usb-Alpha_9-if00"));
        QCOMPARE(key(stable("usb-Zeta_9-if00")), stable("usb-Zeta_9-if00"));
        QCOMPARE(key(stable("usb-Gone_1-if00")), stable("usb-Gone_1-if00"));
        // No link leads there, it does not exist, or it is no device node path: as given.
        QCOMPARE(key(node("ttyUSB1")), node("ttyUSB1"));
        QCOMPARE(key(node("gone")), node("gone"));
        QCOMPARE(key(root.filePath(QStringLiteral("outside"))),
                 root.filePath(QStringLiteral("outside")));
        QCOMPARE(key(QStringLiteral("virtual:modem")), QStringLiteral("virtual:modem"));

        // The board comes back as ttyUSB1: the same key, so the same settings.
        QVERIFY(QFile::remove(stable("usb-FTDI_A1-if00-port0")));
        QVERIFY(QFile::link(QStringLiteral("../ttyUSB1"), stable("usb-FTDI_A1-if00-port0")));
        QCOMPARE(key(node("ttyUSB1")), stable("usb-FTDI_A1-if00-port0"));
        QCOMPARE(key(node("ttyUSB0")), node("ttyUSB0"));
    }

    void tabPortsRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("ports");
        row("none saved", QByteArray("[View]\nView=Hex\n"), QList<int>());
        row("one", QByteArray("[Tabs]\nPorts=4\n"), QList<int>{4});
        row("a list in tab order", QByteArray("[Tabs]\nPorts=3, 1, 16\n"), QList<int>{3, 1, 16});
        row("quoted into one text", QByteArray("[Tabs]\nPorts=\"2,5\"\n"), QList<int>{2, 5});
        row("bad and repeated entries left out",
            QByteArray("[Tabs]\nPorts=0, 2, 17, x, 2, -1, 99999999999, , 5, 1.5\n"),
            QList<int>{2, 5});
        row("empty", QByteArray("[Tabs]\nPorts=\n"), QList<int>());
        row("nothing good", QByteArray("[Tabs]\nPorts=COM1, 0\n"), QList<int>());
    }
    void tabPortsRead() {
        QFETCH(QByteArray, file);
        writeSettingsFile(file);
        const std::unique_ptr<QSettings> store = openSettingsStore();
        QTEST(savedTabPorts(*store), "ports");
    }

    void tabPortsSaved() {
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            saveTabPorts(*store, {7, 0, 2, 7, 17, 16});
            saveSettings(*store);
        }
        QVERIFY(test::fileContents(settingsFilePath()).contains("[Tabs]\nPorts=7, 2, 16\n"));
        {
            const std::unique_ptr<QSettings> store = openSettingsStore();
            QCOMPARE(savedTabPorts(*store), (QList<int>{7, 2, 16}));
            saveTabPorts(*store, {9});
            QCOMPARE(savedTabPorts(*store), QList<int>{9});
            saveTabPorts(*store, {});
            QVERIFY(!store->contains(entry(kTabsSection, kSavedTabPorts)));
            QCOMPARE(savedTabPorts(*store), QList<int>());
        }
    }
};

QTEST_GUILESS_MAIN(TestDeviceSettings)
#include "test_device_settings.moc"
