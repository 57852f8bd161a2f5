#pragma once
// The two program-wide flags.

namespace lumarc {

// True when typed characters also appear locally. False at program start.
extern bool EchoOn;
// Set false when a file transmission starts sending; true by its Cancel and when it ends.
extern bool SendCancelled;

}  // namespace lumarc
