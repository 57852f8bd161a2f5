/*
 * Defines the two program-wide flags, both false until other code sets them.
 */
#include "common/ProgramFlags.h"

namespace lumarc {

bool EchoOn = false;
bool SendCancelled = false;

}  // namespace lumarc
