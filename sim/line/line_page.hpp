// The line's page: one HTML file that a browser shows offline, with nothing from elsewhere
// (no script, and no style sheet, font or picture but its own), for a production engineer
// to attach to a change of a station program. It shows the route drawn station by station
// with its yield and its escapes, each station's cycle times against the link floor, every
// finding with its phone's history, and where every phone went.
#pragma once

#include <string>

#include "line_file.hpp"
#include "line_report.hpp"

namespace line {

std::string ReportPage(const Route& route, const LineReport& report);

}  // namespace line
