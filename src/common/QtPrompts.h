#pragma once
// The real prompts: Qt's modal message box, input dialog and file dialog. Each runs a nested
// event loop, so received text, line events and timer ticks go on while the user decides.

#include "common/Prompts.h"

#include <QPointer>
#include <QWidget>

namespace lumarc {

class QtPrompts : public Prompts {
  public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    int MsgBox(const QString& prompt, int style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void ShowOpen(FileDialog& dialog) override;
    void Beep() override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace lumarc
