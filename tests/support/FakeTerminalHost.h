/*
 * Keeps in memory what is set through the host interface, so a test can run a subsystem without a
 * window and read the results back. Setters overwrite, leaving the latest value per key or field,
 * while the window procedures add to counters. The test steers the answers through public members
 * such as logIsOpen and sessionFlags, and can hook in work of its own.
 */
#pragma once
// A stand-in for the main window: records what the subsystems set (command pairs, panels,
// caption, lamp, check marks) and counts the window procedures they run.

#include "common/TerminalHost.h"
#include "support/ScriptedPrompts.h"
#include "support/StringTextBox.h"

#include <QHash>

#include <functional>

namespace lumarc::test {

class FakeTerminalHost : public TerminalHost {
  public:
    void setCommandEnabled(const QString& key, bool enabled) override { enabled_[key] = enabled; }
    // A key never set counts as enabled, so false appears only after an explicit disable.
    bool isCommandEnabled(const QString& key) const override { return enabled_.value(key, true); }
    void setPanelText(const QString& key, const QString& text) override { panels_[key] = text; }
    QString panelText(const QString& key) const override { return panels_.value(key); }
    void setCaption(const QString& caption) override { caption_ = caption; }
    void raiseLamp(Lamp lamp) override { lamp_ = lamp; }
    void setPortOpenChecked(bool checked) override { portOpenChecked_ = checked; }
    void setDtrChecked(bool checked) override { dtrChecked_ = checked; }
    TextBox& terminalArea() override { return textBox_; }

    // Counts before running the hook, so a hook on the first run already reads 1. The check mark
    // changes only if the hook sets it.
    void togglePortOpen() override {
        ++portOpenRuns;
        if (onPortOpen) {
            onPortOpen();
        }
    }
    void StartConnectTimer() override {
        ++clockStarts;
        clockRunning = true;
    }
    // Clears the connect-time panel but not the counts: two starts and one stop leave 2, 1 and
    // clockRunning false.
    void StopConnectTimer() override {
        ++clockStops;
        clockRunning = false;
        panels_[kPanelConnectTime].clear();
    }
    void syncPortIndicators() override {
        ++syncRuns;
        if (onSync) {
            onSync();
        }
    }
    void enableStatusReset() override { ++statusResets; }

    bool logOpen() const override { return logIsOpen; }
    // Appends even while logIsOpen is false, so a write made without asking logOpen() still shows
    // in logged.
    void writeLog(const QString& chunk) override { logged += chunk; }

    SessionFlags& flags() override { return sessionFlags; }
    Prompts& prompts() override { return scripted; }
    QWidget* dialogParent() override { return nullptr; }

    // What was set.
    QString caption() const { return caption_; }
    Lamp lamp() const { return lamp_; }
    bool portOpenChecked() const { return portOpenChecked_; }
    bool dtrChecked() const { return dtrChecked_; }
    // The same object as terminalArea(), under its concrete type.
    StringTextBox& textBox() { return textBox_; }

    ScriptedPrompts scripted;
    SessionFlags sessionFlags;
    // May stay empty: it is tested before the call, since calling an empty std::function throws.
    std::function<void()> onPortOpen;
    std::function<void()> onSync;
    int portOpenRuns = 0;
    int clockStarts = 0;
    int clockStops = 0;
    int syncRuns = 0;
    int statusResets = 0;
    bool clockRunning = false;
    bool logIsOpen = false;
    QString logged;

  private:
    QHash<QString, bool> enabled_;
    QHash<QString, QString> panels_;
    QString caption_;
    Lamp lamp_ = Lamp::NotConnected;
    bool portOpenChecked_ = false;
    bool dtrChecked_ = false;
    StringTextBox textBox_;
};

}  // namespace lumarc::test
