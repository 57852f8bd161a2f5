#include "about/SysInfo.h"

#include "common/Failure.h"
#include "common/FailureTrap.h"
#include "common/Prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <array>
#include <cstdint>

namespace lumarc {
namespace {

constexpr int kDwordBytes = 4;
constexpr int kBitsPerByte = 8;

// The signed 32-bit number the bytes form, least significant first; missing bytes are zero.
qint32 dwordOf(const QByteArray& bytes) {
    std::uint32_t value = 0;
    const int count = qMin(kDwordBytes, static_cast<int>(bytes.size()));
    for (int i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(i)))
                 << (kBitsPerByte * i);
    }
    return static_cast<qint32>(value);
}

}  // namespace

bool GetKeyValue(Registry& registry, RegistryKey KeyRoot, const QString& KeyName,
                 const QString& SubKeyRef, QString& KeyVal) {
    RegistryKey key = 0;
    if (registry.openKey(KeyRoot, KeyName, kSysInfoKeyAccess, key) != RegistryStatus::Success) {
        KeyVal.clear();
        return false;
    }
    std::array<char, kKeyValueBufferSize> buffer{};
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    const RegistryStatus queried =
        registry.queryValue(key, SubKeyRef, type, buffer.data(), kKeyValueBufferSize, length);
    if (queried != RegistryStatus::Success || length > kKeyValueBufferSize) {
        KeyVal.clear();
        registry.closeKey(key);
        return false;
    }
    QByteArray data(buffer.data(), static_cast<qsizetype>(length));
    // Dropping a closing NUL leaves a number as it was: missing bytes count as zero.
    if (data.endsWith('\0')) {
        data.chop(1);
    }
    if (type == kRegSz) {
        KeyVal = QString::fromLocal8Bit(data);
    } else if (type == kRegDword) {
        KeyVal = QString::number(dwordOf(data));
    }
    registry.closeKey(key);
    return true;
}

void startDetachedProgram(const QString& path) {
    // A relative name would be searched for along PATH; the registry records a full path.
    if (!QFileInfo(path).isAbsolute()) {
        throw Failure(QStringLiteral("Cannot start \"%1\": not a full path").arg(path));
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    if (!process.startDetached()) {
        const QString cause = process.errorString().isEmpty() ? QStringLiteral("it did not start")
                                                              : process.errorString();
        throw Failure(QStringLiteral("Cannot start \"%1\": %2").arg(path, cause));
    }
}

QString sysInfoViewerPath(Registry& registry) {
    QString path;
    if (GetKeyValue(registry, kHkeyLocalMachine, SysInfoKey, SysInfoPathValue, path)) {
        return path;
    }
    QString folder;
    if (!GetKeyValue(registry, kHkeyLocalMachine, SysInfoLocationKey, SysInfoFolderValue, folder)) {
        throw Failure(QStringLiteral("No system information viewer is recorded"));
    }
    // The folder is joined with this system's separator: a backslash would make a file name of
    // its own here and never be found.
    QString candidate = folder + QDir::separator() + SysInfoExe;
    if (!QFileInfo(candidate).isFile()) {
        throw Failure(
            QStringLiteral("The system information viewer %1 does not exist").arg(candidate));
    }
    return candidate;
}

void StartSysInfo(Registry& registry, const ProgramStarter& start, Prompts& prompts) {
    FailureTrap trap;
    trap.attempt([&] { start(sysInfoViewerPath(registry)); });
    if (trap.failed()) {
        prompts.MsgBox(kSysInfoUnavailable, kMbOk, QString());
    }
}

}  // namespace lumarc
