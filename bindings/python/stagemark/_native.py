"""The raw layer: the library loaded, and its 46 functions declared as they are exported.

Every function is cdecl, so the library is loaded with CDLL (never WinDLL).
"""
import ctypes
import ctypes.util
import os
import pathlib
import stat
import sys
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from ._errors import StagemarkError

STAGE_NAMES = ("BSN", "BT", "CT", "LAMA", "FT", "IMEI", "RES1", "RES2")
TEST_HANDLE_SIZE = 819
BSN_TEXT_SIZE = 11

WorkingCopy = ctypes.c_ubyte * TEST_HANDLE_SIZE


def library_file_name(platform: str, maxsize: int) -> str:
    """The library this Python loads: on Windows the DLL of its own bitness, stagemark64.dll
    for a 64-bit Python (its vendor calls run in the 32-bit host beside it) and stagemark.dll
    for a 32-bit one; both stand in one folder."""
    if platform != "win32":
        return "libstagemark.so"
    return "stagemark64.dll" if maxsize > 2**32 else "stagemark.dll"


_FILE_NAME = library_file_name(sys.platform, sys.maxsize)


def _load_remedy(error: str) -> str:
    """What to check after a load failed: on Windows the DLL's neighbours, which the system's
    message does not tell from the DLL; on Linux the link and driver libraries only when the
    loader names them, the file itself otherwise."""
    if _FILE_NAME == "stagemark.dll":
        return "keep sl.dll and dv.dll beside stagemark.dll"
    if _FILE_NAME == "stagemark64.dll":
        return "keep stagemark-host.exe, sl.dll and dv.dll beside stagemark64.dll"
    if "libsl.so" in error or "libdv.so" in error:
        return ("the library needs the serial-link and phone-driver libraries, libsl.so and libdv.so, on the "
                "loader's path; the desk's copy of the library finds the desk's stand-ins beside it")
    return f"check that the path names {_FILE_NAME} itself"


def _exports() -> Dict[str, Tuple[List[Any], Any]]:
    """Each export's argument types and result type."""
    exports: Dict[str, Tuple[List[Any], Any]] = {
        "InitTat": ([ctypes.c_ubyte], ctypes.c_int),
        "DetectMobile": ([ctypes.c_int], ctypes.c_int),
        "ExitTat": ([ctypes.c_ubyte], ctypes.c_int),
        # The working copy's address: a pointer, never cut to an int.
        "OpenTestHandle": ([], ctypes.POINTER(WorkingCopy)),
        "CloseTestHandle": ([], None),
        "GetBsnStr": ([ctypes.c_char_p], ctypes.c_int),
    }
    for stage in STAGE_NAMES:
        for name in (f"{stage}_Pass", f"{stage}_Fail", f"{stage}_Status", f"R_{stage}_Pass", f"R_{stage}_Fail"):
            exports[name] = ([], ctypes.c_int)
    return exports


def pointing(failed: Optional[str] = None) -> str:
    """How to point the binding at the library, with a path of this platform's kind: the
    two settings every load failure names. Beside a Linux install's library, the desk's
    copy of it (which finds the desk's stand-ins in its own folder) is the example."""
    if sys.platform == "win32":
        example = rf"C:\station\{_FILE_NAME}"
    else:
        example = "/opt/stagemark/lib/stagemark/desk/libstagemark.so"
        if failed and os.path.dirname(failed):
            desk_copy = pathlib.Path(os.path.abspath(failed)).parent / "stagemark" / "desk" / "libstagemark.so"
            if desk_copy.exists():
                example = str(desk_copy)
    return (f"point the binding at {_FILE_NAME}: stagemark.Link(1, library={example!r}), or set "
            f"STAGEMARK_LIBRARY={example}")


def declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    """Gives each export its argument and result types; a wrong one fails on the line. A
    library without them is not stagemark's: refused before any call reaches it."""
    exports = _exports()
    missing = [name for name in exports if not hasattr(lib, name)]
    if missing:
        given = repr(lib._name) if lib._name else "of the program itself, ctypes.CDLL(None),"
        raise StagemarkError("load", f"the library {given} is not stagemark's: it lacks {len(missing)} of its "
                                     f"{len(exports)} exports, {', '.join(missing[:3])} among them; "
                                     f"{pointing()}")
    for name, (argtypes, restype) in exports.items():
        function = getattr(lib, name)
        function.argtypes, function.restype = argtypes, restype
    return lib


def desk_function(lib: ctypes.CDLL, name: str, restype: Any,
                  argtypes: Sequence[Any]) -> Optional[Callable[..., Any]]:
    """A function of the desk's stand-in link library (sl), which knows who holds a port and
    why an open failed; None with the vendor's, which has no such function."""
    try:
        if sys.platform == "win32":
            kernel32 = ctypes.WinDLL("kernel32")
            kernel32.GetModuleHandleW.argtypes, kernel32.GetModuleHandleW.restype = [ctypes.c_wchar_p], ctypes.c_void_p
            module = kernel32.GetModuleHandleW("sl.dll")  # loaded with stagemark.dll; never loaded here
            if not module:
                return None
            source = ctypes.CDLL("sl.dll", handle=module)
        else:
            source = lib  # a lookup on the library's handle searches the libraries it loaded too
        function = source[name]
    except (AttributeError, OSError):
        return None
    function.restype, function.argtypes = restype, list(argtypes)
    return function


def candidates(explicit: Optional[str]) -> Sequence[str]:
    """Where the library is looked for: the path given, STAGEMARK_LIBRARY, beside the
    package, then the system's search."""
    found = [explicit, os.environ.get("STAGEMARK_LIBRARY") or None, str(pathlib.Path(__file__).parent / _FILE_NAME)]
    return [c for c in found if c] + [ctypes.util.find_library("stagemark") or _FILE_NAME]


def _a_file_with_bytes(path: str) -> bool:
    try:
        found = os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(found.st_mode) and found.st_size > 0


def _open(path: str) -> ctypes.CDLL:
    folder = os.path.dirname(os.path.abspath(path)) if os.path.dirname(path) else ""
    if sys.platform == "win32" and folder:
        # sl.dll and dv.dll (or, for stagemark64.dll, its host) are found from its own folder.
        os.add_dll_directory(folder)
    return ctypes.CDLL(os.path.abspath(path) if folder else path)


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library and declares its functions, from the first place in `candidates`:
    a path given or set must load; beside the package counts only where the file is."""
    for place in candidates(path):
        named = place in (path, os.environ.get("STAGEMARK_LIBRARY")) or not os.path.dirname(place)
        if not named and not os.path.exists(place):
            continue
        # A library is a file with bytes in it: an empty file, or a FIFO, which would hold the
        # load until someone writes to it, is refused before the loader sees it.
        if os.path.exists(place) and not _a_file_with_bytes(place):
            raise StagemarkError("load", f"loading {place} failed: it is empty or not a regular file; "
                                         f"{pointing(place)}")
        try:
            return declare(_open(place))
        except OSError as error:
            raise StagemarkError("load", f"loading {place} failed: {error}; {_load_remedy(str(error))}; "
                                         f"{pointing(place)}") from error
    raise StagemarkError("load", f"{_FILE_NAME} was not found beside the package or on the system's search "
                                 f"path; {pointing()}")
