// The command line as arguments separated by NUL bytes: whatever a launcher or a script passes,
// reading it ends in a run, help, a version, a list or one refusal with a message.

#include "cli/CommandLine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList arguments{QStringLiteral("lumarc")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& argument : bytes.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    const lumarc::CommandLine line = lumarc::parseCommandLine(arguments);
    if (line.action == lumarc::CommandLineAction::Refuse && line.message.isEmpty())
        std::abort();
    return 0;
}
