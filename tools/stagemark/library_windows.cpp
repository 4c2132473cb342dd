/*
 * Windows support for loading stagemark.dll from the executable's folder. When the load fails, the
 * code names the first of the three DLLs that is absent, or else gives the system's own error
 * text. Library exports come from stagemark.dll. Driver exports come from dv.dll, then sl.dll, but
 * only if those are already loaded. The library's identity is its module path as UTF-8, with a
 * version read from the version resource.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "library.hpp"
#include "system_text.hpp"

namespace tool {
namespace {

// A null module names the running executable; the folder is everything before the last backslash
// or slash, or "." when there is neither.
std::wstring ProgramFolder() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    std::wstring program(path, length);
    const std::size_t slash = program.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : program.substr(0, slash);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The first conversion call measures the UTF-8 size and the second fills the buffer; a measured
// size of zero gives an empty string.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                            nullptr);
    }
    return utf8;
}

}  // namespace

format::Result<void*> OpenLibrary() {
    // A missing DLL is reported here, in one line, never by a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const std::wstring folder = ProgramFolder();
    // The altered search path makes Windows look for sl.dll and dv.dll beside stagemark.dll.
    HMODULE library = LoadLibraryExW((folder + L"\\stagemark.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library != nullptr) return reinterpret_cast<void*>(library);
    // The error is read before the Exists checks, whose own system calls could replace the last
    // error.
    const DWORD error = GetLastError();
    // The files are checked in order, and the first absent one is named: with stagemark.dll
    // present and sl.dll absent, the cause is sl.dll. When all three exist, the system's text for
    // the error is used instead.
    const char* missing = !Exists(folder + L"\\stagemark.dll") ? "stagemark.dll"
                          : !Exists(folder + L"\\sl.dll")      ? "sl.dll (the serial-link library)"
                          : !Exists(folder + L"\\dv.dll")      ? "dv.dll (the phone-driver library)"
                                                               : nullptr;
    if (missing != nullptr) {
        return format::Failure{"loading stagemark.dll", std::string(missing) + " is missing",
                               "put stagemark.dll, sl.dll and dv.dll in the folder of stagemark.exe"};
    }
    return format::Failure{"loading stagemark.dll", format::SystemText(error),
                           "check that stagemark.dll, sl.dll and dv.dll beside stagemark.exe are 32-bit and complete"};
}

void* FindExport(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The library handle is not used. GetModuleHandleW only finds modules already loaded, so dv.dll is
// tried first, then sl.dll, and nothing new is loaded.
void* FindDriverExport(void*, const char* name) {
    for (const wchar_t* module : {L"dv.dll", L"sl.dll"}) {
        if (HMODULE loaded = GetModuleHandleW(module)) {
            if (FARPROC found = GetProcAddress(loaded, name)) return reinterpret_cast<void*>(found);
        }
    }
    return nullptr;
}


// The version Windows shows in the DLL's properties: its version resource.
LibraryIdentity IdentifyLibrary(void* library) {
    LibraryIdentity identity;
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path.data(), static_cast<DWORD>(path.size()));
    identity.path = Utf8(std::wstring(path.data(), length));
    DWORD ignored = 0;
    // A zero length means no module name was got, so the size is left at zero and the version is
    // reported as unknown.
    const DWORD size = length == 0 ? 0 : GetFileVersionInfoSizeW(path.data(), &ignored);
    std::vector<unsigned char> info(size);
    void* fixed = nullptr;
    UINT fixed_size = 0;
    // Any failing step leads to "unknown": no resource, a failed read, no root block, or a block
    // shorter than VS_FIXEDFILEINFO. So does a block lacking its 0xFEEF04BD signature.
    if (size == 0 || !GetFileVersionInfoW(path.data(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", &fixed, &fixed_size) || fixed == nullptr ||
        fixed_size < sizeof(VS_FIXEDFILEINFO) || static_cast<VS_FIXEDFILEINFO*>(fixed)->dwSignature != 0xFEEF04BD) {
        identity.unknown = "the DLL carries no version resource";
        return identity;
    }
    const auto* version = static_cast<VS_FIXEDFILEINFO*>(fixed);
    char text[32];
    // Major, minor and patch come from the high and low words of the MS half and the high word of
    // the LS half: MS 0x00010002 with LS 0x00030000 gives 1.2.3.
    std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>(HIWORD(version->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(version->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(version->dwFileVersionLS)));
    identity.version = text;
    // The fourth part is added only when it is nonzero, so LS 0x00030004 gives 1.2.3.4.
    if (const unsigned build = LOWORD(version->dwFileVersionLS); build != 0) {
        std::snprintf(text, sizeof text, ".%u", build);
        identity.version += text;
    }
    return identity;
}

}  // namespace tool
