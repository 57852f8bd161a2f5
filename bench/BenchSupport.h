#pragma once
// What the benchmarks measure with: size units and the CPU time and memory getrusage reports.

#include <QtGlobal>

#include <sys/resource.h>

namespace lumarc::test {

inline constexpr qint64 kMiB = 1024 * 1024;
inline constexpr double kMB = 1e6;

// User plus system CPU seconds of who: RUSAGE_SELF, RUSAGE_THREAD or RUSAGE_CHILDREN.
inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread only, so a far end running in a thread of its own is not counted.
inline double threadCpuSeconds() {
    return cpuSeconds(RUSAGE_THREAD);
}

// The process's peak resident set so far, in MB (ru_maxrss is in KiB on Linux).
inline double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024 / kMB;
}

}  // namespace lumarc::test
