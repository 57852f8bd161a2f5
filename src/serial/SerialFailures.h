#pragma once
// Failure numbers of the serial component, and the one place errno becomes a failure text.

#include <QString>
#include <QtGlobal>

namespace lumarc {

// A property set to a value it cannot take.
inline constexpr int kInvalidPropertyValue = 380;
// An operation that needs the port in the other state (open / closed).
inline constexpr int kPortStateWrong = 8012;
// The device refused to open or to work (no such device, permission, in use, gone).
inline constexpr int kDeviceFailure = 8002;

// Throws the failure of a property set to a value it cannot take; text says what is allowed.
[[noreturn]] void refuseValue(const QString& text);

// What a device failure means to the user: "Cannot <action> <path>: <cause>." err is the errno;
// EACCES/EPERM name the group owning the device, EBUSY/EWOULDBLOCK the program holding it: the
// holder of its flock first, else the first other process that has it open. EBUSY (the
// exclusive flag) with no flock holder says how to free a device left locked.
QString deviceFailureText(const QString& action, const QString& path, int err);

// The process holding a flock on the file with this device number and inode, read from the
// text of /proc/locks; 0 when none does.
qint64 flockHolderIn(const QString& locks, quint32 deviceMajor, quint32 deviceMinor, quint64 inode);

}  // namespace lumarc
