// Points the desk at a folder of a test's own, as a station's environment names it.
#pragma once

#include <cstdlib>
#include <filesystem>

inline void PointDeskAt(const std::filesystem::path& folder) {
#ifdef _WIN32
    _wputenv_s(L"STAGEMARK_SIM_DIR", folder.c_str());
#else
    setenv("STAGEMARK_SIM_DIR", folder.c_str(), 1);
#endif
}
