#!/usr/bin/env python3
"""Makes the manual pages from the manual: doc/manual.md is the one source,
doc/fragmerge.1.in and doc/fragmerge-psi4.1.in are written from it (CMake
fills in @PROJECT_VERSION@ and installs them).

    python3 doc/make_man.py            rewrite both pages
    python3 doc/make_man.py --check    exit 1 if a page differs from what
                                       it would write (the test doc_man_pages)
    python3 doc/make_man.py --options FRAGMERGE PYTHON
                                       exit 1 if an option or exit status that
                                       `FRAGMERGE --help`, `PYTHON -m
                                       fragmerge_psi4 --help` or its `coupling
                                       --help` prints is missing from its page
                                       (the test doc_options); 77 (skipped)
                                       when fragmerge-psi4 cannot print its help

Which part of the manual goes to which page: a line `<!-- man PAGE -->`
starts the part of PAGE, `<!-- manual only -->` a part of no page; other
comments are left out. The Synopsis code block's lines go to the page whose
command they start with. The manual keeps to a small Markdown: `##` and
`###` headings, paragraphs, `- ` and `1. ` lists, fenced code, and
two-column tables (a row becomes a tagged paragraph; the header is left out).
Standard library only.
"""

import os
import re
import subprocess
import sys

DOC = os.path.dirname(os.path.abspath(__file__))
MANUAL = os.path.join(DOC, "manual.md")

# Each page: its file, its title line's name, the NAME line, the manual's
# headings that take a man page's standard section names, the heading level
# that becomes .SH, and SEE ALSO.
PAGES = {
    "fragmerge.1": {
        "command": "fragmerge",
        "name": "build a broken-symmetry guess from fragments' formatted "
                "checkpoint files",
        "sections": {"Workflow": "DESCRIPTION"},
        "top": 2,
        "see_also": [r"\fBfragmerge\-psi4\fR(1), which runs Psi4 from "
                     r"merged.fchk and computes J.",
                     "The manual, doc/manual.md of the source distribution: "
                     "this page and fragmerge-psi4(1), with the examples' "
                     "figures, speed and memory, building and testing."],
    },
    "fragmerge-psi4.1": {
        "command": "fragmerge-psi4",
        "name": "run Psi4 from a formatted checkpoint file's orbitals; the "
                "exchange coupling J of a directory prepared for fragmerge",
        "sections": {"fragmerge-psi4": "DESCRIPTION",
                     "Exit status of fragmerge-psi4": "EXIT STATUS"},
        "top": 3,
        "see_also": [r"\fBfragmerge\fR(1).",
                     "The manual, doc/manual.md of the source distribution."],
    },
}

MARKER = re.compile(r"^<!-- (man (\S+)|manual only) -->$")


def fail(message):
    print(f"make_man.py: {message}", file=sys.stderr)
    sys.exit(1)


def escape(text, code=False):
    """Roff's escapes for text; in code a hyphen is a minus sign, so that
    options and commands copy as they are."""
    text = text.replace("\\", r"\e")
    if code:
        text = text.replace("-", r"\-")
    return text


def inline(text):
    """`code` in bold, the rest as text."""
    parts = text.split("`")
    if len(parts) % 2 == 0:
        fail(f"an unclosed ` in: {text}")
    out = []
    for k, part in enumerate(parts):
        if k % 2:
            # blanks that a message holds (a field's width) keep their place
            code = re.sub(r"^ +| {2,}", lambda m: r"\ " * len(m.group()),
                          escape(part, True))
            out.append(rf"\fB{code}\fR")
        else:
            out.append(escape(part))
    return "".join(out)


def text_line(text):
    """One input line of roff: a line that starts with a dot or an
    apostrophe would be a request."""
    return (r"\&" + text) if text[:1] in (".", "'") else text


def read_parts(path):
    """The manual's lines by part: {page or None: [lines]}, in order, with
    comments left out; and the Synopsis lines."""
    parts, page, synopsis = {}, None, []
    lines = open(path, encoding="utf-8").read().split("\n")
    k = 0
    in_synopsis = False
    while k < len(lines):
        line = lines[k]
        m = MARKER.match(line)
        if m:
            page = m.group(2)
            if page is not None and page not in PAGES:
                fail(f"line {k + 1}: no page {page}")
            k += 1
            continue
        if line.startswith("<!--"):
            while "-->" not in lines[k]:
                k += 1
            k += 1
            continue
        if line.startswith("## "):
            in_synopsis = line == "## Synopsis"
        elif in_synopsis and line and not line.startswith("```"):
            synopsis.append(line)
        parts.setdefault(page, []).append(line)
        k += 1
    return parts, synopsis


def blocks(lines):
    """The part's blocks: (kind, payload) in order."""
    k = 0
    out = []
    while k < len(lines):
        line = lines[k]
        if not line.strip():
            k += 1
        elif line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            out.append(("heading", (level, line[level:].strip())))
            k += 1
        elif line.startswith("```"):
            k += 1
            code = []
            while not lines[k].startswith("```"):
                code.append(lines[k])
                k += 1
            out.append(("code", code))
            k += 1
        elif line.startswith("|"):
            rows = []
            while k < len(lines) and lines[k].startswith("|"):
                rows.append(lines[k])
                k += 1
            out.append(("table", rows))
        elif re.match(r"^(- |\d+\. )", line):
            items = []
            while k < len(lines) and re.match(r"^(- |\d+\. |  )", lines[k]):
                m = re.match(r"^(- |\d+\. )", lines[k])
                if m:
                    items.append([m.group(1).strip(), lines[k][m.end():]])
                else:
                    items[-1][1] += " " + lines[k].strip()
                k += 1
            out.append(("list", items))
        else:
            para = []
            while k < len(lines) and lines[k].strip() and not re.match(
                    r"^(#|```|\||- |\d+\. )", lines[k]):
                para.append(lines[k].strip())
                k += 1
            out.append(("paragraph", " ".join(para)))
    return out


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split(" | ")]


def render(page, parts, synopsis):
    page_layout = PAGES[page]
    command = page_layout["command"]
    title = command.upper()
    out = [rf'.\" Made by doc/make_man.py from doc/manual.md: edit the manual, '
           rf'then run doc/make_man.py.',
           f'.TH {escape(title, True)} 1 "" "fragmerge @PROJECT_VERSION@" '
           f'"User Commands"',
           ".nh", ".ad l", ".SH NAME",
           rf"{escape(command, True)} \- {escape(page_layout['name'])}",
           ".SH SYNOPSIS", ".nf"]
    mine = [s for s in synopsis if s.split()[0] == command]
    if not mine:
        fail(f"the Synopsis has no line for {command}")
    for s in mine:
        name, rest = s.split(" ", 1)
        out.append(text_line(rf"\fB{escape(name, True)}\fR {escape(rest, True)}"))
    out.append(".fi")
    if page not in parts:
        fail(f"the manual has no part for {page}")
    seen = set()
    for kind, payload in blocks(parts[page]):
        if kind == "heading":
            level, text = payload
            name = page_layout["sections"].get(text, text.upper())
            seen.add(text)
            macro = ".SH" if level <= page_layout["top"] else ".SS"
            if level < page_layout["top"] and text not in page_layout["sections"]:
                fail(f"{page}: heading {text!r} above the page's level")
            out.append(f'{macro} "{escape(name, True)}"')
        elif kind == "paragraph":
            out += [".PP", text_line(inline(payload))]
        elif kind == "code":
            out += [".PP", ".RS 2", ".nf"]
            out += [text_line(escape(line, True)) for line in payload]
            out += [".fi", ".RE"]
        elif kind == "list":
            for mark, text in payload:
                out.append(r".IP \(bu 2" if mark == "-" else f".IP {mark} 4")
                out.append(text_line(inline(text)))
        elif kind == "table":
            header, rule, *rows = payload
            if len(cells(header)) != 2 or not set(rule) <= set("|-: "):
                fail(f"{page}: only two-column tables: {header}")
            out.append(".PP")  # the rows say what they are: no header
            for row in rows:
                tag, body = cells(row)
                out += [".TP", text_line(inline(tag)), text_line(inline(body))]
    missing = set(page_layout["sections"]) - seen
    if missing:
        fail(f"{page}: the manual has no heading {sorted(missing)}")
    out.append('.SH "SEE ALSO"')
    for k, line in enumerate(page_layout["see_also"]):
        out += [".PP"] if k else []
        out.append(line)
    return "\n".join(out) + "\n"


def pages():
    parts, synopsis = read_parts(MANUAL)
    return {page + ".in": render(page, parts, synopsis) for page in PAGES}


def check_current():
    stale = []
    for name, text in pages().items():
        path = os.path.join(DOC, name)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        stale.append(name)
    if stale:
        verb = "differs" if len(stale) == 1 else "differ"
        fail(f"doc/{' and doc/'.join(stale)} {verb} from doc/manual.md: run "
             f"python3 doc/make_man.py")


def help_text(argv):
    proc = subprocess.run(argv, capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def options_of(help_output):
    """The options a --help lists: the names at the start of its lines."""
    found = set()
    for line in help_output.splitlines():
        m = re.match(r"^\s+((?:-\w|--[\w-]+)(?:[ ,]+(?:-\w|--[\w-]+))*)", line)
        if m:
            found.update(re.findall(r"--?[\w-]+", m.group(1)))
    return found


def exit_statuses_of(help_output):
    after = help_output.split("exit status:", 1)
    if len(after) < 2:
        return set()
    return set(re.findall(r"^\s+(\d+)\s", after[1], re.M))


def documents(page, option):
    """Whether a tag of the page's tagged paragraphs (the line after .TP,
    a table row's first cell) names the option in bold, alone or with its
    value."""
    terms = "\n".join(re.findall(r"^\.TP\n(.*)$", page, re.M))
    return re.search(rf"\\fB{re.escape(escape(option, True))}(\\fR|\\ | )",
                     terms) is not None


def check_options(fragmerge, python):
    problems = []
    status, text = help_text([fragmerge, "--help"])
    if status != 0:
        fail(f"{fragmerge} --help exits with {status}")
    page = open(os.path.join(DOC, "fragmerge.1.in"), encoding="utf-8").read()
    for option in sorted(options_of(text)):
        if not documents(page, option):
            problems.append(f"fragmerge.1.in: no {option}")

    page = open(os.path.join(DOC, "fragmerge-psi4.1.in"),
                encoding="utf-8").read()
    exit_part = page.split('.SH "EXIT STATUS"', 1)[-1].split(".SH", 1)[0]
    for argv in ([python, "-m", "fragmerge_psi4", "--help"],
                 [python, "-m", "fragmerge_psi4", "coupling", "--help"]):
        status, text = help_text(argv)
        if status != 0:
            print(f"SKIP: {' '.join(argv[2:])} exits with {status}: {text.strip()}")
            sys.exit(77)
        for option in sorted(options_of(text)):
            if not documents(page, option):
                problems.append(f"fragmerge-psi4.1.in: no {option}")
        for code in sorted(exit_statuses_of(text)):
            if f"\n.TP\n{code}\n" not in exit_part:
                problems.append(f"fragmerge-psi4.1.in: no exit status {code}")
    if problems:
        fail("; ".join(sorted(set(problems))) + ": add them to doc/manual.md, "
             "then run python3 doc/make_man.py")


def main(argv):
    if argv == ["--check"]:
        check_current()
    elif len(argv) == 3 and argv[0] == "--options":
        check_options(argv[1], argv[2])
    elif not argv:
        for name, text in pages().items():
            with open(os.path.join(DOC, name), "w", encoding="utf-8") as f:
                f.write(text)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
