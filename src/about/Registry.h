#pragma once
// The registry the About box reads to find the system information viewer: keys below a few
// roots, each key holding named, typed values. Callers open a key, query values into a buffer of
// their own, and close the key again. On Linux there is no system registry; the program reads an
// empty MemoryRegistry (so the viewer is not found) and tests fill one of their own.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumarc {

// A handle of an open key (roots are handles that are always open).
using RegistryKey = std::uint32_t;

inline constexpr RegistryKey kHkeyLocalMachine = 0x80000002u;
inline constexpr RegistryKey kHkeyCurrentUser = 0x80000001u;

// Query values, set values, create sub-keys, enumerate sub-keys, be notified of changes and
// create links, plus read control: what the About box asks for when it opens a key.
inline constexpr std::uint32_t kSysInfoKeyAccess = 0x2003Fu;

// Value types.
inline constexpr std::uint32_t kRegSz = 1;     // text, usually stored with a closing NUL
inline constexpr std::uint32_t kRegDword = 4;  // 32-bit number, least significant byte first

// Where this program's registry records the system information viewer: either the viewer's full
// path under its own key, or the folder of shared tools that holds it under SysInfoExe.
inline const QString SysInfoKey = QStringLiteral("Software\\Lumarc\\SystemInformation");
inline const QString SysInfoPathValue = QStringLiteral("Path");
inline const QString SysInfoLocationKey = QStringLiteral("Software\\Lumarc\\SharedToolsLocation");
inline const QString SysInfoFolderValue = QStringLiteral("SystemInformation");
inline const QString SysInfoExe = QStringLiteral("lumarc-sysinfo");

enum class RegistryStatus {
    Success,
    NotFound,       // no such key or value
    MoreData,       // the value's data does not fit the caller's buffer
    InvalidHandle,  // the key is not open
    AccessDenied,   // the key may not be opened with the access asked for
};

class Registry {
  public:
    virtual ~Registry() = default;

    // Opens the key at path (backslash-separated, case-insensitive) below an open key.
    virtual RegistryStatus openKey(RegistryKey parent, const QString& path, std::uint32_t access,
                                   RegistryKey& opened) = 0;
    // Copies a value's data into buffer (capacity bytes). On success and on MoreData, type and
    // length give the value's type and its full data length in bytes.
    virtual RegistryStatus queryValue(RegistryKey key, const QString& name, std::uint32_t& type,
                                      char* buffer, std::uint32_t capacity,
                                      std::uint32_t& length) = 0;
    virtual RegistryStatus closeKey(RegistryKey key) = 0;
};

// A registry held in memory. Every key a test sets exists with its parents; handles are issued
// per open and must be closed.
class MemoryRegistry : public Registry {
  public:
    void setValue(RegistryKey root, const QString& path, const QString& name, std::uint32_t type,
                  const QByteArray& data);
    // A text value as it is normally stored: the bytes and one closing NUL.
    void setString(RegistryKey root, const QString& path, const QString& name, const QString& text);
    void addKey(RegistryKey root, const QString& path);
    // Opening this key is refused, as for a key the user may not read.
    void denyKey(RegistryKey root, const QString& path);

    RegistryStatus openKey(RegistryKey parent, const QString& path, std::uint32_t access,
                           RegistryKey& opened) override;
    RegistryStatus queryValue(RegistryKey key, const QString& name, std::uint32_t& type,
                              char* buffer, std::uint32_t capacity, std::uint32_t& length) override;
    RegistryStatus closeKey(RegistryKey key) override;

    // Handles opened and not yet closed.
    int openHandleCount() const { return static_cast<int>(open_.size()); }
    // Every key path asked for, in order (including refused and missing ones).
    const QStringList& openedPaths() const { return openedPaths_; }

  private:
    struct Value {
        std::uint32_t type = 0;
        QByteArray data;
    };
    struct Key {
        QHash<QString, Value> values;  // by lower-cased name
        bool denied = false;
    };
    Key& keyAt(RegistryKey root, const QString& path);
    QString pathOf(RegistryKey key) const;

    QHash<QString, Key> keys_;  // by lower-cased full path
    QHash<RegistryKey, QString> open_;
    QStringList openedPaths_;
    RegistryKey nextHandle_ = 1;
};

// The registry the program itself reads. On Linux nothing records a viewer, so it is empty.
Registry& systemRegistry();

}  // namespace lumarc
