/*
 * Opens the library and resolves each fixed entry point, then three exports per stage, named after
 * the stage table's names with _Pass, _Fail and _Status appended. Resolution goes on after a
 * missing export, so every pointer ends up set or null, but only the first missing one is
 * reported. The desk driver's exports are looked up last and are optional: a missing one never
 * makes a failure.
 */
#include "library.hpp"

#include "stages.hpp"

namespace tool {
namespace {

// The first export missing is the one said.
template <class Function>
void Resolve(void* library, const char* name, Function& out, format::Outcome& failure) {
    // Every call assigns out, so a missing export leaves the pointer null, never a stale value.
    out = reinterpret_cast<Function>(FindExport(library, name));
    // Once a failure is held, later misses are not reported, so the message names the first export
    // that is missing.
    if (out == nullptr && !failure) {
        failure = format::Failure{"loading the library", "it has no export " + std::string(name) +
                                                             ": it is not stagemark's, or from another version",
                                  "put the stagemark library that came with this program beside it"};
    }
}

}  // namespace

format::Outcome LoadExports(Exports& out) {
    const format::Result<void*> opened = OpenLibrary();
    // A library that cannot be opened returns before any pointer in out is written.
    if (!opened.Done()) return opened.Why();
    void* library = opened.Value();
    format::Outcome problem;
    Resolve(library, "InitTat", out.InitTat, problem);
    Resolve(library, "DetectMobile", out.DetectMobile, problem);
    Resolve(library, "ExitTat", out.ExitTat, problem);
    Resolve(library, "OpenTestHandle", out.OpenTestHandle, problem);
    Resolve(library, "CloseTestHandle", out.CloseTestHandle, problem);
    Resolve(library, "GetBsnStr", out.GetBsnStr, problem);
    // Each entry is stored at stage.slot, not at its place in the loop, so stages[] follows the
    // slot numbering.
    for (const format::StageEntry& stage : format::kStages) {
        StageExports& calls = out.stages[stage.slot];
        const std::string name = stage.name;
        Resolve(library, (name + "_Pass").c_str(), calls.pass, problem);
        Resolve(library, (name + "_Fail").c_str(), calls.fail, problem);
        Resolve(library, (name + "_Status").c_str(), calls.status, problem);
    }
    // These go through FindDriverExport and never touch problem: with a driver that lacks them
    // they stay null, and callers test them before any call.
    out.desk_phone_state = reinterpret_cast<decltype(out.desk_phone_state)>(FindDriverExport(library, "sim_phone_state"));
    out.desk_problem = reinterpret_cast<decltype(out.desk_problem)>(FindDriverExport(library, "sim_desk_problem"));
    out.desk_port_holder =
        reinterpret_cast<decltype(out.desk_port_holder)>(FindDriverExport(library, "sim_port_holder"));
    out.desk_port_problem =
        reinterpret_cast<decltype(out.desk_port_problem)>(FindDriverExport(library, "sim_port_problem"));
    out.desk_phone_record =
        reinterpret_cast<decltype(out.desk_phone_record)>(FindDriverExport(library, "sim_phone_record"));
    // Empty when every required export was found.
    return problem;
}

}  // namespace tool
