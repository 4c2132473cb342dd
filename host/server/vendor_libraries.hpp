// The vendor's two libraries as the host loads them from its own folder: the eight
// operations, and the desk's controls where the stand-ins stand in their place.
#pragma once

#include <string>

#include "phone_driver.h"
#include "serial_link.h"
#include "stagemark_desk.h"
#include "stagemark_sim.h"

namespace host {

struct VendorOperations {
    decltype(&_SL1_12TLSAllocate) tls_allocate = nullptr;
    decltype(&_SL3_02InitSL) init_sl = nullptr;
    decltype(&_dv0_25InitTatVar) init_tat_var = nullptr;
    decltype(&_dv10_00BackgroundLoop) background_loop = nullptr;
    decltype(&_dva26_00ReadVirginParameterFromDataFlash) read_record = nullptr;
    decltype(&_dva26_01WriteVirginParameterToDataFlash) write_record = nullptr;
    decltype(&_SL3_04CloseSL) close_sl = nullptr;
    decltype(&_SL1_13TLSFree) tls_free = nullptr;
};

// Null where the link library has no such control: the vendor's own has none.
struct DeskControls {
    decltype(&sim_reset) reset = nullptr;
    decltype(&sim_link_use_desk) use_desk = nullptr;
    decltype(&sim_link_is_open) link_is_open = nullptr;
    decltype(&sim_link_current_port) current_port = nullptr;
    decltype(&sim_link_tls_allocated) tls_allocated = nullptr;
    decltype(&sim_fail) fail = nullptr;
    decltype(&sim_clear_faults) clear_faults = nullptr;
    decltype(&sim_call_count) call_count = nullptr;
    decltype(&sim_call) call = nullptr;
    decltype(&sim_call_bytes) call_bytes = nullptr;
    decltype(&sim_clear_calls) clear_calls = nullptr;
    decltype(&sim_op_count) op_count = nullptr;
    decltype(&sim_set_logging) set_logging = nullptr;
    decltype(&sim_set_record) set_record = nullptr;
    decltype(&sim_get_record) get_record = nullptr;
    decltype(&sim_desk_put_record) put_record = nullptr;
    decltype(&sim_script_read) script_read = nullptr;
    decltype(&sim_station_ended) station_ended = nullptr;
};

struct VendorLibraries {
    VendorOperations operations;
    DeskControls desk;
    // Empty when all eight operations were found; else what is missing, and where.
    std::string problem;
};

VendorLibraries LoadVendorLibraries();

}  // namespace host
