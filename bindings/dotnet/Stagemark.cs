// stagemark for station programs in C#: add this one file to the station's project.
//
//   Stagemark.Loader.Load(Path.Combine(folder, Stagemark.Loader.FileName));  // once, before any call
//   using (var link = new Stagemark.Link(1, detect: 0))
//   using (var phone = link.OpenHandle())
//   {
//       if (!phone.Passed(Stagemark.Stage.BSN, Stagemark.Stage.BT)) return 1;   // the route check
//       phone.Record(Stagemark.Stage.FT, true);                                  // written at once
//   }
//
// Loader.FileName is the library of the process's own bitness: stagemark.dll in a 32-bit
// process, stagemark64.dll in a 64-bit one (AnyCPU works), libstagemark.so on Linux. Without
// Load, the first call loads it from the program's own folder (on Linux, through the loader's
// search when it is not there); after a Load that failed, every call fails with its reason.
// Every failure throws StagemarkException, which names the step; the link and the handle
// close on every path. The library holds one link per process, and one test handle: a
// second Link, or a second handle, is refused while one is open.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Stagemark
{
    /// <summary>The 46 exports, each called at the address that Loader found in the library it
    /// loaded: never looked up by name by the runtime, so every call reaches exactly that file,
    /// on Windows, Mono and .NET alike. The first call loads the default library when
    /// Loader.Load was not called.</summary>
    public static class Native
    {
        /// <summary>Opens the serial link on COM&lt;port&gt;; 1 when open.</summary>
        public static int InitTat(byte port) { return Loader.Bound.InitTat(port); }

        /// <summary>Runs the driver's detection loop, handing it the value; 1 on success.</summary>
        public static int DetectMobile(int value) { return Loader.Bound.DetectMobile(value); }

        /// <summary>Closes the link on the same port InitTat opened; 1 when closed.</summary>
        public static int ExitTat(byte port) { return Loader.Bound.ExitTat(port); }

        /// <summary>Reads the phone's record into the 819-byte working copy; its address, or zero.</summary>
        public static IntPtr OpenTestHandle() { return Loader.Bound.OpenTestHandle(); }

        /// <summary>Drops the working copy without writing.</summary>
        public static void CloseTestHandle() { Loader.Bound.CloseTestHandle(); }

        /// <summary>Writes the BSN as ten digits and a zero byte: give a buffer of capacity 11.</summary>
        public static int GetBsnStr(StringBuilder buffer)
        {
            if (buffer == null) throw new StagemarkException("argument", "GetBsnStr needs a StringBuilder to fill");
            var text = new byte[11];
            int result = Loader.Bound.GetBsnStr(text);
            int length = Array.IndexOf(text, (byte)0);
            buffer.Clear().Append(Encoding.ASCII.GetString(text, 0, length < 0 ? text.Length : length));
            return result;
        }

        /// <summary>Records a pass for BSN through the open handle and writes the record; 1 when written.</summary>
        public static int BSN_Pass() { return Loader.Bound.Result("BSN_Pass")(); }

        /// <summary>Records a fail for BSN through the open handle and writes the record; 1 when written.</summary>
        public static int BSN_Fail() { return Loader.Bound.Result("BSN_Fail")(); }

        /// <summary>BSN in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int BSN_Status() { return Loader.Bound.Result("BSN_Status")(); }

        /// <summary>Records a pass for BT through the open handle and writes the record; 1 when written.</summary>
        public static int BT_Pass() { return Loader.Bound.Result("BT_Pass")(); }

        /// <summary>Records a fail for BT through the open handle and writes the record; 1 when written.</summary>
        public static int BT_Fail() { return Loader.Bound.Result("BT_Fail")(); }

        /// <summary>BT in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int BT_Status() { return Loader.Bound.Result("BT_Status")(); }

        /// <summary>Records a pass for CT through the open handle and writes the record; 1 when written.</summary>
        public static int CT_Pass() { return Loader.Bound.Result("CT_Pass")(); }

        /// <summary>Records a fail for CT through the open handle and writes the record; 1 when written.</summary>
        public static int CT_Fail() { return Loader.Bound.Result("CT_Fail")(); }

        /// <summary>CT in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int CT_Status() { return Loader.Bound.Result("CT_Status")(); }

        /// <summary>Records a pass for LAMA through the open handle and writes the record; 1 when written.</summary>
        public static int LAMA_Pass() { return Loader.Bound.Result("LAMA_Pass")(); }

        /// <summary>Records a fail for LAMA through the open handle and writes the record; 1 when written.</summary>
        public static int LAMA_Fail() { return Loader.Bound.Result("LAMA_Fail")(); }

        /// <summary>LAMA in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int LAMA_Status() { return Loader.Bound.Result("LAMA_Status")(); }

        /// <summary>Records a pass for FT through the open handle and writes the record; 1 when written.</summary>
        public static int FT_Pass() { return Loader.Bound.Result("FT_Pass")(); }

        /// <summary>Records a fail for FT through the open handle and writes the record; 1 when written.</summary>
        public static int FT_Fail() { return Loader.Bound.Result("FT_Fail")(); }

        /// <summary>FT in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int FT_Status() { return Loader.Bound.Result("FT_Status")(); }

        /// <summary>Records a pass for IMEI through the open handle and writes the record; 1 when written.</summary>
        public static int IMEI_Pass() { return Loader.Bound.Result("IMEI_Pass")(); }

        /// <summary>Records a fail for IMEI through the open handle and writes the record; 1 when written.</summary>
        public static int IMEI_Fail() { return Loader.Bound.Result("IMEI_Fail")(); }

        /// <summary>IMEI in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int IMEI_Status() { return Loader.Bound.Result("IMEI_Status")(); }

        /// <summary>Records a pass for RES1 through the open handle and writes the record; 1 when written.</summary>
        public static int RES1_Pass() { return Loader.Bound.Result("RES1_Pass")(); }

        /// <summary>Records a fail for RES1 through the open handle and writes the record; 1 when written.</summary>
        public static int RES1_Fail() { return Loader.Bound.Result("RES1_Fail")(); }

        /// <summary>RES1 in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int RES1_Status() { return Loader.Bound.Result("RES1_Status")(); }

        /// <summary>Records a pass for RES2 through the open handle and writes the record; 1 when written.</summary>
        public static int RES2_Pass() { return Loader.Bound.Result("RES2_Pass")(); }

        /// <summary>Records a fail for RES2 through the open handle and writes the record; 1 when written.</summary>
        public static int RES2_Fail() { return Loader.Bound.Result("RES2_Fail")(); }

        /// <summary>RES2 in the working copy: 0 not recorded, 1 passed, 2 failed.</summary>
        public static int RES2_Status() { return Loader.Bound.Result("RES2_Status")(); }

        /// <summary>Records a pass for BSN straight into the phone's record; 1 when read and written back.</summary>
        public static int R_BSN_Pass() { return Loader.Bound.Result("R_BSN_Pass")(); }

        /// <summary>Records a fail for BSN straight into the phone's record; 1 when read and written back.</summary>
        public static int R_BSN_Fail() { return Loader.Bound.Result("R_BSN_Fail")(); }

        /// <summary>Records a pass for BT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_BT_Pass() { return Loader.Bound.Result("R_BT_Pass")(); }

        /// <summary>Records a fail for BT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_BT_Fail() { return Loader.Bound.Result("R_BT_Fail")(); }

        /// <summary>Records a pass for CT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_CT_Pass() { return Loader.Bound.Result("R_CT_Pass")(); }

        /// <summary>Records a fail for CT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_CT_Fail() { return Loader.Bound.Result("R_CT_Fail")(); }

        /// <summary>Records a pass for LAMA straight into the phone's record; 1 when read and written back.</summary>
        public static int R_LAMA_Pass() { return Loader.Bound.Result("R_LAMA_Pass")(); }

        /// <summary>Records a fail for LAMA straight into the phone's record; 1 when read and written back.</summary>
        public static int R_LAMA_Fail() { return Loader.Bound.Result("R_LAMA_Fail")(); }

        /// <summary>Records a pass for FT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_FT_Pass() { return Loader.Bound.Result("R_FT_Pass")(); }

        /// <summary>Records a fail for FT straight into the phone's record; 1 when read and written back.</summary>
        public static int R_FT_Fail() { return Loader.Bound.Result("R_FT_Fail")(); }

        /// <summary>Records a pass for IMEI straight into the phone's record; 1 when read and written back.</summary>
        public static int R_IMEI_Pass() { return Loader.Bound.Result("R_IMEI_Pass")(); }

        /// <summary>Records a fail for IMEI straight into the phone's record; 1 when read and written back.</summary>
        public static int R_IMEI_Fail() { return Loader.Bound.Result("R_IMEI_Fail")(); }

        /// <summary>Records a pass for RES1 straight into the phone's record; 1 when read and written back.</summary>
        public static int R_RES1_Pass() { return Loader.Bound.Result("R_RES1_Pass")(); }

        /// <summary>Records a fail for RES1 straight into the phone's record; 1 when read and written back.</summary>
        public static int R_RES1_Fail() { return Loader.Bound.Result("R_RES1_Fail")(); }

        /// <summary>Records a pass for RES2 straight into the phone's record; 1 when read and written back.</summary>
        public static int R_RES2_Pass() { return Loader.Bound.Result("R_RES2_Pass")(); }

        /// <summary>Records a fail for RES2 straight into the phone's record; 1 when read and written back.</summary>
        public static int R_RES2_Fail() { return Loader.Bound.Result("R_RES2_Fail")(); }
    }

    /// <summary>A stage's status as the phone's record holds it.</summary>
    public enum Status { NotRecorded = 0, Passed = 1, Failed = 2 }

    /// <summary>The eight test stages, in the record's order.</summary>
    public enum Stage { BSN, BT, CT, LAMA, FT, IMEI, RES1, RES2 }

    /// <summary>Stage names as stations and operators type them: ASCII letters and digits in any
    /// case, the same under every culture.</summary>
    public static class StageNames
    {
        /// <summary>The stage named, or false for any other text. Only ASCII is taken: "ımeı"
        /// upper-cases to IMEI under some cultures, and would record a stage nobody named.</summary>
        public static bool TryParse(string name, out Stage stage)
        {
            stage = Stage.BSN;
            if (name == null) return false;
            var upper = new StringBuilder(name.Length);
            foreach (char c in name)
            {
                if (c > 0x7F) return false;
                upper.Append(c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c);
            }
            // Never Enum.Parse: it takes numbers and lists of names as well.
            foreach (Stage known in Enum.GetValues(typeof(Stage)))
            {
                if (string.Equals(known.ToString(), upper.ToString(), StringComparison.Ordinal))
                {
                    stage = known;
                    return true;
                }
            }
            return false;
        }

        /// <summary>The stage named; throws StagemarkException (step "argument") for any other text.</summary>
        public static Stage Parse(string name)
        {
            Stage stage;
            if (!TryParse(name, out stage))
                throw new StagemarkException("argument", "unknown stage " + (name == null ? "null" : "'" + name + "'") +
                                                         " (stages: " + string.Join(" ", Enum.GetNames(typeof(Stage))) +
                                                         ")");
            return stage;
        }
    }

    /// <summary>A step of the station's sequence failed; Step names it.</summary>
    public class StagemarkException : Exception
    {
        public string Step { get; private set; }

        public StagemarkException(string step, string message) : base(message) { Step = step; }
    }

    /// <summary>Loads the library once per process and binds the 46 exports to the addresses it
    /// holds. Call Load with the library's full path before the first call; without it, the
    /// first call loads the library of this process's bitness from the program's own folder
    /// on Windows (stagemark64.dll in a 64-bit process, whose vendor calls run in the 32-bit
    /// stagemark-host.exe beside it, and stagemark.dll in a 32-bit one), or libstagemark.so
    /// on Linux, from the program's folder or else through the loader's search.</summary>
    public static class Loader
    {
        const uint LoadWithAlteredSearchPath = 0x00000008;
        const int RtldNow = 2;
        const int BadExeFormat = 193;  // a DLL of the other bitness

        [DllImport("kernel32", SetLastError = true, CharSet = CharSet.Unicode)]
        static extern IntPtr LoadLibraryExW(string path, IntPtr reserved, uint flags);

        [DllImport("kernel32", CharSet = CharSet.Ansi, BestFitMapping = false)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);

        [DllImport("kernel32", CharSet = CharSet.Unicode)]
        static extern IntPtr GetModuleHandleW(string name);

        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string path, int flags);

        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr handle, string name);

        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();

        [DllImport("libdl.so.2")]
        static extern int dlclose(IntPtr handle);

        [DllImport("kernel32")]
        static extern bool FreeLibrary(IntPtr module);

        static readonly object loadLock = new object();
        static Exports bound;
        static string boundFrom;
        static IntPtr boundHandle;
        static StagemarkException loadFailure;  // the last Load's, while none is bound

        static bool OnWindows { get { return Environment.OSVersion.Platform == PlatformID.Win32NT; } }

        /// <summary>The library a process of this kind loads: on Windows the DLL of its own
        /// bitness, so an AnyCPU station works as a 32-bit and as a 64-bit process.</summary>
        public static string FileNameFor(bool windows, bool is64BitProcess)
        {
            if (!windows) return "libstagemark.so";
            return is64BitProcess ? "stagemark64.dll" : "stagemark.dll";
        }

        /// <summary>The library this process loads when Load is not called.</summary>
        public static string FileName { get { return FileNameFor(OnWindows, Environment.Is64BitProcess); } }

        static string Example
        {
            get
            {
                return OnWindows ? "Stagemark.Loader.Load(@\"C:\\station\\" + FileName + "\")"
                                 : "Stagemark.Loader.Load(\"/opt/stagemark/lib/stagemark/desk/libstagemark.so\")";
            }
        }

        /// <summary>Loads the library at the path and binds every export to it. Loading the same
        /// file again, by any name, does nothing; another file, once one is bound, is refused:
        /// the exports already called hold the first one's link and handle.</summary>
        public static void Load(string path)
        {
            if (string.IsNullOrEmpty(path))
                throw new StagemarkException("load", "no library path was given; give the full path of " + FileName +
                                                     ", for example " + Example);
            string full;
            try
            {
                full = Path.GetFullPath(path);
            }
            catch (Exception error)
            {
                throw new StagemarkException("load", "the library path '" + path + "' cannot be used: " +
                                                     error.Message + "; give the full path of " + FileName +
                                                     ", for example " + Example);
            }
            lock (loadLock)
            {
                try
                {
                    IntPtr handle = Open(full);
                    if (bound == null)
                    {
                        Bind(full, handle);
                    }
                    else if (handle != boundHandle)
                    {
                        Close(handle);
                        throw new StagemarkException("load", "loading " + full + " was refused: this process " +
                                                             "already loaded " + boundFrom + ", and its calls hold " +
                                                             "that library's link and handle; load one library per " +
                                                             "process, before the first call");
                    }
                    else
                    {
                        Close(handle);  // the same file: the reference this load took is given back
                    }
                    loadFailure = null;
                }
                catch (StagemarkException error)
                {
                    if (bound == null) loadFailure = error;
                    throw;
                }
            }
        }

        /// <summary>Loads the library of this process's kind unless one is loaded already. After a
        /// Load that failed, every call fails with its reason: a station that named a library
        /// never reaches another one.</summary>
        internal static void Require()
        {
            lock (loadLock)
            {
                if (bound != null) return;
                if (loadFailure != null)
                    throw new StagemarkException("load", "no library is loaded: " + loadFailure.Message);
                // Beside the program first; on Linux the loader's search after it.
                string place = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, FileName);
                if (!OnWindows && !File.Exists(place)) place = FileName;
                Bind(place, Open(place));
            }
        }

        // Once bound, never rebound: Load refuses another library.
        internal static Exports Bound
        {
            get
            {
                Require();
                return bound;
            }
        }

        static IntPtr Open(string place)
        {
            // A library is a file with bytes in it: an empty file, or a FIFO, which would hold
            // the load until someone writes to it, is refused before the loader sees it.
            if (File.Exists(place) && new FileInfo(place).Length == 0)
                throw new StagemarkException("load", "loading " + place + " failed: it is empty or not a regular " +
                                                     "file; give the full path of " + FileName + ", for example " +
                                                     Example);
            IntPtr handle;
            if (OnWindows)
            {
                // With the altered search path, Windows finds the DLL's neighbours (sl.dll and
                // dv.dll, or stagemark-host.exe's folder) in the DLL's own folder.
                handle = LoadLibraryExW(place, IntPtr.Zero, LoadWithAlteredSearchPath);
                if (handle != IntPtr.Zero) return handle;
                int error = Marshal.GetLastWin32Error();
                string why = new System.ComponentModel.Win32Exception(error).Message;
                string fix = error == BadExeFormat
                    ? "it is a DLL of the other bitness: this is a " + (Environment.Is64BitProcess ? "64" : "32") +
                      "-bit process, which loads " + FileName
                    : "check that the file is there, with sl.dll and dv.dll beside stagemark.dll (or " +
                      "stagemark-host.exe, sl.dll and dv.dll beside stagemark64.dll)";
                throw new StagemarkException("load", "loading " + place + " failed: " + why + "; " + fix +
                                                     "; load it by its full path, for example " + Example);
            }
            handle = dlopen(place, RtldNow);
            if (handle != IntPtr.Zero) return handle;
            string text = Marshal.PtrToStringAnsi(dlerror()) ?? "";
            // Only a missing link or driver library is their fault; any other failure is the file's.
            string remedy = text.Contains("libsl.so") || text.Contains("libdv.so")
                ? "it needs the serial-link and phone-driver libraries (libsl.so, libdv.so) on the loader's path; " +
                  "on the desk load the library from the desk's folder"
                : "check that the path names " + FileName + " itself";
            throw new StagemarkException("load", "loading " + place + " failed: " + text + "; " + remedy +
                                                 ", for example " + Example);
        }

        static void Close(IntPtr handle)
        {
            if (OnWindows) FreeLibrary(handle); else dlclose(handle);
        }

        static void Bind(string place, IntPtr handle)
        {
            var missing = new List<string>();
            var exports = new Exports(name =>
            {
                IntPtr address = Address(handle, name);
                if (address == IntPtr.Zero) missing.Add(name);
                return address;
            });
            if (missing.Count > 0)
            {
                Close(handle);
                throw new StagemarkException("load", "the library " + place + " is not stagemark's: it lacks " +
                                                     missing.Count + " of its 46 exports, " + missing[0] +
                                                     " among them; load " + FileName + " by its full path, for " +
                                                     "example " + Example);
            }
            bound = exports;
            boundFrom = place;
            boundHandle = handle;
        }

        static IntPtr Address(IntPtr handle, string name)
        {
            return OnWindows ? GetProcAddress(handle, name) : dlsym(handle, name);
        }

        /// <summary>A function of the desk's stand-in link library, or null with the vendor's
        /// library or in a 64-bit process, whose link library lives in its host.</summary>
        internal static T DeskFunction<T>(string name) where T : class
        {
            IntPtr address;
            lock (loadLock)
            {
                if (bound == null) return null;
                // On Windows in sl.dll, loaded with stagemark.dll and never here; on Linux a lookup on
                // the library's handle searches the libraries it loaded too.
                IntPtr module = OnWindows ? GetModuleHandleW("sl.dll") : boundHandle;
                address = module == IntPtr.Zero ? IntPtr.Zero : Address(module, name);
            }
            if (address == IntPtr.Zero) return null;
            return (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
        }
    }

    /// <summary>The library's exports as the delegates bound to their addresses.</summary>
    sealed class Exports
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate int PortCall(byte port);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate int ValueCall(int value);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate IntPtr AddressCall();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate void VoidCall();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate int TextCall([Out] byte[] text);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] internal delegate int ResultCall();

        internal readonly PortCall InitTat, ExitTat;
        internal readonly ValueCall DetectMobile;
        internal readonly AddressCall OpenTestHandle;
        internal readonly VoidCall CloseTestHandle;
        internal readonly TextCall GetBsnStr;
        readonly Dictionary<string, ResultCall> results = new Dictionary<string, ResultCall>();

        // The forty stage exports: each stage's pass, fail and status, and its two direct results.
        static IEnumerable<string> ResultNames()
        {
            foreach (string stage in Enum.GetNames(typeof(Stage)))
            {
                yield return stage + "_Pass";
                yield return stage + "_Fail";
                yield return stage + "_Status";
                yield return "R_" + stage + "_Pass";
                yield return "R_" + stage + "_Fail";
            }
        }

        // Every export is looked up, so a library that lacks any is refused whole.
        internal Exports(Func<string, IntPtr> address)
        {
            InitTat = Bind<PortCall>(address, "InitTat");
            DetectMobile = Bind<ValueCall>(address, "DetectMobile");
            ExitTat = Bind<PortCall>(address, "ExitTat");
            OpenTestHandle = Bind<AddressCall>(address, "OpenTestHandle");
            CloseTestHandle = Bind<VoidCall>(address, "CloseTestHandle");
            GetBsnStr = Bind<TextCall>(address, "GetBsnStr");
            foreach (string name in ResultNames())
            {
                ResultCall call = Bind<ResultCall>(address, name);
                if (call != null) results[name] = call;
            }
        }

        static T Bind<T>(Func<string, IntPtr> address, string name) where T : class
        {
            IntPtr at = address(name);
            return at == IntPtr.Zero ? null : (T)(object)Marshal.GetDelegateForFunctionPointer(at, typeof(T));
        }

        internal ResultCall Result(string name) { return results[name]; }
    }

    sealed class StageCalls
    {
        // Direct results go through the handle too (Link.RecordDirect), so the R_ exports are not here.
        public readonly Func<int> Pass, Fail, Status;

        public StageCalls(Func<int> pass, Func<int> fail, Func<int> status)
        {
            Pass = pass; Fail = fail; Status = status;
        }

        /// <summary>The stage's calls; a number cast to Stage that names no stage is refused.</summary>
        public static StageCalls For(Stage stage)
        {
            StageCalls calls;
            if (!Of.TryGetValue(stage, out calls))
                throw new StagemarkException("argument", "stage " + (int)stage + " is not one of the eight stages (" +
                                                         string.Join(" ", Enum.GetNames(typeof(Stage))) + ")");
            return calls;
        }

        static readonly Dictionary<Stage, StageCalls> Of = new Dictionary<Stage, StageCalls>
        {
            { Stage.BSN, new StageCalls(Native.BSN_Pass, Native.BSN_Fail, Native.BSN_Status) },
            { Stage.BT, new StageCalls(Native.BT_Pass, Native.BT_Fail, Native.BT_Status) },
            { Stage.CT, new StageCalls(Native.CT_Pass, Native.CT_Fail, Native.CT_Status) },
            { Stage.LAMA, new StageCalls(Native.LAMA_Pass, Native.LAMA_Fail, Native.LAMA_Status) },
            { Stage.FT, new StageCalls(Native.FT_Pass, Native.FT_Fail, Native.FT_Status) },
            { Stage.IMEI, new StageCalls(Native.IMEI_Pass, Native.IMEI_Fail, Native.IMEI_Status) },
            { Stage.RES1, new StageCalls(Native.RES1_Pass, Native.RES1_Fail, Native.RES1_Status) },
            { Stage.RES2, new StageCalls(Native.RES2_Pass, Native.RES2_Fail, Native.RES2_Status) },
        };
    }

    /// <summary>What the desk's stand-in link library (sl) knows about a port: who holds it,
    /// and why an open failed. The vendor's sl has no such functions, and then the generic
    /// message stays.</summary>
    static class Desk
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate UIntPtr ProblemCall(int port, [Out] byte[] text, UIntPtr capacity);

        // A C long: as wide as a pointer on both targets (32-bit Windows, 64-bit Linux).
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate IntPtr HolderCall(int port);

        internal static string OpenFailure(int port)
        {
            string com = "COM" + port;
            var problem = Loader.DeskFunction<ProblemCall>("sim_port_problem");
            var holder = Loader.DeskFunction<HolderCall>("sim_port_holder");
            if (problem != null && holder != null)
            {
                var text = new byte[4096];
                ulong length = (ulong)problem(port, text, (UIntPtr)text.Length);
                if (length > 0 && length < (ulong)text.Length)
                    return "opening the link on " + com + " failed: " + Encoding.UTF8.GetString(text, 0, (int)length);
                long held = (long)holder(port);
                if (held > 0)
                    return "opening the link on " + com + " failed: " + com + " is in use by another program " +
                           "(process " + held + "); wait until it ends or closes the link, then open it again";
            }
            return "opening the link on " + com + " failed: the port does not exist or another program holds it; " +
                   "check the port number, and close any other program that uses " + com;
        }
    }

    /// <summary>The serial link to the phone on a port: InitTat, DetectMobile when a value
    /// is given (the vendor driver's own setting), and ExitTat on Dispose, on every path.
    /// The library holds one link per process: a second Link is refused while one is open.</summary>
    public sealed class Link : IDisposable
    {
        // The one link open in this process; the lock makes the check and the claim one step.
        static readonly object linkLock = new object();
        static Link current;

        readonly byte port;
        bool open;
        // The last result recorded for each stage of each phone through this link, for a close
        // that fails after them: a later result for a stage replaces the earlier on the phone.
        readonly List<Tuple<Stage, string, bool>> recorded = new List<Tuple<Stage, string, bool>>();

        internal void Recorded(Stage stage, string bsn, bool passed)
        {
            recorded.RemoveAll(result => result.Item1 == stage && result.Item2 == bsn);
            recorded.Add(Tuple.Create(stage, bsn, passed));
        }

        string WhatWasRecorded()
        {
            if (recorded.Count == 0) return "; nothing was recorded through it";
            var results = new List<string>();
            foreach (var result in recorded)
                results.Add(result.Item1 + (result.Item3 ? " passed" : " failed") + " on phone " + result.Item2);
            return "; before it, " + string.Join(", ", results) +
                   (results.Count == 1 ? " was recorded and is on the phone" : " were recorded and are on the phone");
        }

        public Link(int port, int? detect = null)
        {
            // One byte: 257 would wrap to COM1 and mark another phone.
            if (port < 0 || port > 255)
                throw new StagemarkException("argument", "port " + port + " is not a number from 0 to 255");
            Loader.Require();  // a library that cannot be loaded is refused before the link is claimed
            this.port = (byte)port;
            lock (linkLock)
            {
                if (current != null)
                    throw new StagemarkException("open", "opening the link on COM" + port + " was refused: a link " +
                                                         "is already open in this process, on COM" + current.port +
                                                         ", and the library holds one link per process, so a second " +
                                                         "would mark the wrong phone; dispose that link " +
                                                         "first (if its close failed, call its Dispose again, or end " +
                                                         "the program)");
                current = this;  // claimed before InitTat: no other thread opens one meanwhile
            }
            int opened;
            try
            {
                opened = Native.InitTat(this.port);
            }
            catch
            {
                Release();
                throw;
            }
            if (opened == 0)
            {
                Release();
                throw new StagemarkException("open", Desk.OpenFailure(port));
            }
            open = true;
            try
            {
                if (detect.HasValue && Native.DetectMobile(detect.Value) == 0)
                    throw new StagemarkException("detect", "detecting the phone on COM" + port + " failed: the " +
                                                           "driver found no phone; check it is connected and powered");
            }
            catch (Exception error)
            {
                // A constructor that throws hands back no link to dispose: close it here.
                bool closed = TryClose();
                if (closed || !(error is StagemarkException)) throw;
                throw new StagemarkException(((StagemarkException)error).Step, error.Message + "; closing the link " +
                                             "failed as well, so end the program and reconnect the phone before " +
                                             "the next station runs");
            }
        }

        public int Port { get { return port; } }

        void Release()
        {
            lock (linkLock)
            {
                if (current == this) current = null;
            }
        }

        void RequireOpen()
        {
            if (!open)
                throw new StagemarkException("argument", "the link on COM" + port + " is closed; use it before " +
                                                         "disposing it");
        }

        /// <summary>The test handle on this link's phone; dispose it on every path.</summary>
        public TestHandle OpenHandle()
        {
            RequireOpen();
            return new TestHandle(this);
        }

        /// <summary>Records the stage straight into the phone's record: one read and one write
        /// on the link, through a handle opened and closed here. So a never-written record is
        /// refused before anything is written, and so is a handle left open (its next result
        /// would undo this one).</summary>
        public void RecordDirect(Stage stage, bool passed)
        {
            StageCalls.For(stage);
            using (TestHandle phone = OpenHandle()) phone.Record(stage, passed);
        }

        // ExitTat, after closing a handle left open (it would carry this phone's record onto the
        // next). When the link library refuses to close, the link stays this process's one link,
        // which may still hold the phone.
        bool TryClose()
        {
            if (!open) return true;
            TestHandle.CloseOpen();
            if (Native.ExitTat(port) == 0) return false;
            open = false;
            Release();
            return true;
        }

        /// <summary>Closes the link. Throws when the link library refused to close it; Dispose
        /// may then be called again.</summary>
        public void Dispose()
        {
            if (!TryClose())
                throw new StagemarkException("close", "closing the link on COM" + port + " failed" +
                                                      WhatWasRecorded() + ": reconnect the phone before the " +
                                                      "next station runs");
        }
    }

    /// <summary>The phone's record read once; every recorded result is written at once.
    /// Dispose it on every path: left open, it would write this phone's record onto the next.</summary>
    public sealed class TestHandle : IDisposable
    {
        public const int WorkingCopySize = 819;
        const string ErasedBsn = "ffffffffff";  // flash that was never written reads 0xFF
        // The handle open in this process through the binding: the library keeps one.
        static TestHandle current;
        readonly byte port;
        readonly Link link;
        IntPtr copy;

        internal TestHandle(Link link)
        {
            this.link = link;
            port = (byte)link.Port;
            if (current != null)
                throw new StagemarkException("read", "opening the test handle on COM" + port + " was refused: a " +
                                                     "test handle is already open in this process, and the library " +
                                                     "keeps one; record through that handle, or dispose it first");
            copy = Native.OpenTestHandle();
            if (copy == IntPtr.Zero)
                throw new StagemarkException("read", "reading the phone's record on COM" + port + " failed: the " +
                                                     "phone did not hand it over, or a handle is still open in " +
                                                     "this process; check the phone and close every handle");
            current = this;
            try
            {
                var buffer = new StringBuilder(11);
                Native.GetBsnStr(buffer);
                Bsn = buffer.ToString();
                if (Bsn.Length != 10 || !IsDigits(Bsn)) throw new StagemarkException("check", Untrusted(port, Bsn));
            }
            catch
            {
                Dispose();
                throw;
            }
        }

        static string Untrusted(byte port, string bsn)
        {
            string start = "the phone's record on COM" + port + " has the BSN '" + bsn + "'";
            if (bsn == ErasedBsn)
                return start + ", as erased flash reads: the record has never been written, and nothing was " +
                       "written to it; the phone's BSN must be written to the phone before any station records a stage";
            return start + ", not ten decimal digits: the record is damaged, and nothing was written to it; " +
                   "check the phone's record with the vendor's tool: its BSN must be ten decimal digits before any " +
                   "station records a stage";
        }

        internal static void CloseOpen()
        {
            if (current != null) current.Dispose();
        }

        static bool IsDigits(string text)
        {
            foreach (char c in text) if (c < '0' || c > '9') return false;
            return true;
        }

        public string Bsn { get; private set; }

        /// <summary>The working copy, laid out as the header's TestHandle.</summary>
        public byte[] WorkingCopy()
        {
            Open();
            var bytes = new byte[WorkingCopySize];
            Marshal.Copy(copy, bytes, 0, WorkingCopySize);
            return bytes;
        }

        public Status StatusOf(Stage stage)
        {
            StageCalls calls = StageCalls.For(stage);
            Open();
            return (Status)calls.Status();
        }

        public void Record(Stage stage, bool passed)
        {
            StageCalls calls = StageCalls.For(stage);
            Open();
            if ((passed ? calls.Pass() : calls.Fail()) == 0)
                throw new StagemarkException("record", "writing the phone's record on COM" + port + " failed: " +
                                                       stage + " is not recorded on the phone; record it again");
            link.Recorded(stage, Bsn, passed);
        }

        /// <summary>The route check: true when every stage named passed.</summary>
        public bool Passed(params Stage[] stages)
        {
            if (stages == null || stages.Length == 0)
                throw new StagemarkException("argument", "name at least one stage to check");
            foreach (Stage stage in stages) StageCalls.For(stage);  // every name checked before any answer
            foreach (Stage stage in stages) if (StatusOf(stage) != Status.Passed) return false;
            return true;
        }

        void Open()
        {
            if (copy == IntPtr.Zero) throw new StagemarkException("argument", "the test handle is closed");
        }

        public void Dispose()
        {
            if (copy == IntPtr.Zero) return;
            Native.CloseTestHandle();
            copy = IntPtr.Zero;
            if (current == this) current = null;
        }
    }
}
