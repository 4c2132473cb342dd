/*
 * Finds the host's folder, opens DLLs and looks up their exports, reads a DLL's PE machine field
 * and version resource, and passes the station's pid on in an environment variable. Paths travel
 * as UTF-8 and become wide strings only at the Windows calls.
 */
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "module.hpp"

namespace host {
namespace {

std::wstring Wide(const std::string& text) {
    // UTF-8 never takes fewer bytes than the UTF-16 units it becomes, so text.size() plus one for
    // the zero always holds the result.
    std::wstring wide(static_cast<std::size_t>(text.size()) + 1, L'\0');
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    // The returned count includes the zero, which is dropped. A failed conversion gives an empty
    // string.
    wide.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    // This first call, with no buffer, only measures the result, zero included.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The buffer keeps at least one byte even when the measuring failed.
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    return text;
}

std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // `text`, and LocalFree releases it.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said = text != nullptr ? text : L"";
    LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L'.')) said.pop_back();
    // No insert arguments are supplied, so a %1 in the message becomes a plain noun.
    if (const auto insert = said.find(L"%1"); insert != std::wstring::npos) said.replace(insert, 2, L"the file");
    // The code number follows the text, as in "... (error 126)".
    return Utf8(said) + " (error " + std::to_string(error) + ")";
}

// The version in the file's version resource, as a.b.c.d; empty when it has none.
std::string FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    // A size of zero means there is no version resource or no readable file, and either gives an
    // empty version.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::string info(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query for "\\" returns the root block, the fixed file info that holds the numeric
    // version.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        return {};
    }
    // Each 32-bit half holds two 16-bit parts, high part first. For example, MS 0x00020001 and LS
    // 0x00030004 give 2.1.3.4.
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace

std::string OwnFolder() {
    // 32768 wide characters cover the longest path Windows accepts.
    std::wstring path(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    // Either separator is accepted. With none, the folder is the current one.
    const auto slash = path.find_last_of(L"\\/");
    return Utf8(slash == std::wstring::npos ? L"." : path.substr(0, slash));
}

std::string LibraryPath(const std::string& name) { return OwnFolder() + "\\" + name + ".dll"; }

void* OpenLibrary(const std::string& path, std::string& problem) {
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the search for the DLL's own dependencies start in the
    // DLL's folder.
    HMODULE library = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        problem = path + ": " + SystemText(GetLastError());
    }
    return reinterpret_cast<void*>(library);
}

void* FindFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string DescribeLibraryFile(const std::string& path) {
    // The PE header's machine field: 0x14C for 32-bit x86, 0x8664 for x86-64.
    std::ifstream file(Wide(path).c_str(), std::ios::binary);
    unsigned char dos[64] = {};
    if (!file.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
        // When the 64 bytes could not be read, the stream has failed and the answer is "missing".
        // A readable file without MZ is "not a DLL".
        return file ? "not a DLL" : "missing";
    }
    // Bytes 60 to 63 of the DOS header hold the PE header's offset, little-endian.
    const std::uint32_t header = dos[60] | dos[61] << 8 | dos[62] << 16 | static_cast<std::uint32_t>(dos[63]) << 24;
    unsigned char pe[6] = {};
    if (!file.seekg(header) || !file.read(reinterpret_cast<char*>(pe), sizeof pe)) return "not a DLL";
    // The machine field follows the four-byte PE signature, as bytes 4 and 5, little-endian.
    const unsigned machine = pe[4] | pe[5] << 8;
    const std::string bits = machine == 0x14C ? "32-bit" : machine == 0x8664 ? "64-bit" : "of another machine";
    const std::string version = FileVersion(Wide(path));
    return bits + ", version " + (version.empty() ? "not stated" : version);
}

void SetStationProcess(const std::string& pid) { _putenv_s("STAGEMARK_DESK_STATION", pid.c_str()); }

}  // namespace host
