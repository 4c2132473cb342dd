#!/usr/bin/env python3
"""The documentation holds together: every relative link in README.md, docs/*.md and
packaging/README.md points to a file that exists (and a #part to one of its headings);
the first page's figures are the ones its measurement pages give; and the LabVIEW and
TestStand table of packaging/README.md has one row for each export of
include/stagemark.h, with that export's prototype and the types that fit it.

    check_docs.py SOURCE_DIR
"""
import pathlib
import re
import sys
import unittest

SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
PAGES = [SOURCE / "README.md", SOURCE / "packaging" / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
EXPORT = re.compile(r"STAGEMARK_API (.+?)\s*(\*?)STAGEMARK_CALL (\w+)\((.*?)\);")

# The table's names for the C types: the return type, and each parameter.
RETURN_TYPES = {"int": "I32", "void": "void", "unsigned char *": "pointer"}
PARAMETERS = {
    "void": "none",
    "unsigned char port": "`port`: U8, by value",
    "int value": "`value`: I32, by value",
    "char *buffer": "`buffer`: C string buffer, 11 bytes",
}


def without_code(text):
    """The text with its fenced blocks and inline code blanked: a link in them is no link."""
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(page):
    """The #parts a page's headings give, as a Markdown renderer makes them."""
    found = set()
    for heading in re.findall(r"^#+\s+(.+?)\s*$", without_code(page.read_text()), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(slug)
    return found


def header_exports():
    """Each export of the header: (name, its prototype as written, return type, parameters)."""
    exports = []
    for match in EXPORT.finditer((SOURCE / "include" / "stagemark.h").read_text()):
        returns = match.group(1).strip() + (" *" if match.group(2) else "")
        prototype = f"{returns}{'' if returns.endswith('*') else ' '}{match.group(3)}({match.group(4)})"
        exports.append((match.group(3), prototype, returns, match.group(4)))
    return exports


class Links(unittest.TestCase):
    def test_every_relative_link_resolves(self):
        checked = 0
        for page in PAGES:
            for target in LINK.findall(without_code(page.read_text())):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address or mailto: not a file of the project
                path, _, part = target.partition("#")
                file = (page.parent / path).resolve() if path else page
                name = page.relative_to(SOURCE)
                with self.subTest(page=str(name), link=target):
                    self.assertTrue(file.exists(), f"{name}: the link {target} points to {file}, which does not "
                                                   "exist; the file moved or was renamed: fix the link")
                    if part and file.suffix == ".md":
                        self.assertIn(part, anchors(file), f"{name}: the link {target} names a part that "
                                                           f"{file.name} has no heading for; fix the link or the heading")
                checked += 1
        self.assertGreater(checked, 10, "hardly any links were found: the link pattern no longer matches")

    def test_the_first_page_links_a_page_for_each_subject(self):
        readme = (SOURCE / "README.md").read_text()
        for page in ("docs/desk.md", "docs/bindings.md", "docs/linux-install.md", "docs/package.md",
                     "docs/measurements.md", "packaging/README.md"):
            with self.subTest(page=page):
                self.assertIn(f"]({page}", readme, f"README.md does not link {page}: a newcomer will not find it")


class Figures(unittest.TestCase):
    def test_each_figure_of_the_first_page_is_one_its_pages_give(self):
        readme = (SOURCE / "README.md").read_text()
        table = readme[readme.index("## Figures"):]
        table = table[:table.index("\n## ")]
        rows = [line.split("|")[1:-1] for line in table.splitlines() if line.startswith("| ") and "---" not in line]
        self.assertGreater(len(rows), 3, "README.md's figures table was not found under '## Figures'")
        pages = " ".join(p.read_text() for p in (SOURCE / "docs").glob("*.md"))
        for what, figure, _ in rows[1:]:
            for number in re.findall(r"\d[\d,.]*", figure):
                with self.subTest(figure=what.strip(), number=number):
                    self.assertIn(number, pages, f"README.md's figure {number} ({what.strip()}) is in no page of "
                                                 "docs/: a figure must be one that was measured and written down "
                                                 "there; measure it again or take the page's")


class LabVIEWTable(unittest.TestCase):
    def setUp(self):
        text = (SOURCE / "packaging" / "README.md").read_text()
        section = text[text.index("## LabVIEW and TestStand"):]
        section = section[:section.index("\n## ")]
        self.rows = {}
        for line in section.splitlines():
            cells = [c.strip() for c in line.split("|")[1:-1]]
            if len(cells) == 4 and re.fullmatch(r"`\w+`", cells[0]):
                name = cells[0].strip("`")
                self.assertNotIn(name, self.rows, f"{name} has two rows in the LabVIEW and TestStand table")
                self.rows[name] = cells

    def test_one_row_for_each_export_and_no_other(self):
        names = [name for name, *_ in header_exports()]
        self.assertEqual(len(names), 46, "the header no longer declares 46 exports: update this test with it")
        self.assertEqual(sorted(self.rows), sorted(names), "the LabVIEW and TestStand table and the header's exports "
                                                           "differ: give every export its row")

    def test_each_row_gives_the_prototype_and_fitting_types(self):
        for name, prototype, returns, parameters in header_exports():
            with self.subTest(export=name):
                row = self.rows.get(name)
                self.assertIsNotNone(row, f"{name} has no row in the LabVIEW and TestStand table")
                self.assertEqual(row[1], f"`{prototype}`", f"{name}: the table's prototype is not the header's")
                self.assertTrue(row[2].startswith(RETURN_TYPES[returns]),
                                f"{name} returns {returns}: its return type must be {RETURN_TYPES[returns]}, "
                                f"not {row[2]}")
                self.assertEqual(row[3], PARAMETERS[parameters], f"{name}({parameters}): wrong parameter settings")
                if name.endswith("_Status"):
                    self.assertIn("0 not recorded, 1 passed, 2 failed", row[2], f"{name}: its values are not given")


if __name__ == "__main__":
    unittest.main(verbosity=1)
