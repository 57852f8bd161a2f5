/*
 * Defines two shared flags, both false when the program starts.
 */
#include "common/Module1.h"

namespace lumarc {

bool EchoOn = false;
bool SendCancelled = false;

}  // namespace lumarc
