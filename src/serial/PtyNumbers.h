#pragma once
// How the kernel numbers pseudo-terminal slaves (/dev/pts/N): majors 136 to 143, 256 minors
// each, N counting on across them.

namespace lumarc {

inline constexpr unsigned kFirstPtySlaveMajor = 136;
inline constexpr unsigned kLastPtySlaveMajor = 143;
inline constexpr unsigned kPtysPerMajor = 256;

constexpr bool isPtySlaveMajor(unsigned deviceMajor) {
    return deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

// N of /dev/pts/N for a slave's major and minor.
constexpr unsigned ptySlaveIndex(unsigned deviceMajor, unsigned deviceMinor) {
    return (deviceMajor - kFirstPtySlaveMajor) * kPtysPerMajor + deviceMinor;
}

}  // namespace lumarc
