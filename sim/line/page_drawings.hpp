// The two drawings of the line's page, inline SVG built from the report alone: the route
// station by station with its yield and its escapes, and each station's cycle times
// against the link's floor.
#pragma once

#include <string>

#include "line_file.hpp"
#include "line_report.hpp"

namespace line {

// The route from the new phones to the end of the line: one group of class "station" a
// station, with the phones that came in, passed, failed, were refused, strayed or left the
// line there, and the escapes marked at the station that wrote them; escapes written by a
// process outside every station run are marked apart, after the route.
std::string RouteDrawing(const Route& route, const LineReport& report);

// A strip a station on one scale of milliseconds: its median cycle as a bar, its slowest
// run as a whisker, and the link's floor for its transfers as a mark across the strip.
std::string CycleDrawing(const Route& route, const LineReport& report);

}  // namespace line
