"""Small formatted checkpoint files written by the tests, in writers' layout.

A record is (label, kind, value): kind "I", "R", "C", "H" or "L"; a list or
tuple value makes an array record ("N=" and the count, then the values in
lines of that kind's layout), anything else a one-line record.

Layout per array kind (values per line, columns per value):
I 6 of 12, R 5 of 16 (%16.8E), C 5 of 12, H 9 of 8, L 72 of 1 (T or F).
A C or H array's value is its text, cut into fields of its width; its
count is the number of fields.
"""

LAYOUT = {"I": (6, 12), "R": (5, 16), "C": (5, 12), "H": (9, 8), "L": (72, 1)}


def _field(kind, value, width):
    if kind == "I":
        return f"{int(value):{width}d}"
    if kind == "R":
        return f"{float(value):{width}.8E}"
    if kind == "L":
        return "T" if value else "F"
    return f"{value:<{width}s}"


def text_fields(kind, text):
    """A C or H array's text cut into its fields."""
    width = LAYOUT[kind][1]
    return [text[k:k + width] for k in range(0, len(text), width)] or [""]


def record_lines(label, kind, value):
    """The lines of one record, without line ends."""
    if not isinstance(value, (list, tuple)):
        if kind == "I":
            return [f"{label:<43s}I{int(value):17d}"]
        if kind == "R":
            return [f"{label:<43s}R{float(value):27.15E}"]
        if kind == "L":
            return [f"{label:<43s}L{'T' if value else 'F':>17s}"]
        return [f"{label:<43s}{kind}     {value}"]
    per_line, width = LAYOUT[kind]
    lines = [f"{label:<43s}{kind}   N={len(value):12d}"]
    for k in range(0, len(value), per_line):
        lines.append("".join(_field(kind, v, width) for v in value[k:k + per_line]))
    return lines


def fchk_text(records, title="test file", type_line="SP        RHF                 STO-3G"):
    lines = [title, type_line]
    for label, kind, value in records:
        lines += record_lines(label, kind, value)
    return "\n".join(lines) + "\n"


def write_fchk(path, records, **header):
    path.write_text(fchk_text(records, **header))
    return path
