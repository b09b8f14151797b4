"""The package's fchk reader on small files written by the tests: every array
type in its own layout, the records around it intact, and its refusals."""

import os
import re

import numpy as np
import pytest

from fchk_text import fchk_text, record_lines, text_fields, write_fchk
from fragmerge_psi4.fchk import LAYOUT, MAX_LINE, Fchk, FchkError

TEXT_60 = "".join(chr(ord("a") + k % 26) for k in range(60))

# (kind, values, what the reader gives): counts that fill lines exactly, end
# inside one and stand on one line, so that a wrong layout reads the wrong
# number of lines and then meets the next record.
ARRAY_CASES = [
    ("I", list(range(-3, 10)), np.arange(-3, 10)),
    ("I", list(range(12)), np.arange(12)),
    ("R", [0.5 * k - 3 for k in range(11)], np.array([0.5 * k - 3 for k in range(11)])),
    ("R", [1e-300, -2.5e300, 0.0], np.array([1e-300, -2.5e300, 0.0])),
    ("C", TEXT_60[:49], TEXT_60[:49]),          # 5 fields on one line
    ("C", TEXT_60 + "tail", TEXT_60 + "tail"),  # 6 fields: 5 on a line, then 1
    # a route of 7 fields as one writer lays it out: 60 columns, then 24
    ("C", "# Geom=AllCheck Guess=Read SCRF=Check GenChk B3LYP/6-31G(d) Symm=None Freq=(NoRaman)",
     "# Geom=AllCheck Guess=Read SCRF=Check GenChk B3LYP/6-31G(d) Symm=None Freq=(NoRaman)"),
    ("H", TEXT_60[:41], TEXT_60[:41]),          # 6 fields of 8
    ("H", TEXT_60 + "0123456789ab", TEXT_60 + "0123456789ab"),   # 9 fields, then 1
    ("L", [k % 3 == 0 for k in range(150)], np.array([k % 3 == 0 for k in range(150)])),
    ("L", [True, False], np.array([True, False])),
]


def _array_record(kind, values):
    return text_fields(kind, values) if kind in "CH" else values


@pytest.mark.parametrize("kind,values,expected", ARRAY_CASES,
                         ids=[f"{c[0]}-{len(c[1])}" for c in ARRAY_CASES])
def test_array_of_each_type_in_its_own_layout(tmp_path, kind, values, expected):
    path = write_fchk(tmp_path / "a.fchk", [
        ("Number of basis functions", "I", 2),
        ("Array", kind, _array_record(kind, values)),
        ("Total Energy", "R", -1.5),
    ])
    f = Fchk(path)
    assert f.labels == ["Number of basis functions", "Array", "Total Energy"]
    value = f["Array"]
    if isinstance(expected, str):
        assert value == expected
    else:
        assert value.dtype == expected.dtype and np.array_equal(value, expected)
    assert f["Total Energy"] == -1.5


def test_layouts_are_those_writers_write():
    """Lines per array as the writers lay them out: 6 integers, 5 reals,
    5 character fields of 12, 9 of 8, 72 logicals per line."""
    assert [len(line) for line in record_lines("I", "I", list(range(7)))[1:]] == [72, 12]
    assert [len(line) for line in record_lines("R", "R", [1.0] * 6)[1:]] == [80, 16]
    assert [len(line) for line in record_lines("C", "C", ["x"] * 6)[1:]] == [60, 12]
    assert [len(line) for line in record_lines("H", "H", ["x"] * 10)[1:]] == [72, 8]
    assert [len(line) for line in record_lines("L", "L", [True] * 73)[1:]] == [72, 1]


def test_one_line_records_and_matrix(tmp_path):
    path = write_fchk(tmp_path / "a.fchk", [
        ("Number of basis functions", "I", 2),
        ("Total Energy", "R", -1.5),
        ("Some flag", "L", True),
        ("Alpha MO coefficients", "R", [0.5, -0.25, 1e-3, 2.0, 1.0, 3.0]),
    ])
    f = Fchk(path)
    assert f.nbf == 2 and f["Total Energy"] == -1.5 and f["Some flag"] is True
    assert np.array_equal(f.mo_coefficients("Alpha MO coefficients"),
                          np.array([[0.5, 1e-3, 1.0], [-0.25, 2.0, 3.0]]))


def test_character_fields_keep_inner_blanks_of_trimmed_lines(tmp_path):
    """A writer may drop a line's trailing blanks; the text stays the same."""
    text = fchk_text([("Title words", "C", ["ab", "cd", "ef", "gh", "ij", "kl"])])
    trimmed = "\n".join(line.rstrip() for line in text.splitlines()) + "\n"
    (tmp_path / "a.fchk").write_text(trimmed)
    assert Fchk(tmp_path / "a.fchk")["Title words"] == (
        "ab          cd          ef          gh          ij          kl")


def _lines(text):
    return text.splitlines()


# (what is wrong, how the file's lines are changed, the message and its line)
REFUSAL_CASES = [
    ("values cut short", lambda ls: ls[:-1], "Array: the file ends before its 13 values", 5),
    ("a value missing", lambda ls: ls[:-1] + [ls[-1][:-12]],
     "Array: not a line of 1 whole field of 12 columns", 6),
    ("a further value", lambda ls: ls[:-1] + [ls[-1] + "           1"],
     "Array: not a line of 1 whole field of 12 columns", 6),
    ("a blank field", lambda ls: ls[:3] + [" " * 12 + ls[3][12:]] + ls[4:],
     "Array: not a line of 6 whole fields of 12 columns", 4),
    ("not a number", lambda ls: ls[:-1] + [ls[-1].replace("9", "x")],
     "Array: malformed integer field 'x'", 6),
    ("no type letter", lambda ls: ls + ["Stray text"], "not a record: 'Stray text'", 7),
    ("a sign as the count", lambda ls: ls[:2] + [ls[2][:49] + "           -"] + ls[3:],
     "Array: malformed count after N= '-'", 3),
    ("a count right of its field", lambda ls: ls[:2] + [ls[2][:49] + "            13"] + ls[3:],
     "Array: malformed count after N= '13'", 3),
    ("a logical not T or F", None, "Flags: not 3 logical values (T or F)", 4),
]


@pytest.mark.parametrize("what,change,message,line", REFUSAL_CASES,
                         ids=[c[0] for c in REFUSAL_CASES])
def test_refusals_name_the_file_and_line(tmp_path, what, change, message, line):
    if change is None:
        lines = _lines(fchk_text([("Flags", "L", [True, False, True])]))
        lines[-1] = "T?T"
    else:
        lines = change(_lines(fchk_text([("Array", "I", list(range(-3, 10)))])))
    path = tmp_path / "a.fchk"
    path.write_text("\n".join(lines) + "\n")
    with pytest.raises(FchkError) as e:
        Fchk(path)
    assert str(e.value) == f"{message} ({path}:{line})"


def test_a_file_without_line_ends_is_refused_at_the_line_limit(tmp_path):
    """Read line by line, so the reader stops at the first line that cannot
    be a record instead of taking the whole file into memory."""
    path = tmp_path / "zeros.fchk"
    path.write_bytes(b"title\nSP RHF STO-3G\n" + b"\0" * (10 * MAX_LINE))
    with pytest.raises(FchkError) as e:
        Fchk(path)
    assert str(e.value) == (f"longer than {MAX_LINE} bytes: not a formatted checkpoint "
                            f"file ({path}:3)")


def test_missing_file_and_short_file(tmp_path):
    with pytest.raises(FchkError, match=r"a.fchk: No such file or directory$"):
        Fchk(tmp_path / "a.fchk")
    (tmp_path / "b.fchk").write_text("one line\n")
    with pytest.raises(FchkError, match=r"fewer than two lines"):
        Fchk(tmp_path / "b.fchk")


def test_layouts_are_the_binarys():
    """The reader's layout table says what the binary's format header says."""
    header = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "src", "checkpoint", "format.h")
    with open(header, encoding="ascii") as f:
        text = f.read()
    layouts = {kind: (int(per_line), int(width)) for kind, per_line, width in re.findall(
        r"ArrayLayout k\w+Layout\{'(\w)', (\d+), (\d+)\}", text)}
    assert layouts == LAYOUT
