#!/usr/bin/env python3
"""The line's page as a browser shows it: docs/desk.md's bad line run with --html, the page
rendered by headless Chromium, and what the rendered page holds checked against the line's
own JSON report of the same run.

Environment as for line_test.py; Chromium is Debian's package (scripts/install-deps.sh).
"""
import html.parser
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import line_test
from line_test import BAD_STATION, STATION

CHROMIUM = shutil.which("chromium")
# A station's name can hold anything but a blank: a name that is markup must show as text.
MARKUP_NAME = "<i>bsn</i>"


class Rendered(html.parser.HTMLParser):
    """The text of a rendered page, by where it stands: each station's group of the route,
    the group outside every station run, each row of the table of phones, and the whole.
    Also every element's tag."""

    def __init__(self, dom):
        super().__init__(convert_charrefs=True)
        self.tags, self.open, self.stations, self.cycles, self.outside, self.phones = [], [], [], [], [], []
        self.text = []
        self.feed(dom)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        cls = dict(attrs).get("class", "")
        place = {("g", "station"): self.stations, ("g", "cycle"): self.cycles, ("g", "outside"): self.outside}.get(
            (tag, cls))
        if tag == "tr" and dict(attrs).get("id", "").startswith("phone-"):
            place = self.phones
        if place is not None:
            place.append([])
        self.open.append((tag, place))

    def handle_endtag(self, tag):
        while self.open and self.open.pop()[0] != tag:
            pass

    def handle_data(self, data):
        if not data.strip():
            return
        self.text.append(data.strip())
        for _, place in self.open:
            if place is not None:
                place[-1].append(data.strip())


class PageInBrowser(line_test.Desk):
    def test_the_readme_bad_line_as_chromium_renders_its_page(self):
        self.assertTrue(CHROMIUM, "chromium is not installed: the page cannot be rendered; run "
                                  "scripts/install-deps.sh as root (Debian's package chromium)")
        readme_line = (pathlib.Path(__file__).parent.parent / "examples" / "desk.line").read_text()
        readme_line = readme_line.replace("build/linux/bin/station", STATION).replace("bsn ", MARKUP_NAME + " ", 1)
        text = "\n".join(f"ct 3 CT {BAD_STATION} skip-route-check {{port}} CT BSN BT" if line.startswith("ct ")
                         else line for line in readme_line.splitlines()) + "\n"
        path, page = self.files / "desk.line", self.files / "line.html"
        path.write_text(text)
        result = self.phone("line", path, "--phones", 50, "--faults", "0.05", "--seed", 1, "--json", "--html", page)
        self.assertEqual(result.returncode, 1, result.stderr)
        report = json.loads(result.stdout)
        self.assertTrue(report["escapes"], "the line without a route check at ct lets strays escape")

        with tempfile.TemporaryDirectory() as profile:
            shown = subprocess.run(
                [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--dump-dom", page.as_uri()],
                capture_output=True, text=True, timeout=180)
        self.assertEqual(shown.returncode, 0, f"chromium could not render the page: {shown.stderr[-2000:]}")
        rendered = Rendered(shown.stdout)

        self.assertIn("Line of 4 stations, 50 phones, seed 1", rendered.text)
        self.assertFalse({"script", "img", "link", "iframe", "object", "embed", "i"} & set(rendered.tags),
                         "nothing from elsewhere, and no station's name became markup")
        names = [s["name"] for s in report["stations"]]
        self.assertEqual(names, [MARKUP_NAME, "bt", "ct", "ft"])
        self.assertEqual(len(rendered.stations), 4, "one drawn station a station")
        for drawn, tally in zip(rendered.stations, report["stations"]):
            with self.subTest(tally["name"]):
                self.assertEqual(drawn[:2], [tally["name"], f"COM{tally['port']} {tally['stage']}"])
                y = tally["yield"]
                self.assertEqual(drawn[2:12], ["came in", str(tally["runs"]), "passed", str(y["passed"]), "failed",
                                               str(y["failed"]), "refused", str(y["refused"]), "strays",
                                               str(y["strays"])])
                escapes = [e["phone"] for e in report["escapes"] if e["station"] == tally["name"]]
                label = f"{len(escapes)} escape" + ("s" if len(escapes) > 1 else "")
                marked = [f"escapes on phones {', '.join(escapes)}", label] if escapes else []
                self.assertEqual(drawn[14:], marked)
        self.assertEqual(rendered.outside, [], "every escape was written by a station of the line")
        self.assertEqual([cycle[0] for cycle in rendered.cycles], names)
        self.assertTrue(all(cycle[-1].endswith("floor 179.9 ms") for cycle in rendered.cycles), rendered.cycles)

        self.assertEqual([row[1] for row in rendered.phones], [p["phone"] for p in report["each_phone"]],
                         "every phone in the order it came, once")
        for row, fate in zip(rendered.phones, report["each_phone"]):
            where = fate["reason"] if fate["left_at"] is None else f"left at {fate['left_at']}: {fate['reason']}"
            self.assertEqual(row[2:4], ["yes" if fate["finished"] else "no", where])
        whole = " ".join(rendered.text)
        for escape in report["escapes"]:
            self.assertIn(f"{escape['station']} , phone {escape['phone']} : {escape['detail']}", whole)


if __name__ == "__main__":
    unittest.main(verbosity=2)
