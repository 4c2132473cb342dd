"""stagemark for station programs in Python.

    import stagemark

    with stagemark.Link(1, detect=0) as link:          # InitTat, DetectMobile ... ExitTat
        with link.open_handle() as phone:              # OpenTestHandle ... CloseTestHandle
            if not phone.passed("BSN", "BT"):          # the route check
                raise SystemExit(f"phone {phone.bsn} refused")
            phone.record("FT", passed=True)            # written to the phone at once

Every failure raises StagemarkError, which names the step that failed. A record whose
BSN is not ten decimal digits (never written, or damaged) is refused when the handle opens.
The library holds one link per process, and one test handle: a second Link, or a second
handle, is refused while one is open. Wrong arguments are refused before the link opens.

Which library is loaded: the first of
  1. `library=` given to Link: the library's path, or a ctypes.CDLL the station loaded:
         stagemark.Link(1, library="/opt/stagemark/lib/stagemark/desk/libstagemark.so")
         stagemark.Link(1, library=r"C:\station\stagemark.dll")
  2. the path in the environment variable STAGEMARK_LIBRARY:
         STAGEMARK_LIBRARY=/opt/stagemark/lib/stagemark/desk/libstagemark.so python3 station.py
  3. the library in the package's own folder;
  4. the system's search for libstagemark.so (Linux) or the DLL (Windows).
On Windows a 64-bit Python loads stagemark64.dll (its vendor calls run in stagemark-host.exe
beside it) and a 32-bit one stagemark.dll, with sl.dll and dv.dll in the DLL's folder. On
Linux the library needs the serial-link and phone-driver libraries on the loader's path; in
an installed prefix P, P/lib/stagemark/desk/libstagemark.so is the desk's copy, which finds
the desk's stand-ins beside it. A library that cannot be loaded raises StagemarkError with
step "load", naming both settings.
"""
from ._native import STAGE_NAMES, TEST_HANDLE_SIZE, load
from ._station import Link, Stage, StagemarkError, Status, TestHandle

__all__ = ["Link", "Stage", "StagemarkError", "Status", "TestHandle", "load", "STAGE_NAMES", "TEST_HANDLE_SIZE"]
