// stagemark-host: the 32-bit program that makes the vendor's calls for a 64-bit station.
// The station's library starts it from its own folder, one host per station process, and
// hands it a private control channel; each station thread gets a lane and a host thread.
//   stagemark-host --check                 says what it would load, or why it cannot
//   stagemark-host --serve CHANNEL PID     serves the station process PID (the library's use)
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../wire.hpp"
#include "control.hpp"
#include "lane_server.hpp"
#include "module.hpp"
#include "vendor_libraries.hpp"

namespace {

constexpr int kUsage = 64;

int Check() {
    for (const char* name : {"sl", "dv"}) {
        const std::string path = host::LibraryPath(name);
        std::printf("%s: %s\n", path.c_str(), host::DescribeLibraryFile(path).c_str());
    }
    const host::VendorLibraries vendor = host::LoadVendorLibraries();
    if (!vendor.problem.empty()) {
        std::printf("cannot serve stations: %s\n", vendor.problem.c_str());
        return 1;
    }
    std::printf("ready: the vendor's eight operations are there\n");
    return 0;
}

int Serve(const std::string& channel, const std::string& station) {
    host::Channel control = host::ControlFromArgument(channel);
    if (!control.IsOpen()) {
        std::fprintf(stderr, "stagemark-host: no control channel in '%s': it is started by stagemark64's library, "
                             "not by hand; run --check to see what it would load\n", channel.c_str());
        return kUsage;
    }
    host::SetStationProcess(station);
    const host::VendorLibraries vendor = host::LoadVendorLibraries();
    wire::Hello hello{};
    std::memcpy(hello.version, wire::kVersion, sizeof hello.version);
    hello.ready = vendor.problem.empty() ? 1 : 0;
    if (!control.Send(&hello, sizeof hello) || hello.ready != 1) return 1;

    // Lanes live until the station lets go: each thread then closes what its station
    // thread left open, and the host ends after the last.
    std::list<host::Channel> lanes;
    std::vector<std::thread> threads;
    while (auto lane = host::ReceiveLane(control)) {
        host::Channel& served = lanes.emplace_back(std::move(*lane));
        try {
            threads.emplace_back([&served, &vendor] { host::ServeLane(served, vendor); });
        } catch (const std::system_error&) {
            served = host::Channel();  // no thread for it: its station thread's calls fail
        }
    }
    for (host::Channel& lane : lanes) lane.Interrupt();
    for (std::thread& thread : threads) thread.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--check") return Check();
    if (args.size() == 3 && args[0] == "--serve") return Serve(args[1], args[2]);
    std::fprintf(stderr, "usage: stagemark-host --check\n"
                         "stagemark-host serves a 64-bit station's library, which starts it; --check says what it "
                         "would load\n");
    return kUsage;
} catch (const std::exception& error) {
    std::fprintf(stderr, "stagemark-host: %s; its station's calls fail; start the station again\n", error.what());
    return 1;
}
