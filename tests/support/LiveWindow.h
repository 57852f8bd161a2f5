#pragma once
// The program's main window as a user meets it, for end-to-end tests: the real frmTerminal on a
// given device (by default the program's own), the per-user port map, scripted prompts and a
// recorded end of the program. Controls are found by their documented names and read as the
// user reads them; keys are typed as real key events.

#include "serial/SystemSerialDevice.h"
#include "support/FileContents.h"
#include "support/FindControl.h"
#include "support/ScriptedPrompts.h"
#include "terminal/TerminalArea.h"
#include "terminal/frmTerminal.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <memory>

namespace lumarc::test {

struct LiveWindow {
    ScriptedPrompts prompts;
    int programEnds = 0;
    std::unique_ptr<frmTerminal> window;

    frmTerminal& start(std::unique_ptr<SerialDevice> device = makeSystemSerialDevice()) {
        window = std::make_unique<frmTerminal>(std::move(device), prompts);
        window->setEndProgram([this] { ++programEnds; });
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qFatal("the main window was never shown");
        }
        return *window;
    }

    template <typename T>
    T* find(const QString& name) const {
        return findControl<T>(*window, name);
    }
    // Chooses a menu entry, as a click on it does.
    void choose(const QString& entry) const { find<QAction>(entry)->trigger(); }
    bool enabled(const QString& entry) const { return find<QAction>(entry)->isEnabled(); }
    bool checked(const QString& entry) const { return find<QAction>(entry)->isChecked(); }
    QString panel(const QString& key) const { return find<QLabel>(key)->text(); }
    // The lamp the user sees: whatever lies on top in the middle of the indicator.
    QString visibleLamp() const {
        QWidget* frame = find<QWidget>(QStringLiteral("Frame1"));
        QWidget* top = frame->childAt(frame->rect().center());
        return top ? top->objectName() : QString();
    }
    QString screen() const { return window->txtTerm().text(); }

    // Types text into the terminal area key by key: CR is Enter, BS is Backspace.
    void type(const QString& text) const {
        TerminalArea& txtTerm = window->txtTerm();
        for (const QChar key : text) {
            if (key == u'\r') {
                QTest::keyClick(&txtTerm, Qt::Key_Return);
            } else if (key == u'\b') {
                QTest::keyClick(&txtTerm, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(&txtTerm, QString(key));
            }
        }
    }
};

}  // namespace lumarc::test
