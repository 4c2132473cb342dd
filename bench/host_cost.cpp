// What the host adds to a station's call: the same program built in process and through
// the host prints the time of the first InitTat (which starts the host) and the median time
// of a direct result (one record read and one write) on a phone in memory.
// Run it both ways and compare; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "stagemark.h"
#include "stagemark_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

}  // namespace

int main() {
    constexpr int kPort = 1;
    constexpr int kRounds = 9;
    constexpr int kResultsPerRound = 200;

    const auto start = Clock::now();
    const int opened = InitTat(kPort);
    const double start_us = Microseconds(Clock::now() - start);
    sim_reset();  // a phone in memory, no desk files: only the call's own way is timed
    if (opened != 1 || InitTat(kPort) != 1) {
        std::fprintf(stderr, "host_cost: InitTat failed: is stagemark-host with sl and dv beside the library?\n");
        return 1;
    }
    sim_set_logging(0);
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        const auto begin = Clock::now();
        for (int i = 0; i < kResultsPerRound; ++i) {
            if (R_FT_Pass() != 1) {
                std::fprintf(stderr, "host_cost: R_FT_Pass failed in round %d\n", round);
                return 1;
            }
        }
        rounds.push_back(Microseconds(Clock::now() - begin) / kResultsPerRound);
    }
    ExitTat(kPort);
    std::sort(rounds.begin(), rounds.end());
    std::printf("first InitTat: %.0f us\ndirect result (R_FT_Pass): %.1f us median of %d rounds of %d\n", start_us,
                rounds[kRounds / 2], kRounds, kResultsPerRound);
    return 0;
}
