#pragma once
// What a screen reader says for a control: its name, then what it does.

#include <QString>
#include <QWidget>

namespace lumarc {

inline void describeControl(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

}  // namespace lumarc
