#!/usr/bin/env python3
"""The demo's output that README.md shows is the demo's: the README's commands are the ones
scripts/demo.sh runs, in its order, and run on a fresh desk each prints what the README
shows, times aside.

    check_demo_transcript.py BIN_DIR SOURCE_DIR
"""
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def readme_transcript(readme):
    """The README's demo block as [(command words, the output lines that follow it)]."""
    text = readme.read_text()
    start = text.index("## The two commands")
    block = re.search(r"```\n(\$ .*?)```", text[start:], re.S)
    steps = []
    for line in block.group(1).splitlines():
        if line.startswith("$ "):
            steps.append((shlex.split(line[2:]), []))
        elif steps:
            steps[-1][1].append(line)
    return [(words, "\n".join(lines).strip()) for words, lines in steps]


def demo_commands(script):
    """The command words of each `run ...` line of scripts/demo.sh, in order."""
    return [shlex.split(line[4:]) for line in script.read_text().splitlines() if line.startswith("run ")]


def main(bin_dir, source_dir):
    source = pathlib.Path(source_dir)
    shown = readme_transcript(source / "README.md")
    demo = demo_commands(source / "scripts" / "demo.sh")
    if [words for words, _ in shown] != demo:
        print(f"README.md shows the commands {[' '.join(w) for w, _ in shown]}, but scripts/demo.sh runs "
              f"{[' '.join(w) for w in demo]}: show what the demo runs")
        return 1
    with tempfile.TemporaryDirectory() as desk:
        os.chmod(desk, 0o700)
        env = dict(os.environ, STAGEMARK_SIM_DIR=desk)
        for words, expected in shown:
            run = subprocess.run([str(pathlib.Path(bin_dir) / words[0]), *words[1:]], env=env, capture_output=True,
                                 text=True, timeout=60)
            got = (run.stdout + run.stderr).strip()
            if run.returncode != 0:
                got += f"\n(exit {run.returncode})"
            if STAMP.sub("TIME", got) != STAMP.sub("TIME", expected):
                print(f"'{' '.join(words)}' printed:\n{got}\nbut README.md shows:\n{expected}\nthe tool's output "
                      "changed: run scripts/demo.sh and show its output in README.md")
                return 1
    print(f"README.md's demo: {len(shown)} commands, each printing what the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
