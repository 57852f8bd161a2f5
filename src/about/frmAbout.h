#pragma once
// The About box: the program's title, version, description and copyright, and a button that
// starts the system information viewer. There is at most one; it is modeless, loads its texts
// each time it is opened, and is deleted when closed (OK, Enter, Escape or the close box).

#include "about/SysInfo.h"
#include "common/QtPrompts.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace lumarc {

inline const QString kAboutDescription = QStringLiteral(
    "Lumarc a general purpose terminal which can be used for I/O between the PC and "
    "microcontroller designs");
inline const QString kAboutDisclaimer =
    QStringLiteral("Copyright (c) 2026 The Lumarc developers. Released under the MIT License.");

// "Version 1.1.0": each number in decimal, joined by dots.
QString versionText(int major, int minor, int revision);

class frmAbout : public QDialog {
    Q_OBJECT
  public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Shows the one About box without blocking the caller: loads it on first use, or brings the
    // open one forward.
    static frmAbout* showAbout(QWidget* parent);
    // The open About box, or null.
    static frmAbout* openInstance();

    // Where System Info looks and how it starts the viewer; tests supply their own. The
    // registry and prompts must outlive the box.
    void setRegistry(Registry& registry) { registry_ = &registry; }
    void setProgramStarter(ProgramStarter start) { start_ = std::move(start); }
    void setPrompts(Prompts& prompts) { prompts_ = &prompts; }

    bool GetKeyValue(RegistryKey KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                     QString& KeyVal);

  public Q_SLOTS:
    void StartSysInfo();

  private:
    void buildControls();
    void Form_Load();

    static QPointer<frmAbout> instance_;

    QtPrompts ownPrompts_;
    Prompts* prompts_;
    Registry* registry_;
    ProgramStarter start_;

    QLabel* picIcon_ = nullptr;
    QLabel* lblTitle_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* lblDescription_ = nullptr;
    QLabel* lblDisclaimer_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdSysInfo_ = nullptr;
};

}  // namespace lumarc
