/*
 * Opens the two vendor libraries beside the host and fills the operation table and the desk
 * control table with their exported functions. The eight operations are required: a library that
 * fails to open, or a missing operation, sets `problem`. Desk controls are optional and stay null
 * where the link library lacks them.
 */
#include "vendor_libraries.hpp"

#include "module.hpp"

namespace host {
namespace {

template <class Function>
void Find(void* library, const char* name, Function& out) {
    // A library that did not open yields a null function instead of a lookup on a null handle.
    out = library != nullptr ? reinterpret_cast<Function>(FindFunction(library, name)) : nullptr;
}

template <class Function>
void Need(void* library, const char* name, const std::string& path, Function& out, std::string& problem) {
    Find(library, name, out);
    // A problem already set is kept, so only the first missing name is reported.
    if (out == nullptr && problem.empty()) problem = path + " has no " + name + "; it is not the vendor's library";
}

}  // namespace

VendorLibraries LoadVendorLibraries() {
    VendorLibraries loaded;
    std::string& problem = loaded.problem;
    const std::string sl_path = LibraryPath("sl");
    const std::string dv_path = LibraryPath("dv");
    void* sl = OpenLibrary(sl_path, problem);
    // dv is opened only after sl opened, so `problem` holds the reason of whichever library failed
    // first.
    void* dv = sl != nullptr ? OpenLibrary(dv_path, problem) : nullptr;
    if (sl == nullptr || dv == nullptr) {
        // The loader's reason is wrapped with the folder where both libraries belong, and the
        // tables are returned as they stand.
        problem = "loading the vendor's libraries beside the host: " + problem + "; the vendor's 32-bit sl.dll and " +
                  "dv.dll belong in " + OwnFolder() + ", the host's own folder";
        return loaded;
    }
    VendorOperations& op = loaded.operations;
    // Every lookup runs even after a miss, so later operations are still filled in where present.
    Need(sl, "_SL1_12TLSAllocate", sl_path, op.tls_allocate, problem);
    Need(sl, "_SL3_02InitSL", sl_path, op.init_sl, problem);
    Need(sl, "_SL3_04CloseSL", sl_path, op.close_sl, problem);
    Need(sl, "_SL1_13TLSFree", sl_path, op.tls_free, problem);
    Need(dv, "_dv0_25InitTatVar", dv_path, op.init_tat_var, problem);
    Need(dv, "_dv10_00BackgroundLoop", dv_path, op.background_loop, problem);
    Need(dv, "_dva26_00ReadVirginParameterFromDataFlash", dv_path, op.read_record, problem);
    Need(dv, "_dva26_01WriteVirginParameterToDataFlash", dv_path, op.write_record, problem);

    DeskControls& desk = loaded.desk;
    // Desk controls are looked up in the link library only, and an absent one records no problem.
    Find(sl, "sim_reset", desk.reset);
    Find(sl, "sim_link_use_desk", desk.use_desk);
    Find(sl, "sim_link_is_open", desk.link_is_open);
    Find(sl, "sim_link_current_port", desk.current_port);
    Find(sl, "sim_link_tls_allocated", desk.tls_allocated);
    Find(sl, "sim_fail", desk.fail);
    Find(sl, "sim_clear_faults", desk.clear_faults);
    Find(sl, "sim_call_count", desk.call_count);
    Find(sl, "sim_call", desk.call);
    Find(sl, "sim_call_bytes", desk.call_bytes);
    Find(sl, "sim_clear_calls", desk.clear_calls);
    Find(sl, "sim_op_count", desk.op_count);
    Find(sl, "sim_set_logging", desk.set_logging);
    Find(sl, "sim_set_record", desk.set_record);
    Find(sl, "sim_get_record", desk.get_record);
    Find(sl, "sim_desk_put_record", desk.put_record);
    Find(sl, "sim_script_read", desk.script_read);
    Find(sl, "sim_station_ended", desk.station_ended);
    return loaded;
}

}  // namespace host
