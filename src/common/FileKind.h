#pragma once
// What a file that is not a regular one is, in words for a refusal ("a named pipe"), from the
// st_mode that stat() gave.

#include <QString>

#include <sys/types.h>

namespace lumarc {

QString fileKindName(mode_t mode);

}  // namespace lumarc
