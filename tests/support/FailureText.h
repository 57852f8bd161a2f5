#pragma once
// The text of the Failure a step throws, or empty when it succeeds.

#include "common/FailureTrap.h"

#include <QString>

#include <functional>

namespace lumarc::test {

inline QString failureText(const std::function<void()>& step) {
    FailureTrap trap;
    return trap.attempt(step) ? QString() : trap.current().text();
}

}  // namespace lumarc::test
