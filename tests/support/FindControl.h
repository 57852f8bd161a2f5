#pragma once
// Finds a window's control by its documented name; a missing one ends the test run at once,
// since nothing after it could mean anything.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace lumarc::test {

template <typename T>
T* findControl(const QObject& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (found == nullptr) {
        qFatal("no control named %s", qPrintable(name));
    }
    return found;
}

}  // namespace lumarc::test
