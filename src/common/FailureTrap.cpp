/*
 * Shows trapped failures as message boxes; reporting does not clear the current error, so a later
 * checkpoint reports it again until clear() is called.
 */
#include "common/FailureTrap.h"

#include "common/Prompts.h"

namespace lumarc {

void reportFailure(Prompts& prompts, const Failure& failure) {
    prompts.MsgBox(failure.text(), kMbOk | kMbExclamation, QString());
}

void FailureTrap::report(Prompts& prompts) const {
    if (current_) {
        reportFailure(prompts, *current_);
    }
}

bool FailureTrap::reportIfFailed(Prompts& prompts) const {
    report(prompts);
    return failed();
}

}  // namespace lumarc
