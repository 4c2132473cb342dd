// Output that a station or an operator must see: nothing is done to a phone whose result
// could not be reported, and output lost after the work says what became of the work.
#pragma once

#include <string>

namespace cli {

inline constexpr int kExitOutputLost = 74;  // EX_IOERR

// A reader of standard output that has gone makes a write fail, as a full disk does, instead
// of ending the tool by a signal after a phone was changed: the failure is then said, and
// the exit is kExitOutputLost. Called first in main; programs the tool starts get the
// signal's default back.
void TakeBrokenPipesAsFailedWrites();

// Whether standard output is open to write to, checked before anything is done.
bool StdoutOpen();

// Whether all that was printed reached standard output.
bool OutputWritten();

// Says that the output was lost and what became of the command (`note`); returns kExitOutputLost.
int OutputLost(const char* tool, const std::string& note);

// Prints a text that changes nothing, such as the help: 0 when written, else kExitOutputLost.
int Show(const char* tool, const std::string& text);

}  // namespace cli
