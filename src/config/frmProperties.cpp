#include "config/frmProperties.h"

#include "common/FailureTrap.h"
#include "common/SettingsStore.h"
#include "common/Spoken.h"
#include "common/TerminalHost.h"
#include "common/Twips.h"
#include "serial/LineSettings.h"
#include "serial/PortMap.h"
#include "serial/SerialComponent.h"
#include "serial/hotplug/HotplugSource.h"

#include <QComboBox>
#include <QCompleter>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

#include <algorithm>
#include <iterator>

namespace lumarc {
namespace {

// The dialog is wider than the classic layout by this much, to give the device chooser beside
// the port list room for a /dev/serial/by-id/ name; everything else keeps its place.
constexpr int kDeviceRowExtraWidth = 2400;

constexpr int kDialogFontPoints = 8;
constexpr int kDialogWidth = 6015 + kDeviceRowExtraWidth;
constexpr int kDialogHeight = 4260;
constexpr TwipRect kTabSettings{90, 105, 5820 + kDeviceRowExtraWidth, 4065};
constexpr int kFraSettingsWidth = 5445 + kDeviceRowExtraWidth;
constexpr int kFraSettingsHeight = 3495;
constexpr TwipRect kLabel1{330, 180, 495, 315};
constexpr TwipRect kCboPort{900, 150, 1425, 315};
constexpr TwipRect kLblDevice{2460, 180, 660, 315};
// The device chooser and the note beside OK and Cancel reach to this margin of fraSettings.
constexpr int kDeviceRightMargin = 90;
constexpr int kCboDeviceLeft = 3120;
constexpr int kLblDeviceHintLeft = 5580;
constexpr TwipRect kCboDevice{kCboDeviceLeft, 150,
                              kFraSettingsWidth - kCboDeviceLeft - kDeviceRightMargin, 315};
constexpr TwipRect kLblDeviceHint{
    kLblDeviceHintLeft, 660, kFraSettingsWidth - kLblDeviceHintLeft - kDeviceRightMargin, 2745};
constexpr TwipRect kFrame1{180, 630, 2340, 870};
constexpr TwipRect kCboSpeed{375, 330, 1695, 315};
constexpr TwipRect kFraConnection{180, 1635, 2325, 1770};
constexpr TwipRect kLabel3{180, 375, 825, 285};
constexpr TwipRect kCboDataBits{1050, 330, 1140, 315};
constexpr TwipRect kLabel4{180, 855, 615, 285};
constexpr TwipRect kCboParity{1050, 810, 1140, 315};
constexpr TwipRect kLabel5{180, 1320, 885, 285};
constexpr TwipRect kCboStopBits{1050, 1260, 1140, 315};
constexpr TwipRect kFrame7{2595, 630, 1590, 870};
constexpr TwipRect kOptEcho[] = {{135, 360, 615, 315}, {795, 420, 555, 195}};
constexpr TwipRect kFrame5{2595, 1635, 1620, 1770};
constexpr int kOptFlowLeft = 180;
constexpr int kOptFlowHeight = 255;
constexpr int kOptFlowTops[] = {345, 645, 945, 1245};
constexpr int kOptFlowWidths[] = {855, 1095, 735, 1155};
constexpr TwipRect kCmdOK{4335, 705, 1080, 300};
constexpr TwipRect kCmdCancel{4335, 1065, 1080, 300};

const char* const kFlowCaptions[] = {"None", "Xon/Xoff", "RTS", "Xon/RTS"};
const char* const kEchoCaptions[] = {"Off", "On"};
constexpr int kEchoOn = 1;

// The tab strip only frames the controls; its client area is where fraSettings goes.
class TabStrip : public QTabWidget {
  public:
    using QTabWidget::QTabWidget;
    QPoint clientTopLeft() const {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
    }
};

template <typename Widget>
Widget* placed(Widget* widget, const char* name, const TwipRect& rect, const QWidget* metrics) {
    widget->setObjectName(QLatin1String(name));
    setTwipGeometry(widget, rect, metrics);
    return widget;
}

QComboBox* listOnly(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    return list;
}

// One button of an option array, named with its index ("optFlow0"). Becoming checked, from code
// as well as by the user, raises onClick with the index: the load relies on that.
template <typename OnClick>
QRadioButton* optionButton(const char* array, int index, const char* caption, const TwipRect& rect,
                           QWidget* frame, QWidget* form, OnClick onClick) {
    const QByteArray name = array + QByteArray::number(index);
    auto* option =
        placed(new QRadioButton(QLatin1String(caption), frame), name.constData(), rect, form);
    option->setProperty("index", index);
    QObject::connect(option, &QRadioButton::toggled, form, [onClick, index](bool checked) {
        if (checked) {
            onClick(index);
        }
    });
    return option;
}

// Checks the button at index; an index outside the array checks none.
void checkOption(const QList<QRadioButton*>& options, int index) {
    if (index >= 0 && index < options.size()) {
        options[index]->setChecked(true);
    }
}

void fill(QComboBox* list, const QStringList& entries) {
    list->clear();
    list->addItems(entries);
    list->setCurrentIndex(-1);
}

}  // namespace

frmProperties::frmProperties(SerialComponent& serial, TerminalHost& host, QWidget* parent,
                             HotplugSource* hotplug, PortLister lister)
    : QDialog(parent),
      serial_(serial),
      host_(host),
      lister_(lister ? std::move(lister) : PortLister(&PortMap::foundPorts)) {
    setObjectName(QStringLiteral("frmProperties"));
    // Fixed dialog border, close box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("CommPort Properties"));
    setModal(true);
    buildControls();
    Form_Load();
    if (hotplug != nullptr) {
        connect(hotplug, &HotplugSource::devicesChanged, this, &frmProperties::refreshDeviceList);
    }
}

frmProperties::~frmProperties() = default;

void frmProperties::buildControls() {
    // The twip layout is drawn for an 8-point dialog font; a larger desktop font would clip
    // captions such as "Data Bits:".
    QFont font = this->font();
    font.setPointSize(kDialogFontPoints);
    setFont(font);
    setFixedSize(twipsToPixels(kDialogWidth, this), twipsToPixels(kDialogHeight, this));

    auto* tab = new TabStrip(this);
    tabSettings_ = placed(tab, "tabSettings", kTabSettings, this);
    tabSettings_->addTab(new QWidget(tabSettings_), QStringLiteral("Properties"));

    fraSettings_ = new QFrame(this);
    fraSettings_->setObjectName(QStringLiteral("fraSettings"));
    fraSettings_->setFrameShape(QFrame::NoFrame);
    fraSettings_->resize(twipsToPixels(kFraSettingsWidth, this),
                         twipsToPixels(kFraSettingsHeight, this));

    Label1_ = placed(new QLabel(QStringLiteral("Port:"), fraSettings_), "Label1", kLabel1, this);
    cboPort_ = placed(listOnly(fraSettings_), "cboPort", kCboPort, this);
    Label1_->setBuddy(cboPort_);

    lblDevice_ =
        placed(new QLabel(QStringLiteral("De&vice:"), fraSettings_), "lblDevice", kLblDevice, this);
    cboDevice_ = placed(new QComboBox(fraSettings_), "cboDevice", kCboDevice, this);
    cboDevice_->setEditable(true);
    cboDevice_->setInsertPolicy(QComboBox::NoInsert);
    cboDevice_->lineEdit()->setPlaceholderText(QStringLiteral("(automatic)"));
    // Paths are case sensitive: completing "/dev/ttys" must not turn into "/dev/ttyS0".
    cboDevice_->completer()->setCaseSensitivity(Qt::CaseSensitive);
    lblDevice_->setBuddy(cboDevice_);
    lblDeviceHint_ = placed(new QLabel(fraSettings_), "lblDeviceHint", kLblDeviceHint, this);
    lblDeviceHint_->setWordWrap(true);
    lblDeviceHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Frame1_ = placed(new QGroupBox(QStringLiteral("Maximum Speed"), fraSettings_), "Frame1",
                     kFrame1, this);
    cboSpeed_ = placed(listOnly(Frame1_), "cboSpeed", kCboSpeed, this);
    // Any speed may be typed as well; the list only offers the usual ones. No completion: "1"
    // must not become "110" under the user's fingers.
    cboSpeed_->setEditable(true);
    cboSpeed_->setInsertPolicy(QComboBox::NoInsert);
    cboSpeed_->setCompleter(nullptr);
    cboSpeed_->setValidator(new QIntValidator(0, kMaximumSpeed, cboSpeed_));

    fraConnection_ = placed(new QGroupBox(QStringLiteral("Connection Preferences"), fraSettings_),
                            "fraConnection", kFraConnection, this);
    Label3_ =
        placed(new QLabel(QStringLiteral("Data Bits:"), fraConnection_), "Label3", kLabel3, this);
    cboDataBits_ = placed(listOnly(fraConnection_), "cboDataBits", kCboDataBits, this);
    Label4_ =
        placed(new QLabel(QStringLiteral("Parity:"), fraConnection_), "Label4", kLabel4, this);
    cboParity_ = placed(listOnly(fraConnection_), "cboParity", kCboParity, this);
    Label5_ =
        placed(new QLabel(QStringLiteral("Stop Bits:"), fraConnection_), "Label5", kLabel5, this);
    cboStopBits_ = placed(listOnly(fraConnection_), "cboStopBits", kCboStopBits, this);

    Frame7_ = placed(new QGroupBox(QStringLiteral("&Echo"), fraSettings_), "Frame7", kFrame7, this);
    for (int i = 0; i < int(std::size(kEchoCaptions)); ++i) {
        optEcho_.append(optionButton("optEcho", i, kEchoCaptions[i], kOptEcho[i], Frame7_, this,
                                     [this](int index) { optEcho_Click(index); }));
    }

    Frame5_ = placed(new QGroupBox(QStringLiteral("&Flow Control"), fraSettings_), "Frame5",
                     kFrame5, this);
    for (int i = 0; i < int(std::size(kFlowCaptions)); ++i) {
        const TwipRect rect{kOptFlowLeft, kOptFlowTops[i], kOptFlowWidths[i], kOptFlowHeight};
        optFlow_.append(optionButton("optFlow", i, kFlowCaptions[i], rect, Frame5_, this,
                                     [this](int index) { optFlow_Click(index); }));
    }

    cmdOK_ = placed(new QPushButton(QStringLiteral("OK"), fraSettings_), "cmdOK", kCmdOK, this);
    cmdOK_->setDefault(true);
    cmdCancel_ = placed(new QPushButton(QStringLiteral("Cancel"), fraSettings_), "cmdCancel",
                        kCmdCancel, this);
    describeControls();
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cboPort_, &QComboBox::currentIndexChanged, this,
            [this](int index) { showDeviceFor(index + 1); });
    // Picking a listed device puts its bare path in the box, so what is typed next edits a path.
    connect(cboDevice_, &QComboBox::activated, this,
            [this](int index) { cboDevice_->setEditText(cboDevice_->itemData(index).toString()); });
    connect(cboDevice_, &QComboBox::editTextChanged, this, [this] { updateDeviceHint(); });
}

void frmProperties::describeControls() {
    describeControl(cboPort_, QStringLiteral("Port"),
                    QStringLiteral("The port number, Com1 to Com16"));
    describeControl(cboDevice_, QStringLiteral("Device"),
                    QStringLiteral("The device the port number opens; empty opens the port found "
                                   "in that place"));
    describeControl(lblDeviceHint_, QStringLiteral("Device note"),
                    QStringLiteral("What the port number opens now"));
    describeControl(cboSpeed_, QStringLiteral("Maximum Speed"),
                    QStringLiteral("Bits per second: choose one or type a number from %1 to %2")
                        .arg(kMinimumSpeed)
                        .arg(kMaximumSpeed));
    describeControl(cboDataBits_, QStringLiteral("Data Bits"),
                    QStringLiteral("Bits in each character"));
    describeControl(cboParity_, QStringLiteral("Parity"),
                    QStringLiteral("The parity bit of each character"));
    describeControl(cboStopBits_, QStringLiteral("Stop Bits"),
                    QStringLiteral("Stop bits after each character"));
    for (QRadioButton* option : optEcho_) {
        describeControl(option, QStringLiteral("Echo ") + option->text(),
                        QStringLiteral("Whether typed characters also show in the terminal"));
    }
    for (QRadioButton* option : optFlow_) {
        describeControl(option, QStringLiteral("Flow Control ") + option->text(),
                        QStringLiteral("How the two ends pause each other's sending"));
    }
    describeControl(cmdOK_, QStringLiteral("OK"), QStringLiteral("Apply the choice and save it"));
    describeControl(cmdCancel_, QStringLiteral("Cancel"), QStringLiteral("Close without applying"));
}

void frmProperties::Form_Load() {
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    auto* tab = static_cast<TabStrip*>(tabSettings_);
    fraSettings_->move(tabSettings_->geometry().topLeft() + tab->clientTopLeft());
    fraSettings_->raise();
    LoadPropertySettings();
}

void frmProperties::setHolderOf(std::function<QString(const QString& path)> holderOf) {
    holderOf_ = std::move(holderOf);
    markInUse();
    const QString typed = cboDevice_->currentText();
    const QSignalBlocker quiet(cboDevice_);
    cboDevice_->clear();
    for (const DeviceChoice& choice : deviceChoices_) {
        cboDevice_->addItem(choice.label, choice.path);
    }
    cboDevice_->setEditText(typed);
}

void frmProperties::markInUse() {
    if (!holderOf_) {
        return;
    }
    for (DeviceChoice& choice : deviceChoices_) {
        const QString holder = holderOf_(choice.path);
        const QString mark = QStringLiteral(" (in use in the tab %1)").arg(holder);
        if (!holder.isEmpty() && !choice.label.endsWith(mark)) {
            choice.label += mark;
        }
    }
}

void frmProperties::LoadPropertySettings() {
    fill(cboPort_, portEntries());
    fill(cboSpeed_, speedEntries());
    fill(cboDataBits_, dataBitsEntries());
    fill(cboParity_, parityEntries());
    fill(cboStopBits_, stopBitsEntries());
    presentPorts_ = lister_();
    seenPorts_ = presentPorts_;
    deviceChoices_ = deviceChoices(seenPorts_);
    markInUse();
    cboDevice_->clear();
    for (const DeviceChoice& choice : deviceChoices_) {
        cboDevice_->addItem(choice.label, choice.path);
    }

    // An entry that matches no list entry is left unselected (index -1).
    const SettingsFields fields = splitSettingsString(serial_.Settings());
    cboSpeed_->setCurrentIndex(cboSpeed_->findText(fields.speed));
    if (cboSpeed_->currentIndex() < 0) {
        // A speed typed earlier (or given on the command line) is shown as typed.
        cboSpeed_->setEditText(fields.speed);
    }
    cboParity_->setCurrentIndex(parityIndexOf(fields.parity));
    cboDataBits_->setCurrentIndex(cboDataBits_->findText(fields.dataBits));
    cboStopBits_->setCurrentIndex(cboStopBits_->findText(fields.stopBits));
    const int port = serial_.CommPort();
    cboPort_->setCurrentIndex(port >= kFirstPort && port <= kLastPort ? port - kFirstPort : -1);
    showDeviceFor(port);

    // A code outside the buttons sets none; OK then hands it back and the component decides.
    const int handshaking = serial_.Handshaking();
    pendingHandshaking_ = handshaking;
    checkOption(optFlow_, handshaking);
    checkOption(optEcho_, host_.flags().echoOn ? kEchoOn : 0);
}

void frmProperties::refreshDeviceList() {
    presentPorts_ = lister_();
    const QList<FoundPort>& found = presentPorts_;
    QList<FoundPort> gone;
    for (const FoundPort& port : seenPorts_) {
        const bool present = std::any_of(found.begin(), found.end(), [&](const FoundPort& now) {
            return now.path == port.path;
        });
        if (!present) {
            gone.append(port);
        }
    }
    for (const FoundPort& port : found) {
        const bool known =
            std::any_of(seenPorts_.begin(), seenPorts_.end(),
                        [&](const FoundPort& seen) { return seen.path == port.path; });
        if (!known) {
            seenPorts_.append(port);
        }
    }
    deviceChoices_ = deviceChoices(found);
    for (const FoundPort& port : gone) {
        deviceChoices_.append({port.path, goneDeviceLabel(port)});
    }
    markInUse();
    // What the user typed or picked stays in the box.
    const QString typed = cboDevice_->currentText();
    const QSignalBlocker quiet(cboDevice_);
    cboDevice_->clear();
    for (const DeviceChoice& choice : deviceChoices_) {
        cboDevice_->addItem(choice.label, choice.path);
    }
    cboDevice_->setEditText(typed);
    // The note speaks of the device as the list now knows it.
    updateDeviceHint();
}

void frmProperties::showDeviceFor(int port) {
    const bool listed = port >= kFirstPort && port <= kLastPort;
    cboDevice_->setEditText(listed ? PortMap::storedDevice(port) : QString());
    updateDeviceHint();
}

void frmProperties::updateDeviceHint() {
    if (cboPort_->currentIndex() < 0) {
        lblDeviceHint_->clear();
        return;
    }
    const int port = cboPort_->currentIndex() + kFirstPort;
    const QString state =
        deviceNote(port, devicePathOfChoice(cboDevice_->currentText(), deviceChoices_),
                   presentPorts_, seenPorts_);
    lblDeviceHint_->setText(
        state + QStringLiteral("\n\nChoose a device from the ports found on this computer, or "
                               "type the path of another. Left empty, Com%1 opens port %1 of "
                               "those found.")
                    .arg(port));
}

void frmProperties::optFlow_Click(int index) {
    pendingHandshaking_ = index;
}

void frmProperties::optEcho_Click(int index) {
    pendingEcho_ = index == kEchoOn;
}

void frmProperties::cmdOK_Click() {
    FailureTrap trap;
    Prompts& prompts = host_.prompts();

    host_.flags().echoOn = pendingEcho_;

    const int oldPort = serial_.CommPort();
    // No port entry chosen (the component reported a number outside the list): keep the port.
    const int chosenPort =
        cboPort_->currentIndex() < 0 ? oldPort : cboPort_->currentIndex() + kFirstPort;

    // The device the chosen number opens is stored first, so a reopen below uses it.
    const QString oldDevice = PortMap::storedDevice(chosenPort);
    const QString chosenDevice = devicePathOfChoice(cboDevice_->currentText(), deviceChoices_);
    const bool deviceChanged = chosenDevice != oldDevice;
    // The device is stored early only for the reopen; an OK that stops at a checkpoint saves
    // nothing, so it is put back.
    const auto forgetChosenDevice = [&] {
        if (deviceChanged) {
            PortMap::setStoredDevice(chosenPort, oldDevice);
        }
    };
    if (deviceChanged) {
        if (!trap.attemptOrReport(prompts, [&] {
                checkDeviceChoice(chosenDevice, chosenPort);
                PortMap::setStoredDevice(chosenPort, chosenDevice);
            })) {
            return;
        }
    }

    // A new device for the open port's own number needs the same close and reopen as a new
    // number.
    if (chosenPort != oldPort || (deviceChanged && serial_.PortOpen())) {
        bool wasOpen = false;
        trap.attempt([&] {
            if (serial_.PortOpen()) {
                serial_.setPortOpen(false);
                wasOpen = true;
            }
        });
        trap.attempt([&] { serial_.setCommPort(chosenPort); });
        if (!trap.failed() && wasOpen) {
            trap.attempt([&] { serial_.setPortOpen(true); });
            host_.setPortOpenChecked(serial_.PortOpen());
            host_.setCommandEnabled(kCmdTransmitTextFile, serial_.PortOpen());
        }
        if (trap.failed()) {
            trap.report(prompts);
            // Put back the number and the device; nothing of a failed port change stays.
            FailureTrap restore;
            restore.attempt([&] { serial_.setCommPort(oldPort); });
            forgetChosenDevice();
            if (wasOpen) {
                host_.syncPortIndicators();
            }
            return;
        }
    }

    const QString settings =
        joinSettingsString(cboSpeed_->currentText(), cboParity_->currentText(),
                           cboDataBits_->currentText(), cboStopBits_->currentText());
    trap.attempt([&] {
        checkSpeedEntry(cboSpeed_->currentText());
        serial_.setSettings(settings);
    });
    // The open line runs at these settings from now on, whatever OK goes on to do.
    if (serial_.PortOpen()) {
        host_.setPanelText(kPanelSettings, kSettingsPrefix + serial_.Settings());
    }
    if (trap.reportIfFailed(prompts)) {
        forgetChosenDevice();
        return;
    }

    if (!trap.attemptOrReport(prompts, [&] { serial_.setHandshaking(pendingHandshaking_); })) {
        forgetChosenDevice();
        return;
    }

    saveProperties();
    accept();
}

void frmProperties::saveProperties() {
    // A run started with --no-save applies the choice without keeping it.
    if (settingsReadOnly()) {
        return;
    }
    // A save that fails is told once, and is no reason to keep the dialog open: the choices are
    // in force all the same.
    auto store = openSettingsStore();
    store->beginGroup(kPropertiesSection);
    store->setValue(kSavedSettings, serial_.Settings());
    store->setValue(kSavedCommPort, QString::number(serial_.CommPort()));
    store->setValue(kSavedHandshaking, QString::number(serial_.Handshaking()));
    store->setValue(kSavedEcho, host_.flags().echoOn ? kSavedTrue : kSavedFalse);
    store->endGroup();
    FailureTrap trap;
    trap.attemptOrReport(host_.prompts(), [&] { saveSettings(*store); });
}

void frmProperties::cmdCancel_Click() {
    QDialog::reject();
}

void frmProperties::reject() {
    cmdCancel_Click();
}

void frmProperties::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace lumarc
