/*
 * Finds the host's folder through /proc/self/exe, opens libraries with dlopen and looks up symbols
 * with dlsym, reads an ELF header's class byte, and passes the station's pid on in an environment
 * variable.
 */
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "module.hpp"

namespace host {

std::string OwnFolder() {
    // readlink writes no terminating zero, so the buffer is cut to the length it returns. A
    // failure falls back to the current folder.
    std::string path(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
    if (size <= 0) return ".";
    path.resize(static_cast<std::size_t>(size));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string LibraryPath(const std::string& name) { return OwnFolder() + "/lib" + name + ".so"; }

void* OpenLibrary(const std::string& path, std::string& problem) {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
    // rather than at a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? why : path + ": cannot be loaded";
    }
    return library;
}

void* FindFunction(void* library, const char* name) { return dlsym(library, name); }

std::string DescribeLibraryFile(const std::string& path) {
    // The ELF class byte: 1 for 32-bit, 2 for 64-bit.
    std::ifstream file(path, std::ios::binary);
    char ident[5] = {};
    if (!file.read(ident, sizeof ident) || std::string(ident, 4) != "\x7f" "ELF") return "not a library";
    // Any class byte other than 2 is reported as 32-bit.
    return ident[4] == 2 ? "64-bit" : "32-bit";
}

void SetStationProcess(const std::string& pid) { setenv("STAGEMARK_DESK_STATION", pid.c_str(), 1); }

}  // namespace host
