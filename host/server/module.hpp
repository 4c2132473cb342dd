// Loading a library from the host's own folder, and finding its functions, on either system.
#pragma once

#include <string>

namespace host {

// The folder the host program was started from, without a separator at the end.
std::string OwnFolder();
// The full path of the library `name` in that folder, as the platform names it
// ("sl" is libsl.so on Linux and sl.dll on Windows).
std::string LibraryPath(const std::string& name);
// Loads the library; null, with `problem` saying why, when it cannot.
void* OpenLibrary(const std::string& path, std::string& problem);
void* FindFunction(void* library, const char* name);
// What --check says of the file beside the loading: its bitness and version, where known.
std::string DescribeLibraryFile(const std::string& path);
// Names the station's process to the desk behind the host, before the desk is loaded.
void SetStationProcess(const std::string& pid);

}  // namespace host
