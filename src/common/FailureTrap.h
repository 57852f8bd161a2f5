#pragma once
// "Each step is attempted; a failing step is skipped; its failure becomes the current error;
// checkpoints ask whether anything has failed." One trap lives for one handler run.

#include "common/Failure.h"

#include <optional>
#include <utility>

namespace lumarc {

class Prompts;

class FailureTrap {
  public:
    // Runs one step. A Failure it throws is recorded as the current error; other exceptions
    // are not the project's idiom and pass through. Returns whether the step succeeded.
    template <typename Step>
    bool attempt(Step&& step) {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const Failure& failure) {
            current_ = failure;
            return false;
        }
    }

    // A step the handler cannot go on without: when it fails, its failure is reported at once
    // and false comes back, as in `if (!trap.attemptOrReport(prompts, step)) return;`.
    template <typename Step>
    bool attemptOrReport(Prompts& prompts, Step&& step) {
        if (attempt(std::forward<Step>(step))) {
            return true;
        }
        report(prompts);
        return false;
    }

    // The checkpoint question: has any step failed since the trap began?
    bool failed() const { return current_.has_value(); }
    // The most recent failure; only valid while failed() is true.
    const Failure& current() const { return *current_; }
    // "Report the current error": its text, exclamation icon, OK, application title.
    void report(Prompts& prompts) const;
    // The checkpoint that ends a handler: reports the current error when a step has failed and
    // says whether one had, as in `if (trap.reportIfFailed(prompts)) return;`.
    bool reportIfFailed(Prompts& prompts) const;
    void clear() { current_.reset(); }

  private:
    std::optional<Failure> current_;
};

// Shows one failure as "the current error" box.
void reportFailure(Prompts& prompts, const Failure& failure);

}  // namespace lumarc
