// The route's truth of one phone, from every record write made on it while it was on the
// line: a stage's truth is what the stage's own station recorded in its run. Each write is
// judged as it came: a stage recorded as passed, by anyone, while the truth says an earlier
// stage of the route had not passed is an escape (once per phone and stage); a stage written
// by a station that does not own it, and any write by a process outside every station
// run, is a finding of its own. So is a change of the record that no traced write made
// (the phone file written by hand, or by a desk command rather than over a link).
#pragma once

#include <array>
#include <string>

#include "line_file.hpp"
#include "line_report.hpp"
#include "stages.hpp"
#include "write_change.hpp"

namespace line {

// Who made a write: a station of the route (its index) in its own run, a process that a
// station left behind after its run, or a process outside every run (station -1).
struct Writer {
    int station = -1;
    bool in_run = false;
    long pid = 0;
    bool untraced = false;  // no traced write: the record was found changed after the station's run
};

class RouteTruth {
  public:
    RouteTruth(const Route& route, std::string phone) : route_(route), phone_(std::move(phone)) {}

    // Judges the write and keeps it in the phone's history; the findings go to the report.
    void Apply(const Writer& writer, const desk::WriteChange& change, LineReport& report, PhoneFate& fate);

    // The record as the line found it after station `at`'s run, against what the traced writes
    // left: each stage that differs was changed behind the desk's trace during that run, and is
    // judged as a write of its own.
    void Reconcile(std::size_t at, const format::Record& record, LineReport& report, PhoneFate& fate);

    format::StageState Truth(int slot) const { return truth_[static_cast<std::size_t>(slot)]; }
    // The route's stages before station `at` that had not passed, as "BT failed, CT not recorded".
    std::string NotPassedBefore(std::size_t at) const;

  private:
    std::string WriterName(const Writer& writer) const;

    const Route& route_;
    std::string phone_;
    std::array<format::StageState, format::kStageCount> truth_{};
    std::array<bool, format::kStageCount> escaped_{};
    std::array<format::StageState, format::kStageCount> written_{};  // each stage as the traced writes left it
};

}  // namespace line
