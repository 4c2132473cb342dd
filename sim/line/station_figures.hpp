// A station's figures as every form of the line's report shows them: the middle and the
// slowest of its cycle times, and each way its runs ended with its count.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "line_report.hpp"

namespace line {

// 0 for no value.
double Median(std::vector<double> values);
double Slowest(const std::vector<double>& values);

// The value with that many decimals: "179.9".
std::string Number(double value, int decimals);

// An exception code as Windows writes it: "0xc0000005".
std::string CrashCode(unsigned code);

// Each way the station's runs ended, with its count: ("0", 38), ("signal 9", 1), ("timeout", 1).
std::vector<std::pair<std::string, int>> Endings(const StationTally& tally);

}  // namespace line
