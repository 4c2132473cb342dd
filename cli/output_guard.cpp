/*
 * Broken pipes become write errors, and each check reports whether printed text reached standard
 * output.
 */
#include "output_guard.hpp"

#include <csignal>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace cli {

void TakeBrokenPipesAsFailedWrites() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool StdoutOpen() {
#ifdef _WIN32
    return true;
#else
    // F_GETFD fails with -1 when descriptor 1 is not open.
    return fcntl(1, F_GETFD) != -1;
#endif
}

// ferror also catches an earlier failed write that a later successful flush would hide.
bool OutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

int OutputLost(const char* tool, const std::string& note) {
    std::fprintf(stderr, "%s: writing the output failed: standard output is full or closed; %s\n", tool, note.c_str());
    return kExitOutputLost;
}

int Show(const char* tool, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return OutputWritten() ? 0 : OutputLost(tool, "nothing was done; run it again with an output that can be written");
}

}  // namespace cli
