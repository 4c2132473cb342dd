#!/usr/bin/env python3
"""Installs the Linux build into a fresh prefix and builds a C station against it, as a Linux
station's developer does: once with pkg-config, once as a CMake project with
find_package(stagemark). Each runs against the desk with the desk's folder first on
LD_LIBRARY_PATH, and must record its stage on its own phone, loading nothing from the build
folder. No installed file may find its neighbours through the build folder, and every
installed file is one that docs/linux-install.md explains. Then each binding's example
station, copied into a folder of its own, records a stage through the path the docs give:
the installed desk's copy of the library, and the build folder's library.

    check_linux_install.py CMAKE PKG_CONFIG BUILD_DIR SOURCE_DIR C_COMPILER MONO DOTNET_STATION SYSTEM_PYTHON WHEEL
"""
import fnmatch
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import textwrap

from check_python_install import venv_with_wheel

# Each way of building the station meets its own phone, so a result can land on one phone only.
BUILDS = [
    # (how the station is built, port, the phone's BSN, the stage it records)
    ("pkg-config", 3, "1234567890", "BT"),
    ("find_package", 4, "2345678901", "CT"),
]

STATION_PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.25)
    project(station C)
    find_package(stagemark 1 REQUIRED)
    add_executable(station {source})
    target_link_libraries(station PRIVATE stagemark::stagemark)
    """)


def run(command, **kwargs):
    """Runs a step; a failing one shows what it printed."""
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print(f"$ {shlex.join(str(c) for c in command)}\n{result.stdout}{result.stderr}(exit {result.returncode})")
    return result


def elf_files(prefix):
    for path in sorted(prefix.rglob("*")):
        if path.is_file() and not path.is_symlink():
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def search_paths(path):
    """The RUNPATH and RPATH entries of an ELF file, as readelf shows them."""
    dynamic = run(["readelf", "-d", path], check=True).stdout
    entries = []
    for line in dynamic.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            entries += line.split("[", 1)[1].rstrip("]").split(":")
    return entries


def soname(path):
    for line in run(["readelf", "-d", path], check=True).stdout.splitlines():
        if "(SONAME)" in line:
            return line.split("[", 1)[1].rstrip("]")
    return None


def check_search_paths(prefix):
    """Every installed library and program finds its neighbours through its own folder: a
    path into the build folder would load the build's libraries, and an empty entry the
    current folder's."""
    bad = [(path.relative_to(prefix), entry) for path in elf_files(prefix) for entry in search_paths(path)
           if not entry.startswith("$ORIGIN")]
    for path, entry in bad:
        print(f"{path}: searches '{entry}', not its own folder ($ORIGIN)")
    return not bad


def build_with_pkg_config(pkg_config, compiler, source, out, env):
    flags = run([pkg_config, "--cflags", "--libs", "stagemark"], env=env)
    if flags.returncode != 0:
        return None
    station = out / "station"
    built = run([compiler, source, *shlex.split(flags.stdout), "-o", station], env=env)
    return station if built.returncode == 0 else None


def build_with_find_package(cmake, compiler, source, out, prefix, env):
    project = out / "project"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(STATION_PROJECT.format(source=source.as_posix()))
    configured = run([cmake, "-S", project, "-B", out / "build", "-G", "Ninja", f"-DCMAKE_C_COMPILER={compiler}",
                      f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"], env=env)
    if configured.returncode != 0 or run([cmake, "--build", out / "build"], env=env).returncode != 0:
        return None
    return out / "build" / "station"


def phone_status(tool, port, env):
    shown = run([tool, "status", "--port", port, "--json"], env=env)
    if shown.returncode != 0:
        return None
    return json.loads(shown.stdout)


def loaded_from(station, env):
    """Where the loader takes each library from: name -> path."""
    listing = run(["ldd", station], env=env, check=True).stdout
    found = {}
    for line in listing.splitlines():
        if "=>" in line:
            name, path = line.split("=>", 1)
            found[name.strip()] = path.split("(")[0].strip()
    return found


def check_station(name, station, port, bsn, stage, prefix, desk_dir, env):
    """The station records its stage on its phone only when the desk is asked for, and takes
    the installed library and the desk's stand-ins, nothing from the build folder."""
    tool = desk_dir / "stagemark"
    lib_dir = prefix / "lib"
    without_desk = subprocess.run([station, str(port), stage], env=dict(env, LD_LIBRARY_PATH=str(lib_dir)),
                                  capture_output=True, text=True)
    if without_desk.returncode == 0:
        print(f"{name}: ran without the desk's folder on LD_LIBRARY_PATH: the stand-ins were found by default")
        return False
    print(f"{name}, without the desk's folder: does not start ({without_desk.stderr.strip()})")
    promised = [entry for entry in search_paths(station) if "stagemark/desk" in entry]
    if promised:
        print(f"{name}: its search path {promised} names the desk, which it cannot find its libraries through")
        return False
    on_desk = dict(env, LD_LIBRARY_PATH=f"{desk_dir}:{lib_dir}")
    libraries = loaded_from(station, on_desk)
    expected = {"libstagemark.so.1": lib_dir, "libsl.so": desk_dir, "libdv.so": desk_dir}
    wrong = {lib: libraries.get(lib) for lib, folder in expected.items()
             if libraries.get(lib) is None or pathlib.Path(libraries[lib]).resolve().parent != folder.resolve()}
    if wrong:
        print(f"{name}: loads {wrong}, expected {{{', '.join(f'{k}: {v}' for k, v in expected.items())}}}")
        return False
    ran = run([station, port, stage], env=on_desk)
    print(f"{name}: {ran.stdout.strip()}")
    if ran.returncode != 0 or f"phone {bsn}: {stage} recorded as passed" not in ran.stdout:
        print(f"{name}: the station did not report {stage} recorded on phone {bsn}")
        return False
    status = phone_status(tool, port, on_desk)
    states = {s["stage"]: s["status"] for s in status["stages"]} if status else {}
    recorded = {s: state for s, state in states.items() if state != "not recorded"}
    if status is None or status["bsn"] != bsn or recorded != {stage: "passed"}:
        print(f"{name}: phone on port {port} shows {status}, expected {bsn} with only {stage} passed")
        return False
    return True


def binding_stations(source_dir, mono, dotnet_station, python, out):
    """Each binding's example station, copied alone into a folder of its own, as a station's
    developer copies it, the Python one run by a venv's Python that installed the wheel:
    name -> the command that runs it against a library."""
    python_folder, dotnet_folder = out / "python-station", out / "dotnet-station"
    python_folder.mkdir()
    dotnet_folder.mkdir()
    python_station = python_folder / "station.py"
    python_station.write_bytes((pathlib.Path(source_dir) / "examples" / "station.py").read_bytes())
    csharp_station = dotnet_folder / "Station.exe"
    csharp_station.write_bytes(pathlib.Path(dotnet_station).read_bytes())
    return {
        "python": lambda library, port, stage: [python, python_station, library, "--port", port,
                                                "--stage", stage],
        "c#": lambda library, port, stage: [mono, csharp_station, library, port, stage],
    }


def check_binding_station(name, command, port, bsn, stage, tool, env):
    """The station, run from its own folder with no search path set, records its stage on
    its phone through the library it was pointed at, and on nothing else."""
    ran = run(command, env=env, cwd=command[1].parent)
    print(f"{name}: {ran.stdout.strip()}")
    status = phone_status(tool, port, env)
    states = {s["stage"]: s["status"] for s in status["stages"]} if status else {}
    recorded = {s: state for s, state in states.items() if state != "not recorded"}
    if ran.returncode != 0 or status is None or status["bsn"] != bsn or recorded != {stage: "passed"}:
        print(f"{name}: exit {ran.returncode}; the phone on port {port} shows {status}, expected {bsn} with only "
              f"{stage} passed")
        return False
    return True


def check_bindings(source_dir, build_dir, mono, dotnet_station, python, desk_dir, out, env):
    """Both bindings' stations against both libraries, each on a phone of its own."""
    stations = binding_stations(source_dir, mono, dotnet_station, python, out)
    libraries = {"the installed desk's copy of the library": desk_dir / "libstagemark.so",
                 "the build folder's library": pathlib.Path(build_dir) / "bin" / "libstagemark.so"}
    env = {k: v for k, v in env.items() if k != "PYTHONPATH"}  # the venv's package, nothing else
    ok = True
    port = 10
    for binding, command in stations.items():
        for where, library in libraries.items():
            port += 1
            bsn = f"{port:010d}"
            if run([desk_dir / "stagemark-phone", "insert", "--port", port, "--bsn", bsn], env=env).returncode != 0:
                return False
            ok = check_binding_station(f"the {binding} station on {where}", command(library, str(port), "FT"),
                                       str(port), bsn, "FT", desk_dir / "stagemark", env) and ok
    return ok


def documented_files(page):
    """The paths under the prefix that the page's table of installed files names, patterns
    included: a row's first path names the folder of the bare names after it."""
    text = page.read_text()
    table = text[text.index("## Every installed file"):]
    names = []
    for line in table.splitlines():
        if not line.startswith("| `P/"):
            continue
        paths = re.findall(r"`([^`]+)`", line.split("|")[1])
        folder = os.path.dirname(paths[0][2:])
        names += [paths[0][2:]] + [os.path.join(folder, p) for p in paths[1:]]
    return names


def check_documented(prefix, source_dir):
    """Each installed file is explained in docs/linux-install.md, and each file explained is
    installed: True when both hold."""
    page = pathlib.Path(source_dir) / "docs" / "linux-install.md"
    patterns = documented_files(page)
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file() or p.is_symlink())
    unexplained = [f for f in installed if not any(fnmatch.fnmatch(f, p) for p in patterns)]
    not_installed = [p for p in patterns if not any(fnmatch.fnmatch(f, p) for f in installed)]
    if unexplained or not_installed:
        print(f"{page.name}: installed but not explained: {unexplained}; explained but not installed: "
              f"{not_installed}; give each installed file its row in the page's table, or install what it names")
        return False
    return True


def main(cmake, pkg_config, build_dir, source_dir, compiler, mono, dotnet_station, system_python, wheel):
    source = pathlib.Path(source_dir) / "examples" / "station.c"
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        prefix = temp / "prefix"
        if run([cmake, "--install", build_dir, "--prefix", prefix]).returncode != 0:
            return 1
        ok = check_search_paths(prefix)
        ok = check_documented(prefix, source_dir) and ok
        library = prefix / "lib" / "libstagemark.so.1.0.0"
        if soname(library) != "libstagemark.so.1":
            print(f"{library.name}: soname {soname(library)}, expected libstagemark.so.1")
            ok = False

        env = dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig"), STAGEMARK_SIM_DIR=str(temp / "desk"))
        env.pop("LD_LIBRARY_PATH", None)
        (temp / "desk").mkdir(mode=0o700)
        desk_dir = pathlib.Path(run([pkg_config, "--variable=deskdir", "stagemark"], env=env,
                                    check=True).stdout.strip())
        if desk_dir.resolve() != (prefix / "lib" / "stagemark" / "desk").resolve():
            print(f"pkg-config names the desk {desk_dir}, not {prefix}/lib/stagemark/desk")
            return 1
        flags = run([pkg_config, "--cflags", "--libs", "stagemark"], env=env, check=True).stdout
        if "/.." in flags or "//" in flags:
            print(f"pkg-config prints paths that are not plain: {flags.strip()}")
            ok = False
        link = prefix / "lib" / "stagemark" / "desk" / "libstagemark.so"
        if os.readlink(link) != "../../libstagemark.so.1":
            print(f"{link} points at {os.readlink(link)}, not ../../libstagemark.so.1")
            ok = False
        for name, port, bsn, _ in BUILDS:
            if run([desk_dir / "stagemark-phone", "insert", "--port", port, "--bsn", bsn], env=env).returncode != 0:
                return 1
        for name, port, bsn, stage in BUILDS:
            out = temp / name
            out.mkdir()
            if name == "pkg-config":
                station = build_with_pkg_config(pkg_config, compiler, source, out, env)
            else:
                station = build_with_find_package(cmake, compiler, source, out, prefix, env)
            if station is None:
                print(f"{name}: building examples/station.c against {prefix} failed")
                ok = False
                continue
            ok = check_station(name, station, port, bsn, stage, prefix, desk_dir, env) and ok
        python = venv_with_wheel(system_python, wheel, temp)
        if python is None:
            print(f"installing {wheel} into a venv failed")
            return 1
        ok = check_bindings(source_dir, build_dir, mono, dotnet_station, python, desk_dir, temp, env) and ok
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
