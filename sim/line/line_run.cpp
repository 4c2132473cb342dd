#include "line_run.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "desk_faults.hpp"
#include "desk_pace.hpp"
#include "desk_trace.hpp"
#include "line_draws.hpp"
#include "line_system.hpp"
#include "phone_commands.hpp"
#include "phone_file.hpp"
#include "port_hold.hpp"
#include "process_ids.hpp"
#include "record_build.hpp"
#include "record_text.hpp"
#include "route_truth.hpp"
#include "stages.hpp"

namespace line {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The stages a record holds, as "BSN passed, BT failed", or "none recorded".
std::string HeldStages(const format::Record& record) {
    std::string held;
    for (const format::StageEntry& stage : format::kStages) {
        const format::StageState state = format::StateOf(record.data(), stage.slot);
        if (state == format::StageState::NotRecorded) continue;
        held += (held.empty() ? "" : ", ") + std::string(stage.name) + " " + format::StateWord(state);
    }
    return held.empty() ? "none recorded" : held;
}

// A phone on the line: its route truth and where it went.
struct LinePhone {
    RouteTruth truth;
    PhoneFate fate;
};

class Line {
  public:
    Line(const desk::Folder& folder, const Route& route, const LineOptions& options)
        : folder_(folder), route_(route), options_(options), draws_(options.seed),
          line_id_("L" + std::to_string(desk::ProcessId()) + "-" +
                   std::to_string(Clock::now().time_since_epoch().count() % 1000000007)) {
        report_.seed = options.seed;
        report_.stations.resize(route.stations.size());
        for (const Station& station : route.stations) ports_.insert(station.port);
    }

    format::Result<LineReport> Run() {
        const Clock::time_point start = Clock::now();
        format::Outcome stopped;
        // Only what is traced from now on is this line's: another line's calls stay its own.
        cursor_ = desk::TraceEnd(folder_);
        std::vector<int> paced_here;
        for (const Station& station : route_.stations) {
            if (!options_.pace || desk::PaceOn(folder_, station.port)) continue;
            if (format::Outcome failed = desk::SetPace(folder_, station.port, true); failed && !stopped) {
                stopped = std::move(failed);
            }
            paced_here.push_back(station.port);
        }
        for (int phone = 0; phone < options_.phones && !stopped; ++phone) stopped = RunPhone();
        SetLineRun("");
        if (!stopped && StopSignal() != 0) stopped = Stopped("after the last phone, which is off the desk");
        // The ports the line paced go back to the desk's speed.
        for (const int port : paced_here) {
            format::Outcome failed = desk::SetPace(folder_, port, false);
            if (!failed) {
                if (StopSignal() != 0) AddNote(*stopped, "COM" + std::to_string(port) + " is back at the desk's speed");
            } else if (!stopped) {
                stopped = std::move(failed);
            } else {
                AddNote(*stopped, "COM" + std::to_string(port) + " is left paced: set it back with 'stagemark-phone "
                                  "pace --port " + std::to_string(port) + " off'");
            }
        }
        if (stopped) return *stopped;
        for (const LinePhone& phone : phones_) report_.each_phone.push_back(phone.fate);
        report_.total_s = Seconds(Clock::now() - start);
        return report_;
    }

  private:
    // One phone along the route: empty when the desk did what the line asked. A line that
    // stops leaves the desk as it found it, or says what it left where.
    format::Outcome RunPhone() {
        format::Outcome problem = CarryPhone();
        if (!problem) return problem;
        if (!phones_.empty() && phones_.back().fate.reason.empty()) phones_.back().fate.reason = "the line stopped";
        // A line told to stop says what it cleaned as well as what it could not.
        const bool stopping = StopSignal() != 0;
        if (faults_on_ >= 0) {
            if (const format::Outcome left = desk::ClearFaults(folder_, faults_on_, line_id_)) {
                AddNote(*problem, "the faults the line planned on COM" + std::to_string(faults_on_) + " are left (" +
                                      left->Text() + "): clear them with 'stagemark-phone fault --port " +
                                      std::to_string(faults_on_) + " --clear'");
            } else if (stopping) {
                AddNote(*problem, "the faults it planned on COM" + std::to_string(faults_on_) + " are cleared");
            }
        }
        if (phone_on_ >= 0) {
            if (!desk::RemovePhone(folder_, phone_on_).Done()) {
                AddNote(*problem, "the line's phone is left on COM" + std::to_string(phone_on_) +
                                      ": take it away with 'stagemark-phone remove --port " + std::to_string(phone_on_) +
                                      "'");
            } else if (stopping) {
                AddNote(*problem, "its phone is taken off COM" + std::to_string(phone_on_));
            }
        }
        return problem;
    }

    format::Outcome CarryPhone() {
        if (StopSignal() != 0) return Stopped("with no phone of the line on the desk");
        const std::string bsn = draws_.Bsn();
        format::Record record{};
        format::NewPhoneRecord(bsn, record);
        const int first = route_.stations.front().port;
        if (format::Outcome problem = Changed("putting phone " + bsn + " on", first,
                                              desk::InsertPhone(folder_, first, record))) {
            return problem;
        }
        phone_on_ = first;
        ++report_.phones;
        phones_.push_back({RouteTruth(route_, bsn), PhoneFate{}});
        phones_.back().fate.phone = bsn;
        for (std::size_t at = 0; at < route_.stations.size(); ++at) {
            const Station& station = route_.stations[at];
            bool passed = false, gone = false;
            if (format::Outcome problem = RunStationOnPhone(at, bsn, passed, gone)) return problem;
            if (gone) return std::nullopt;
            const bool last = at + 1 == route_.stations.size();
            const bool stray = !last && !passed && draws_.Chance(options_.stray_rate);
            if (!last && (passed || stray)) {
                if (stray) {
                    ++report_.stations[at].strays;
                    phones_.back().fate.left_at = -1;  // carried on: it leaves, if at all, further down
                    phones_.back().fate.reason.clear();
                }
                const int next = route_.stations[at + 1].port;
                if (format::Outcome problem = Changed("carrying phone " + bsn + " from COM" +
                                                          std::to_string(station.port) + " to",
                                                      next, desk::MovePhone(folder_, station.port, next))) {
                    return problem;
                }
                phone_on_ = next;
                continue;
            }
            format::Outcome problem =
                Changed("taking phone " + bsn + " off", station.port, desk::RemovePhone(folder_, station.port));
            if (!problem) phone_on_ = -1;
            return problem;
        }
        return std::nullopt;
    }

    // The station's run on the phone, and what the phone's history says after it; `gone` when
    // the station took the phone off the line.
    format::Outcome RunStationOnPhone(std::size_t at, const std::string& bsn, bool& passed, bool& gone) {
        const Station& station = route_.stations[at];
        StationTally& tally = report_.stations[at];
        if (StopSignal() != 0) return Stopped("before station " + station.name + " ran on phone " + bsn);
        if (format::Outcome problem = PlanFaults(station.port)) return problem;
        const std::string run_tag = line_id_ + ":" + std::to_string(runs_.size());
        runs_.push_back(static_cast<int>(at));
        SetLineRun(run_tag);
        const Clock::time_point start = Clock::now();
        const format::Result<StationRun> ran =
            RunStation(station.name, station.program, station.arguments, options_.limit_seconds);
        const double seconds = Seconds(Clock::now() - start);
        if (!ran.Done()) {
            SetLineRun("");
            return StopSignal() != 0 ? Stopped("after station " + station.name + " ran on phone " + bsn) : ran.Why();
        }
        const StationRun& run = ran.Value();
        if (run.stopped || StopSignal() != 0) {
            return Stopped((run.stopped ? "while station " : "after station ") + station.name + " ran on phone " + bsn +
                           (run.stopped ? ": the station and " + std::to_string(run.helpers_ended) +
                                              (run.helpers_ended == 1 ? " process" : " processes") +
                                              " it started are ended"
                                        : ""));
        }
        if (options_.fault_rate > 0) {
            if (format::Outcome failed = desk::ClearFaults(folder_, station.port, line_id_)) {
                SetLineRun("");
                return failed;
            }
            faults_on_ = -1;
        }
        report_.stations_s += seconds;
        ++tally.runs;
        tally.helpers_ended += run.helpers_ended;
        tally.cycle_ms.push_back(seconds * 1000);
        const std::string outcome = OutcomeText(run.timed_out, run.signal, run.crashed_code, run.exit_code);
        if (run.timed_out) {
            ++tally.timeouts;
        } else if (run.signal != 0) {
            ++tally.signals[run.signal];
            report_.crashed.push_back({station.name, bsn, "ended by signal " + std::to_string(run.signal)});
        } else if (run.crashed_code != 0) {
            ++tally.crashes[run.crashed_code];
            report_.crashed.push_back({station.name, bsn, "crashed with exception code " + outcome.substr(6)});
        } else {
            ++tally.exit_codes[run.exit_code];
        }
        if (run.helpers_ended > 0) {
            report_.left_behind.push_back({station.name, bsn, std::to_string(run.helpers_ended) +
                                                                  " process(es) it started outlived its run and were ended"});
        }
        PhoneFate& fate = phones_.back().fate;
        fate.runs.push_back({station.name, outcome, outcome == "exit 0" ? "" : run.stderr_text});
        bool wrote_own = false;
        tally.floor_ms.push_back(ReadTraceOfRun(at, run_tag, wrote_own));
        SetLineRun("");
        const desk::SeenPhone seen = desk::LoadPhone(folder_, station.port);
        if (seen.state != SIM_PHONE_PRESENT) {
            gone = true;
            if (seen.state == SIM_PHONE_NONE) {
                if (const int to = FindPhoneElsewhere(bsn, station.port); to > 0) {
                    const desk::SeenPhone there = desk::LoadPhone(folder_, to);
                    if (there.state == SIM_PHONE_PRESENT) phones_.back().truth.Reconcile(at, there.record, report_, fate);
                    Leave(at, "moved by " + station.name + " to COM" + std::to_string(to), there);
                    return TakeOff(report_.moved, station, bsn, to,
                                   "it moved the phone to COM" + std::to_string(to) + "; taken off there");
                }
            }
            Leave(at, "destroyed by " + station.name, seen);
            return TakeOff(report_.destroyed, station, bsn, station.port,
                           seen.state == SIM_PHONE_NONE ? "its phone file was deleted"
                                                        : "its phone file was damaged or cannot be read");
        }
        // Another phone on the port than the one the line put there: the record judged would
        // not be this phone's.
        if (const std::string found = format::BsnText(seen.record.data()); found != bsn) {
            gone = true;
            Leave(at, "swapped by " + station.name + " for phone '" + found + "'", desk::SeenPhone{});
            return TakeOff(report_.swapped, station, bsn, station.port,
                           "COM" + std::to_string(station.port) + " holds phone '" + found + "' after it");
        }
        phones_.back().truth.Reconcile(at, seen.record, report_, fate);
        Judge(at, bsn, seen.record, run, wrote_own, passed);
        return std::nullopt;
    }

    // Reads what was traced since the last run: this run's checks and link floor, and every
    // record write on the line's phones, whoever made it. Returns the run's floor in ms.
    double ReadTraceOfRun(std::size_t at, const std::string& run_tag, bool& wrote_own) {
        desk::FindLinkLeftOpen(folder_, route_.stations[at].port);
        const desk::TraceSince since = desk::ReadTraceSince(folder_, cursor_);
        report_.trace_lost = report_.trace_lost || since.lost;
        // A line that cannot be read may be a write on a phone of the line: never passed over in silence.
        report_.trace_damaged += since.damaged;
        // A link that a planned fault kept from closing is the fault's doing, not the
        // station's: its station called ExitTat, and no check of it is counted.
        const bool close_failed = std::any_of(since.lines.begin(), since.lines.end(), [&](const desk::TraceLine& line) {
            return line.run == run_tag && line.op == "close" && line.result != 0;
        });
        unsigned bytes = 0;
        for (const desk::TraceLine& line : since.lines) {
            const bool this_run = line.run == run_tag;
            const bool this_line = desk::LineOfRun(line.run) == line_id_;
            if (!this_line && ports_.count(line.port) == 0) continue;  // another line's, or another port's
            Writer writer{-1, this_run, line.pid};
            if (this_line) writer.station = StationOfRun(line.run);
            if (line.op == "check" && (this_line || line.port >= 0)) {
                const bool left_open = line.detail.starts_with(desk::kLeftOpenCheck);
                if (!(this_run && left_open && close_failed)) report_.checks.push_back({CheckedBy(writer), phones_.back().fate.phone, line.detail});
            }
            if (this_run && (line.op == "read" || line.op == "write")) bytes += line.bytes;
            if (line.op != "write" || line.result != 0) continue;
            const std::optional<desk::WriteChange> change = desk::ParseWriteChange(line.detail);
            if (!change) continue;
            LinePhone* phone = PhoneNamed(change->phone);
            if (phone == nullptr) continue;  // no phone of this line
            // The run's phone sits on the station's port: a write elsewhere with its BSN is on
            // another phone (one the station made with the same BSN), never this one's truth.
            if (this_run && phone == &phones_.back() && line.port != route_.stations[at].port) {
                report_.foreign.push_back({route_.stations[at].name, change->phone,
                                           "wrote a phone with its BSN on COM" + std::to_string(line.port) +
                                               ", not the line's phone: " + line.detail.substr(line.detail.find("; phone ") + 2)});
                continue;
            }
            phone->truth.Apply(writer, *change, report_, phone->fate);
            if (this_run && phone == &phones_.back()) {
                for (const desk::StageWrite& write : change->stages) wrote_own = wrote_own || write.slot == route_.stations[at].slot;
            }
        }
        return desk::LinkMilliseconds(bytes);
    }

    std::string CheckedBy(const Writer& writer) const {
        if (writer.station < 0) return "process " + std::to_string(writer.pid);
        const std::string& name = route_.stations[static_cast<std::size_t>(writer.station)].name;
        return writer.in_run ? name : name + " (a process it left behind)";
    }

    // The station of one of this line's runs, or -1 for a tag that names no run of it.
    int StationOfRun(const std::string& run) const {
        const long number = desk::RunNumberOf(run);
        return number >= 0 && static_cast<std::size_t>(number) < runs_.size() ? runs_[static_cast<std::size_t>(number)]
                                                                               : -1;
    }

    // The line's latest phone with the BSN, or null.
    LinePhone* PhoneNamed(const std::string& bsn) {
        for (auto phone = phones_.rbegin(); phone != phones_.rend(); ++phone) {
            if (phone->fate.phone == bsn) return &*phone;
        }
        return nullptr;
    }

    // Another port that holds the phone with the BSN, or 0.
    int FindPhoneElsewhere(const std::string& bsn, int port) const {
        for (int other = 1; other <= 255; ++other) {
            if (other == port) continue;
            const desk::SeenPhone seen = desk::LoadPhone(folder_, other);
            if (seen.state == SIM_PHONE_PRESENT && format::BsnText(seen.record.data()) == bsn) return other;
        }
        return 0;
    }

    void Leave(std::size_t at, const std::string& reason, const desk::SeenPhone& seen) {
        PhoneFate& fate = phones_.back().fate;
        fate.left_at = static_cast<int>(at);
        fate.reason = reason;
        fate.stages = seen.state == SIM_PHONE_PRESENT ? HeldStages(seen.record) : "unknown: its record is gone";
    }

    // A station that deleted, damaged, swapped or moved its phone: its finding, and what is on
    // the port off the desk, so the line goes on with the next phone.
    format::Outcome TakeOff(std::vector<Finding>& findings, const Station& station, const std::string& bsn, int port,
                            const std::string& detail) {
        findings.push_back({station.name, bsn, detail});
        const desk::CommandOutcome removed = desk::RemovePhone(folder_, port);
        if (!removed.Done()) return removed.Why();
        if (port == phone_on_ || removed.Value() == desk::CommandResult::Done) phone_on_ = -1;
        return std::nullopt;
    }

    // The phone's truth after the run: its yield, a lost result, where it leaves, a finished phone.
    void Judge(std::size_t at, const std::string& bsn, const format::Record& record, const StationRun& run,
               bool wrote_own, bool& passed) {
        const Station& station = route_.stations[at];
        StationTally& tally = report_.stations[at];
        LinePhone& phone = phones_.back();
        const format::StageState state = phone.truth.Truth(station.slot);
        passed = wrote_own && state == format::StageState::Passed;
        const bool failed = wrote_own && state == format::StageState::Failed;
        const bool ended_itself = !run.timed_out && run.signal == 0 && run.crashed_code == 0;
        if (passed) ++tally.passed;
        if (failed) ++tally.failed;
        if (!wrote_own && ended_itself && run.exit_code == 1) ++tally.refused;
        if (!wrote_own && ended_itself && run.exit_code == 0) {
            report_.lost.push_back({station.name, bsn, "exited 0, and the phone holds no result of " +
                                                           std::string(format::kStages[station.slot].name)});
        }
        const bool last = at + 1 == route_.stations.size();
        if (last && passed) {
            const bool whole = phone.truth.NotPassedBefore(route_.stations.size()).empty();
            if (whole) {
                ++report_.finished_whole;
            } else {
                report_.finished_gap.push_back(bsn);
            }
            phone.fate.finished = true;
            phone.fate.reason = whole ? "finished the route" : "finished the route with a failed or missing stage";
            phone.fate.stages = HeldStages(record);
            return;
        }
        if (passed) return;
        // It leaves here, unless an operator carries it on; a stray's fate is decided later.
        phone.fate.left_at = static_cast<int>(at);
        phone.fate.stages = HeldStages(record);
        if (failed) {
            phone.fate.reason = "failed " + std::string(format::kStages[station.slot].name);
        } else if (!ended_itself) {
            phone.fate.reason = "the station's run ended: " + OutcomeText(run.timed_out, run.signal, run.crashed_code, run.exit_code);
        } else if (run.exit_code == 1) {
            phone.fate.reason = "refused by the route check";
        } else if (run.exit_code == 0) {
            phone.fate.reason = "the station exited 0 without recording its stage";
        } else {
            phone.fate.reason = "a station's failure: exit " + std::to_string(run.exit_code);
        }
    }

    // A once-fault on the port for each op the station may call, each with the fault rate;
    // the desk-wide tls fault only for this line's stations.
    format::Outcome PlanFaults(int port) {
        if (options_.fault_rate == 0) return std::nullopt;
        faults_on_ = port;
        for (int op = 0; op < SIM_OP_COUNT; ++op) {
            if (!draws_.Chance(options_.fault_rate)) continue;
            if (format::Outcome failed = desk::PlanFault(folder_, port, {static_cast<SimOp>(op), false, line_id_})) {
                return failed;
            }
        }
        return std::nullopt;
    }

    // The start of what a line told to stop says; the clean-up adds what it took off the desk.
    static format::Failure Stopped(const std::string& when) {
        return {"running the line", SignalName(StopSignal()) + " came " + when, ""};
    }

    // What the line did or left on the desk as it stopped, after what stopped it.
    static void AddNote(format::Failure& failure, const std::string& note) {
        failure.remedy += (failure.remedy.empty() ? "" : "; ") + note;
    }

    // Empty when the desk command was done; else what failed and why.
    static format::Outcome Changed(const std::string& what, int port, const desk::CommandOutcome& outcome) {
        if (!outcome.Done()) return outcome.Why();
        const std::string step = what + " COM" + std::to_string(port);
        switch (outcome.Value()) {
            case desk::CommandResult::Done: break;
            case desk::CommandResult::NoPhone: return format::Failure{step, "no phone there", "run the line again"};
            case desk::CommandResult::PhoneThere:
                return format::Failure{step, "a phone file is already there",
                                       "take it away with 'stagemark-phone remove --port " + std::to_string(port) +
                                           "' and run the line again"};
        }
        return std::nullopt;
    }

    const desk::Folder& folder_;
    const Route& route_;
    const LineOptions& options_;
    Draws draws_;
    const std::string line_id_;  // names this line's station runs in the trace and its tls faults
    std::set<int> ports_;
    desk::TraceCursor cursor_;
    std::vector<int> runs_;  // the station of each run, by run number
    std::vector<LinePhone> phones_;
    LineReport report_;
    int phone_on_ = -1;   // the port of the line's phone on the desk, or -1
    int faults_on_ = -1;  // the port the line planned faults on and has not cleared, or -1
};

}  // namespace

format::Result<LineReport> RunLine(const desk::Folder& folder, const Route& route, const LineOptions& options) {
    return Line(folder, route, options).Run();
}

}  // namespace line
