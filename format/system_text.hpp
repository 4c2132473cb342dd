// The system's own words for a Windows error code, as UTF-8: what a failure's cause says,
// so that an operator reads "Access is denied." rather than a number to look up.
#pragma once

#include <string>

namespace format {

// The message Windows has for `error`, without its line end; the number when it has none.
std::string SystemText(unsigned long error);

}  // namespace format
