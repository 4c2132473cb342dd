#!/usr/bin/env python3
"""Follows the quick start at the top of packaging/README.md, command by command, as an
integrator would: from the zip to a C station built from it that marks a phone. Each
command runs as written in bash, a Windows program (`*.exe`) under Wine and `gcc` as the
MinGW compiler given. Then the station, copied away from the DLL, must fail to start, as
the README says.

    check_quick_start.py CMAKE BUILD_DIR SOURCE_DIR VERSION WINE_RUN CC
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# What a step must print, by the command's start; every step must also exit 0.
EXPECTED_OUTPUT = (
    ("sim/stagemark-phone.exe insert", "new phone 1234567890 on COM1"),
    ("bin/station.exe 1 BSN", "phone 1234567890: BSN recorded as passed"),
)
# The station tool's status line for BSN: first before the station ran, then after.
STATUS_BEFORE = re.compile(r"^\s*BSN\s+not recorded\s*$", re.M)
STATUS_AFTER = re.compile(r"^\s*BSN\s+passed\s+\d{4}-\d\d-\d\dT", re.M)


def quick_start_commands(readme):
    """The commands of the first sh block under the "Quick start" heading, in order."""
    text = readme.read_text()
    heading = text.find("## Quick start")
    block = re.search(r"```sh\n(.*?)```", text[heading:], re.S) if heading >= 0 else None
    if block is None:
        return []
    return [line.strip() for line in block.group(1).splitlines() if line.strip() and not line.startswith("#")]


def run_step(number, command, cwd, env, wine_run):
    """Runs one step as bash runs it, a Windows program under Wine; returns the finished run."""
    first = shlex.split(command)[0]
    script = f'"$QUICK_START_WINE" {command}' if first.endswith(".exe") else command
    env = dict(env, QUICK_START_WINE=wine_run)
    run = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, capture_output=True, text=True)
    print(f"step {number}: $ {command}\n{run.stdout}{run.stderr}(exit {run.returncode})")
    return run


def main(cmake, build_dir, source_dir, version, wine_run, cc):
    readme = pathlib.Path(source_dir) / "packaging" / "README.md"
    commands = quick_start_commands(readme)
    if len(commands) < 6:
        print(f"{readme}: no quick start found (a ```sh block under a '## Quick start' heading, got {commands}); "
              "the heading or the block was renamed: keep them, or update this test")
        return 1
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        name = f"stagemark-{version}-win32"
        make_zip = pathlib.Path(source_dir) / "packaging" / "make_zip.py"
        subprocess.run([sys.executable, str(make_zip), cmake, build_dir, source_dir, name, str(temp)], check=True,
                       stdout=subprocess.DEVNULL)
        # gcc, as the README names it, is the MinGW compiler that built the DLL.
        tools = temp / "tools"
        tools.mkdir()
        (tools / "gcc").write_text(f'#!/bin/sh\nexec {shlex.quote(cc)} "$@"\n')
        (tools / "gcc").chmod(0o755)
        desk = temp / "desk"
        desk.mkdir(mode=0o700)
        env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", STAGEMARK_SIM_DIR=str(desk))

        cwd = temp
        statuses = 0
        for number, command in enumerate(commands, 1):
            if command.startswith("cd "):
                where = subprocess.run(["bash", "-c", f"{command} && pwd"], cwd=cwd, capture_output=True, text=True)
                if where.returncode != 0:
                    print(f"step {number}: '{command}' found no folder in {cwd} ({where.stderr.strip()}): the zip "
                          f"unpacks into another folder than the README names; make the two agree")
                    return 1
                cwd = pathlib.Path(where.stdout.strip())
                print(f"step {number}: $ {command}\n(now in {cwd.name})")
                continue
            run = run_step(number, command, cwd, env, wine_run)
            output = run.stdout + run.stderr
            if run.returncode != 0:
                hint = " (53 under Wine: a DLL the program needs is not beside it)" if run.returncode == 53 else ""
                print(f"step {number} of the quick start failed: '{command}' exited {run.returncode}{hint}; the "
                      f"README's step no longer works on the package as built: run it by hand in an unzipped package")
                return 1
            for start, wanted in EXPECTED_OUTPUT:
                if command.startswith(start) and wanted not in output:
                    print(f"step {number}: '{command}' did not say '{wanted}'; the desk or the station changed what "
                          f"it prints, or the step names another port or phone than this test expects")
                    return 1
            if command.startswith("bin/stagemark.exe status"):
                wanted = STATUS_BEFORE if statuses == 0 else STATUS_AFTER
                statuses += 1
                if not wanted.search(output):
                    print(f"step {number}: the status shows no line matching {wanted.pattern!r}; the station did not "
                          f"record BSN, or the tool's status lines changed")
                    return 1
        if statuses < 2:
            print("the quick start must show the phone's status before and after the station runs; it shows it "
                  f"{statuses} time(s)")
            return 1

        # Away from the DLL, the built station cannot start: the README says so.
        alone = temp / "alone"
        alone.mkdir()
        shutil.copy(cwd / "bin" / "station.exe", alone)
        run = subprocess.run([wine_run, str(alone / "station.exe"), "1", "BSN"], env=env, capture_output=True,
                             text=True)
        print(f"station.exe away from stagemark.dll: exit {run.returncode}, said {run.stdout + run.stderr!r}")
        if run.returncode == 0 or "recorded" in run.stdout:
            print("the station ran without stagemark.dll beside it: the README's warning about where the station "
                  "must be is wrong; reword it")
            return 1
    print(f"quick start: {len(commands)} steps followed, the phone marked")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
