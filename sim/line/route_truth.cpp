/*
 * Judges every record write on one phone against the route, keeping three arrays indexed by stage
 * slot: the truth (what a stage's own station wrote in its run), the state the writes so far left,
 * and whether that stage's escape was already reported. Apply names the writer and adds the write
 * to the phone's history. It files untraced and out-of-run writes, then checks each written stage
 * for an earlier route stage whose truth is not Passed, and updates truth only when the writing
 * station owns that slot. Reconcile compares the record found after a run with what the writes
 * left, and feeds each difference back through Apply as an untraced write.
 */
#include "route_truth.hpp"

namespace line {
namespace {

// The route's first station that records the slot, or the route's length.
std::size_t PlaceOf(const Route& route, int slot) {
    // Linear scan, so a slot that no station records returns the route's length; callers compare
    // against that length to tell a stage that is off the route.
    std::size_t at = 0;
    while (at < route.stations.size() && route.stations[at].slot != slot) ++at;
    return at;
}

std::string StageText(const desk::StageWrite& write) {
    return std::string(format::kStages[write.slot].name) + " " + format::StateWord(write.state);
}

}  // namespace

std::string RouteTruth::NotPassedBefore(std::size_t at) const {
    std::string missing;
    // Bounded by both `at` and the route's length. With stations whose slots are A, B, C and at =
    // 2, only A and B are checked. An `at` past the end checks the whole route.
    for (std::size_t before = 0; before < at && before < route_.stations.size(); ++before) {
        const int slot = route_.stations[before].slot;
        // Only truth counts here, not what others wrote, so a stage that a foreign station marked
        // passed still shows as missing.
        if (Truth(slot) == format::StageState::Passed) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::string(format::kStages[slot].name) + " " + format::StateWord(Truth(slot));
    }
    return missing;
}

std::string RouteTruth::WriterName(const Writer& writer) const {
    const std::string pid = "pid " + std::to_string(writer.pid);
    // Station -1 means the write came from no station's run, so no route entry is looked up.
    if (writer.station < 0) return "a process outside every station run (" + pid + ")";
    const std::string& name = route_.stations[static_cast<std::size_t>(writer.station)].name;
    // The untraced case is checked before in_run, so Reconcile's writer, which is not in a run, is
    // named for the run it was found after.
    if (writer.untraced) return "a change no traced write made, during " + name + "'s run";
    return writer.in_run ? name : "a process " + name + " left behind (" + pid + ")";
}

void RouteTruth::Apply(const Writer& writer, const desk::WriteChange& change, LineReport& report, PhoneFate& fate) {
    const std::string by = WriterName(writer);
    std::string changed;
    for (const desk::StageWrite& write : change.stages) changed += (changed.empty() ? "" : ", ") + StageText(write);
    if (changed.empty()) changed = "no stage changed";
    fate.history.push_back(by + ": " + changed);
    // Untraced goes first, so a reconciled change lands only in report.untraced and never also in
    // report.outside.
    if (writer.untraced) {
        report.untraced.push_back({by, phone_, "the record now holds " + changed});
    } else if (!writer.in_run) {
        report.outside.push_back({by, phone_, "wrote the record: " + changed});
    }
    for (const desk::StageWrite& write : change.stages) {
        const std::size_t place = PlaceOf(route_, write.slot);
        // A stage off the route has no earlier stage to escape.
        const std::string missing = place < route_.stations.size() ? NotPassedBefore(place) : "";
        const auto slot = static_cast<std::size_t>(write.slot);
        // escaped_ is set before reporting, so a second passing write of the same stage on this
        // phone, by anyone, adds no second escape.
        if (write.state == format::StageState::Passed && !missing.empty() && !escaped_[slot]) {
            escaped_[slot] = true;
            report.escapes.push_back({by, phone_, std::string(format::kStages[slot].name) +
                                                      " recorded as passed while " + missing});
        }
        // Every write updates written_, traced or not, so the next Reconcile diffs against the
        // latest state and does not report the same change twice.
        written_[slot] = write.state;
        // Ownership needs an in-run writer, so a process the owning station left behind cannot set
        // the truth.
        const bool own = writer.in_run && route_.stations[static_cast<std::size_t>(writer.station)].slot == write.slot;
        if (own) {
            truth_[slot] = write.state;
        } else if (writer.in_run && !writer.untraced) {
            const std::string owner = place < route_.stations.size()
                                          ? "a stage of " + route_.stations[place].name + "'s"
                                          : "a stage no station of the line records";
            report.foreign.push_back({by, phone_, "recorded " + StageText(write) + ", " + owner});
        }
    }
}

void RouteTruth::Reconcile(std::size_t at, const format::Record& record, LineReport& report, PhoneFate& fate) {
    desk::WriteChange change{phone_, {}};
    // Walks every stage in kStages, not just the route's, so a change to an off-route stage is
    // caught too.
    for (const format::StageEntry& stage : format::kStages) {
        const format::StageState held = format::StateOf(record.data(), stage.slot);
        if (held != written_[static_cast<std::size_t>(stage.slot)]) change.stages.push_back({stage.slot, held});
    }
    // No difference means no history entry and no findings.
    if (change.stages.empty()) return;
    // The writer is station `at`, not in a run, pid 0, untraced; `at` must index a route station,
    // because WriterName looks up its name.
    Apply({static_cast<int>(at), false, 0, true}, change, report, fate);
}

}  // namespace line
