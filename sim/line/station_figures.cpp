/*
 * Turns a station's tallied runs into report figures. Median sorts its own copy and averages the
 * two middle values for an even count; Slowest takes the largest; both give 0 when there are none.
 * Number and CrashCode format with snprintf. Endings lists exit codes, then signals, then crashes,
 * each in its map's order, then timeouts if there were any.
 */
#include "station_figures.hpp"

#include <algorithm>
#include <cstdio>

namespace line {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // For {4, 1, 3, 2}: sorted 1, 2, 3, 4, middle = 2, giving (2 + 3) / 2 = 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Slowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string CrashCode(unsigned code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", code);
    return text;
}

std::vector<std::pair<std::string, int>> Endings(const StationTally& tally) {
    std::vector<std::pair<std::string, int>> endings;
    for (const auto& [code, count] : tally.exit_codes) endings.emplace_back(std::to_string(code), count);
    for (const auto& [signal, count] : tally.signals) endings.emplace_back("signal " + std::to_string(signal), count);
    for (const auto& [code, count] : tally.crashes) endings.emplace_back("crash " + CrashCode(code), count);
    if (tally.timeouts > 0) endings.emplace_back("timeout", tally.timeouts);
    return endings;
}

}  // namespace line
