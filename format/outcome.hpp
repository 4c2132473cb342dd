// How the desk and the tools say that something failed: the step, the likely cause and
// what to try, worded once where the failure is met, so that callers print what it says
// and never rebuild the message. An Outcome is empty when the step was done.
#pragma once

#include <optional>
#include <string>

namespace format {

struct Failure {
    std::string step;    // "writing the page /tmp/line.html"
    std::string cause;   // "No space left on device"
    std::string remedy;  // "free space on its disk, or name another file"

    // "writing the page /tmp/line.html failed: No space left on device; free space ..."
    std::string Text() const { return step + " failed: " + cause + (remedy.empty() ? "" : "; " + remedy); }
};

using Outcome = std::optional<Failure>;

}  // namespace format
