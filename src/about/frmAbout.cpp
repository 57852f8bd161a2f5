/*
 * Shows the About box as a modeless dialog of which showAbout keeps one at a time, through
 * instance_. The constructor builds the controls from positions in twips and then lets Form_Load
 * fill in the title and version, which needs the labels to exist. The system information button
 * leads to the free function lumarc::StartSysInfo, which works with the registry, program starter
 * and prompts this dialog holds. Closing the dialog deletes it, and the next showAbout builds a
 * fresh one.
 */
#include "about/frmAbout.h"

#include "about/Registry.h"
#include "common/AppTitle.h"
#include "common/Twips.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <optional>

namespace lumarc {
namespace {

// Sizes and positions here are in twips, 1440 to the inch. At 96 dpi a pixel is 15 twips, so the
// form comes to 382 by 237 pixels.
constexpr int kFormWidth = 5730;
constexpr int kFormHeight = 3555;
constexpr TwipRect kPicIcon{240, 240, 540, 540};
constexpr TwipRect kLblTitle{1050, 240, 3885, 480};
constexpr TwipRect kLblVersion{1050, 780, 3885, 225};
constexpr TwipRect kLblDescription{1050, 1125, 3885, 810};
constexpr TwipRect kLblDisclaimer{255, 2625, 3870, 825};
constexpr TwipRect kCmdOK{4245, 2625, 1260, 345};
constexpr TwipRect kCmdSysInfo{4260, 3075, 1245, 345};

// The etched separator: a grey line with a wider white one just below it.
struct TwipLine {
    int index;
    int x1;
    int x2;
    int y;
    // In pixels, unlike the coordinates above, so the thickness does not go through the twips
    // conversion.
    int penPixels;
    QColor colour;
};
// The white line starts 15 twips lower and further right than the grey one, which is one pixel at
// 96 dpi. Bringing the two y values closer could make the lines overlap.
const TwipLine kLine1Grey{1, 90, 5654, 2445, 1, QColor(128, 128, 128)};
const TwipLine kLine1White{0, 105, 5654, 2460, 2, QColor(255, 255, 255)};

constexpr double kTitlePoints = 9.75;
constexpr double kTextPoints = 8.25;
const QColor kTitleColour(192, 64, 0);
const QColor kDescriptionColour(0, 0, 192);

// One line of the separator, drawn inside its own rectangle.
class SeparatorLine : public QWidget {
  public:
    // Both lines carry the same object name, so the index property is what tells them apart in a
    // lookup.
    SeparatorLine(const TwipLine& line, QWidget* parent) : QWidget(parent), line_(line) {
        setObjectName(QStringLiteral("Line1"));
        setProperty("index", line.index);
        setGeometry(twipsToPixels(line.x1, parent), twipsToPixels(line.y, parent),
                    twipsToPixels(line.x2 - line.x1, parent), line.penPixels);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), line_.colour);
    }

  private:
    TwipLine line_;
};

// The font starts from the form's, so the family is inherited and just weight and size change.
// Without a colour the palette is left alone and the text keeps the inherited one. The form owns
// the label.
QLabel* makeLabel(const QString& name, const TwipRect& at, double points,
                  std::optional<QColor> colour, QWidget* form) {
    auto* label = new QLabel(form);
    label->setObjectName(name);
    QFont font = form->font();
    font.setBold(true);
    font.setPointSizeF(points);
    label->setFont(font);
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    setTwipGeometry(label, at, form);
    return label;
}

}  // namespace

// Turns null by itself when the dialog is destroyed, so it needs no reset on closing.
QPointer<frmAbout> frmAbout::instance_;

// Each arg call fills the lowest-numbered marker left, so the order of the calls matters: 1, 2 and
// 3 give "Version 1.2.3".
QString versionText(int major, int minor, int revision) {
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

// CustomizeWindowHint switches off the default title bar hints, so the title, system menu and
// close button have to be asked for one by one.
frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ownPrompts_(this),
      prompts_(&ownPrompts_),
      registry_(&systemRegistry()),
      start_(&startDetachedProgram) {
    setObjectName(QStringLiteral("frmAbout"));
    // Applies to OK and Escape as well as the close button, since accept and reject also honour
    // it. A pointer from showAbout must therefore not be kept past closing, unless it is a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    buildControls();
    Form_Load();
}

void frmAbout::buildControls() {
    setFixedSize(twipsToPixels(kFormWidth, this), twipsToPixels(kFormHeight, this));

    picIcon_ = new QLabel(this);
    picIcon_->setObjectName(QStringLiteral("picIcon"));
    setTwipGeometry(picIcon_, kPicIcon, this);
    const QIcon icon =
        parentWidget() != nullptr ? parentWidget()->windowIcon() : QApplication::windowIcon();
    // Uses the label's size, so the geometry must be set first.
    picIcon_->setPixmap(icon.pixmap(picIcon_->size()));
    picIcon_->setAlignment(Qt::AlignCenter);
    picIcon_->setAccessibleName(QStringLiteral("Lumarc icon"));
    picIcon_->setAccessibleDescription(QStringLiteral("The program's icon"));

    lblTitle_ = makeLabel(QStringLiteral("lblTitle"), kLblTitle, kTitlePoints, kTitleColour, this);
    lblVersion_ =
        makeLabel(QStringLiteral("lblVersion"), kLblVersion, kTextPoints, std::nullopt, this);
    lblDescription_ = makeLabel(QStringLiteral("lblDescription"), kLblDescription, kTextPoints,
                                kDescriptionColour, this);
    lblDescription_->setText(kAboutDescription);
    lblDisclaimer_ =
        makeLabel(QStringLiteral("lblDisclaimer"), kLblDisclaimer, kTextPoints, std::nullopt, this);
    lblDisclaimer_->setText(kAboutDisclaimer);

    // No pointer is kept: the form, as parent, paints these with its other children and deletes
    // them.
    new SeparatorLine(kLine1Grey, this);
    new SeparatorLine(kLine1White, this);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    setTwipGeometry(cmdOK_, kCmdOK, this);
    // Default button; Escape reaches it through the dialog's reject, which also unloads.
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
    cmdOK_->setAccessibleDescription(QStringLiteral("Close the About box"));

    cmdSysInfo_ = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo_->setObjectName(QStringLiteral("cmdSysInfo"));
    // While it has the focus, Enter presses it rather than OK.
    cmdSysInfo_->setAutoDefault(true);
    setTwipGeometry(cmdSysInfo_, kCmdSysInfo, this);
    connect(cmdSysInfo_, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
    cmdSysInfo_->setAccessibleDescription(QStringLiteral("Start the system information viewer"));
}

void frmAbout::Form_Load() {
    setWindowTitle(QStringLiteral("About ") + kAppTitle);
    lblVersion_->setText(
        versionText(LUMARC_VERSION_MAJOR, LUMARC_VERSION_MINOR, LUMARC_VERSION_PATCH));
    lblTitle_->setText(kAppTitle);
}

// The parent counts just when a new dialog is built; if one is open already, it keeps its own
// parent and is brought to the front.
frmAbout* frmAbout::showAbout(QWidget* parent) {
    if (instance_.isNull()) {
        instance_ = new frmAbout(parent);
    }
    instance_->show();
    instance_->raise();
    instance_->activateWindow();
    return instance_.data();
}

// Null while no About box exists; it does not create one.
frmAbout* frmAbout::openInstance() {
    return instance_.data();
}

bool frmAbout::GetKeyValue(RegistryKey KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                           QString& KeyVal) {
    // The lumarc:: prefix is needed: inside the class the bare name finds this member, which hides
    // the free function.
    return lumarc::GetKeyValue(*registry_, KeyRoot, KeyName, SubKeyRef, KeyVal);
}

void frmAbout::StartSysInfo() {
    lumarc::StartSysInfo(*registry_, start_, *prompts_);
}

}  // namespace lumarc
