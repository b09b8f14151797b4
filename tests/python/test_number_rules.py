"""The reader's number rules against the shared case tables (tests/cases,
which the C++ tests run too), its fast path for the written form against
its exact path, and whole files whose numbers are written otherwise."""

import math
import os
import random
import struct

import numpy as np
import pytest

from fchk_text import fchk_text
from fragmerge_psi4.fchk import (LAYOUT, Fchk, FchkError, MalformedNumber, decode_text,
                                 parse_int_field, parse_label_record, parse_real_field,
                                 real_fields)

CASES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cases")
REAL_WIDTH = LAYOUT["R"][1]
_ESCAPES = {ord("s"): b" ", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r",
            ord("\\"): b"\\"}


def unescape(text):
    """A table's byte string: \\s \\t \\n \\r \\\\ \\xHH, every other byte itself."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != ord("\\"):
            out.append(c)
            i += 1
            continue
        e = text[i + 1]
        if e == ord("x"):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += _ESCAPES[e]     # any other escape is a fault of the table
            i += 2
    return bytes(out)


def table(name, columns):
    """[(bytes of the first column, the other columns as text ..., note)] of a
    table of tests/cases; pytest params with the notes as ids."""
    path = os.path.join(CASES, name)
    cases = []
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip(b"\n")
            if line.startswith(b"#") or not line:
                continue
            fields = line.split(b"\t")
            assert len(fields) == columns, f"{path}:{number}: {len(fields)} columns"
            rest = [x.decode("ascii") for x in fields[1:]]
            cases.append(pytest.param(unescape(fields[0]), *rest[:-1],
                                      id=f"{number}: {rest[-1]}"))
    return cases


def same_double(value, expected):
    """Whether a double is the table's EXPECTED: a hex float to the bit, inf,
    -inf or nan (any NaN)."""
    if expected == "nan":
        return math.isnan(value)
    want = float(expected) if expected in ("inf", "-inf") else float.fromhex(expected)
    return struct.pack("<d", value) == struct.pack("<d", want)


@pytest.mark.parametrize("field, expected", table("integer_fields.tsv", 3))
def test_integer_fields(field, expected):
    if expected == "malformed":
        with pytest.raises(MalformedNumber):
            parse_int_field(field)
    else:
        assert parse_int_field(field) == int(expected)


@pytest.mark.parametrize("field, expected", table("real_fields.tsv", 3))
def test_real_fields_one_by_one_and_in_a_block(field, expected):
    """The exact path on the field, and the block reader (which takes the
    fast path where it can) on the field among written-form neighbours."""
    field = field.ljust(REAL_WIDTH)
    neighbour = b" -4.27430350E-01"
    block = neighbour + field + neighbour
    values, bad = real_fields(block, 3)
    if expected == "malformed":
        with pytest.raises(MalformedNumber):
            parse_real_field(field)
        assert bad == 1
    else:
        assert same_double(parse_real_field(field), expected)
        assert bad is None and same_double(float(values[1]), expected)
        assert values[0] == values[2] == -0.42743035


@pytest.mark.parametrize("record, label, kind, value", table("records.tsv", 5))
def test_label_records(record, label, kind, value):
    if value == "malformed":
        with pytest.raises(MalformedNumber):
            parse_label_record(record)
        return
    head = parse_label_record(record.removesuffix(b"\r"))
    assert (head.label, head.kind) == (label, kind)
    if value.startswith("N="):
        assert (head.count, head.value) == (int(value[2:]), None)
    else:
        assert (head.count, head.value) == (None, int(value))


@pytest.mark.parametrize("record, label, kind, value",
                         [c for c in table("records.tsv", 5) if not c.values[3].startswith("N=")])
def test_integer_scalars_in_a_file(tmp_path, record, label, kind, value):
    """A scalar record among others in a file: its value, or (a scalar or an
    array's header) a refusal that names its file and line."""
    path = tmp_path / "a.fchk"
    path.write_bytes(b"title\nSP        UHF                 STO-3G\n"
                     b"Charge                                     I                0\n"
                     + record + b"\n"
                     + b"Multiplicity                               I                1\n")
    if value == "malformed":
        with pytest.raises(FchkError) as e:
            Fchk(path)
        assert str(e.value).startswith(f"{label}: malformed ")
        assert str(e.value).endswith(f" ({path}:4)")
    else:
        f = Fchk(path)
        assert f.labels == ["Charge", label, "Multiplicity"]
        assert f[label] == int(value) and f["Multiplicity"] == 1


def written_form(rng, exponents):
    """A random field in the written form: sign, nine digits, E/e/D/d, a
    two-digit exponent."""
    digits = "".join(rng.choice("0123456789") for _ in range(9))
    return (f" {rng.choice(' -')}{digits[0]}.{digits[1:]}{rng.choice('EeDd')}"
            f"{rng.choice(exponents):+03d}").encode("ascii")


def test_the_fast_path_is_the_exact_path():
    """Written-form fields, exponents across and beyond the fast path's
    range: the block reader's values, bit for bit, are the exact path's,
    and both are Python's own correctly rounded float() of the text."""
    rng = random.Random(20270103)
    fields = [written_form(rng, range(-40, 41)) for _ in range(20000)]
    fields += [b"  0.00000000E+00", b" -0.00000000E+00", b"  9.99999999E+30",
               b"  1.00000000E-14", b" -9.99999999D-30", b"  1.23456789e+22"]
    values, bad = real_fields(b"".join(fields), len(fields))
    assert bad is None
    exact = np.array([parse_real_field(f) for f in fields])
    by_float = np.array([float(f.replace(b"D", b"E").replace(b"d", b"e")) for f in fields])
    assert values.tobytes() == exact.tobytes()
    assert exact.tobytes() == by_float.tobytes()


def test_a_file_written_otherwise_reads_as_the_written_form(tmp_path):
    """D exponents, sign exponents and a CR LF file give the same values as
    the written form; a Latin-1 title is its Latin-1 text."""
    records = [("Number of basis functions", "I", 2),
               ("Current cartesian coordinates", "R", [0.0, 0.0, -0.7, 0.0, 0.0, 0.7]),
               ("Alpha MO coefficients", "R", [0.42743035, -1.5e-3, 2.0, 1e-12])]
    plain = fchk_text(records, title="Hämatit")
    (tmp_path / "plain.fchk").write_text(plain, encoding="utf-8")
    variants = {
        "d_exponents.fchk": plain.replace("E-", "D-").replace("E+", "d+").encode("utf-8"),
        "sign_exponents.fchk": plain.replace("E-", "-0").replace("E+", "+0").encode("utf-8"),
        "crlf.fchk": plain.replace("\n", "\r\n").encode("utf-8"),
        "latin1.fchk": plain.encode("latin-1"),
    }
    reference = Fchk(tmp_path / "plain.fchk")
    assert reference.title == "Hämatit"
    for name, data in variants.items():
        (tmp_path / name).write_bytes(data)
        f = Fchk(tmp_path / name)
        assert f.labels == reference.labels, name
        assert f.title == "Hämatit", name
        for label in reference.labels:
            np.testing.assert_array_equal(f[label], reference[label], err_msg=name)


@pytest.mark.parametrize("data, text", [
    (b"plain", "plain"),
    ("Hämatit".encode("utf-8"), "Hämatit"),
    ("Hämatit".encode("latin-1"), "Hämatit"),    # not UTF-8: Latin-1
    (b"\xff\xfe", "\xff\xfe"),
])
def test_text_is_utf8_else_latin1(data, text):
    assert decode_text(data) == text


@pytest.mark.parametrize("value, message", [
    ("NaN", "Alpha MO coefficients: value 3 is not a finite number"),
    ("-Infinity", "Alpha MO coefficients: value 3 is not a finite number"),
    ("1.0E+400", "Alpha MO coefficients: value 3 is not a finite number"),
])
def test_a_coefficient_that_is_no_finite_number_is_refused(tmp_path, value, message):
    text = fchk_text([("Number of basis functions", "I", 2),
                      ("Alpha MO coefficients", "R", [0.5, 0.5, 7.0, -0.5])])
    path = tmp_path / "a.fchk"
    path.write_text(text.replace("  7.00000000E+00", f"{value:>16s}"))
    f = Fchk(path)
    with pytest.raises(FchkError) as e:
        f.mo_coefficients("Alpha MO coefficients")
    assert str(e.value) == f"{message} ({path}:5)"
