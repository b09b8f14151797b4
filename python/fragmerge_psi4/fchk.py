"""Reads the records of a formatted checkpoint file (.fchk) into numpy, by
the same rules as the fragmerge binary (src/checkpoint/format.h, fields.h).

The file is read as bytes, line by line, one record's lines at a time,
never whole.  A record is its line without the line feed (and without one
carriage return before it), cut or blank-filled to 80 columns:

  columns  1-40  the label (trailing blanks dropped)
              44  the type: I integers, R reals, C and H characters, L
                  logicals (T or F)
  an array:  "N=" in columns 48-49, the count in columns 50-61, then that
             many values in lines of the type's layout (LAYOUT: values per
             line, columns per value).  In the MO coefficients a line
             shorter than its fields gives blank fields, 0.0 (except the
             file's last line without a line feed: the file was cut
             there); in other integer and real arrays every line holds
             its values in full and nothing after them.
  a scalar:  an integer in columns 54-61, a real in columns 45-71, a
             logical T or F, a character value as its text
  after an integer scalar or a count, columns 62-80 are blank (after a
  real scalar, columns 72-80): anything there is no value of the field.

Number fields (the README's "Numbers in the checkpoint files"):
- integer: blanks anywhere are ignored, one sign may precede the digits,
  any other byte is malformed; all blanks read as 0, a sign alone is
  malformed;
- real: leading blanks and bytes 9-13 skipped; an optional sign; digits
  with at most one decimal point, blanks after the first digit ignored;
  an optional exponent: E, D or Q in either case and a signed integer, or
  a sign right after the digits (1.5-003 is 0.0015); the value is the
  digits' face value rounded once to the nearest double (beyond the range:
  an infinity, below it: zero); inf, infinity and nan in any case; a blank
  field is 0.0.
Blocks of reals in the written form (" -4.27430350E-01": blank, blank or
minus, digit, point, eight digits, E or D, sign, two digits) take a
vectorised path exact by construction; every other field the exact path
(parse_real_field), against which a test holds the fast one.

Titles, labels and character values are decoded as UTF-8, or as Latin-1
where they are not UTF-8 (every byte is then one character).  A file that
cannot be read raises FchkError (a ValueError) with a one-line message
that ends with the file and line: "message (file:line)"; where there is
no line (a record that is missing, a file that cannot be opened) it begins
with the file: "file: message".

Needs numpy only.
"""

import re
from dataclasses import dataclass

import numpy as np

# (values per line, columns per value) of an array record's lines: the
# fragmerge binary's own table (src/checkpoint/format.h), which a test holds
# this one against.
LAYOUT = {"I": (6, 12), "R": (5, 16), "C": (5, 12), "H": (9, 8), "L": (72, 1)}

RECORD_WIDTH = 80
LABEL_WIDTH = 40
TYPE_COLUMN = 43               # 0-based: column 44
COUNT_MARK = slice(47, 49)     # "N=" in columns 48-49
COUNT_FIELD = slice(49, 61)    # the count in columns 50-61
INT_VALUE_FIELD = slice(53, 61)   # an integer scalar in columns 54-61
REAL_VALUE_FIELD = slice(44, 71)  # a real scalar in columns 45-71

# Records are 80 columns (a title or type line may run a little longer); a
# line far beyond that is not a record, and a file with no line ends at all
# (e.g. a device that never ends) is refused after this many bytes instead
# of being read whole into memory.
MAX_LINE = 4096

# Sections read as fragmerge reads the blocks it merges: a value line
# shorter than its fields gives blank fields, 0.0, for the missing ones.
# The lines of every other integer or real array hold each of their values
# in full and nothing after the last one, as fragmerge reads the atoms'
# records.
BLOCK_LABELS = ("Alpha MO coefficients", "Beta MO coefficients")

_BLANK = 0x20
_SKIPPED_FIRST = b" \t\n\x0b\x0c\r"     # blanks and bytes 9-13 before a real
_DIGITS = b"0123456789"
_EXPONENT_LETTERS = b"eEdDqQ"
_WORDS = {b"inf": float("inf"), b"infinity": float("inf"), b"nan": float("nan")}
_EXPONENT_CAP = 100000          # beyond every double's range
_INT64_MAX = 2 ** 63 - 1
# an integer field as writers write it: int() reads it as the rules do
_PLAIN_INT = re.compile(rb" *-?[0-9]+")
# exact powers of ten: m * 10^k is one correctly rounded operation for them
_MAX_EXACT_POW10 = 22
_POW10 = np.array([10.0 ** k for k in range(_MAX_EXACT_POW10 + 1)])


class FchkError(ValueError):
    """A file that cannot be read as a formatted checkpoint file."""


class MalformedNumber(ValueError):
    """A number field that breaks the field rules."""


def decode_text(data):
    """Bytes of a title, label or character value as text: UTF-8, or Latin-1
    where they are not UTF-8."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def _shown(data):
    """A field or line for a message, its odd bytes escaped."""
    return repr(decode_text(data).rstrip())


def parse_int_field(field):
    """The integer of a field (bytes) by the integer rules; MalformedNumber
    otherwise."""
    if _PLAIN_INT.fullmatch(field) and len(field) < 19:
        return int(field)
    negative = sign_seen = digit_seen = False
    magnitude = 0
    for c in field:
        if c == _BLANK:
            continue
        if c in b"+-":
            if sign_seen or digit_seen:
                raise MalformedNumber("a sign after a sign or a digit")
            sign_seen, negative = True, c == 0x2D
        elif c in _DIGITS:
            magnitude = magnitude * 10 + (c - 0x30)
            if magnitude > _INT64_MAX:
                raise MalformedNumber("beyond a 64-bit integer")
            digit_seen = True
        else:
            raise MalformedNumber("not a digit, blank or sign")
    if sign_seen and not digit_seen:
        raise MalformedNumber("a sign alone")
    return -magnitude if negative else magnitude


def parse_real_field(field):
    """The double of a real field (bytes, any width) by the real rules,
    correctly rounded; MalformedNumber otherwise.  The exact path that
    every field off the written form takes."""
    end = len(field)
    p = 0
    while p < end and field[p] in _SKIPPED_FIRST:
        p += 1
    if p == end:
        return 0.0
    negative = False
    if field[p] in b"+-":
        negative = field[p] == 0x2D
        p += 1
    while p < end and field[p] == _BLANK:
        p += 1
    if p < end and field[p] in b"iInN":
        word = field[p:].split(b" ", 1)
        if len(word[0]) > 8 or (len(word) > 1 and word[1].strip(b" ")):
            raise MalformedNumber("text after the word")
        value = _WORDS.get(word[0].lower())
        if value is None:
            raise MalformedNumber("no number and not inf, infinity or nan")
        return -value if negative else value

    # the mantissa: digits with at most one point, blanks ignored
    digits = bytearray()
    fraction_digits = 0
    point = any_digit = False
    while p < end:
        c = field[p]
        if c == _BLANK:
            pass
        elif c in _DIGITS:
            any_digit = True
            if point:
                fraction_digits += 1
            if digits or c != 0x30:
                digits.append(c)
        elif c == 0x2E:
            if point:
                raise MalformedNumber("a second decimal point")
            point = True
        else:
            break
        p += 1
    if not any_digit:
        raise MalformedNumber("no digits")

    # the exponent: nothing, a letter and a signed integer, or a sign and one
    exponent = 0
    if p < end:
        if field[p] in _EXPONENT_LETTERS:
            p += 1
            while p < end and field[p] == _BLANK:
                p += 1
        elif field[p] not in b"+-":
            raise MalformedNumber("not a digit, point or exponent")
        negative_exponent = False
        if p < end and field[p] in b"+-":
            negative_exponent = field[p] == 0x2D
            p += 1
        any_exponent_digit = False
        while p < end:
            c = field[p]
            p += 1
            if c == _BLANK:
                continue
            if c not in _DIGITS:
                raise MalformedNumber("not a digit in the exponent")
            any_exponent_digit = True
            if exponent < _EXPONENT_CAP:
                exponent = exponent * 10 + (c - 0x30)
        if not any_exponent_digit:
            raise MalformedNumber("an exponent without digits")
        if negative_exponent:
            exponent = -exponent
    if not digits:
        return -0.0 if negative else 0.0
    # Python's float() of a decimal string is correctly rounded, to an
    # infinity beyond the range and to zero below it
    magnitude = float(f"{digits.decode('ascii')}e{exponent - fraction_digits}")
    return -magnitude if negative else magnitude


def real_fields(buf, count):
    """The `count` 16-column real fields of `buf` (bytes, at least count * 16
    long) as a float64 array, and the index of the first malformed field or
    None.  Fields in the written form are converted all at once: their nine
    digits m and exponent e give m * 10^(e-8), one correctly rounded
    operation while |e - 8| <= 22; every other field takes parse_real_field."""
    width = LAYOUT["R"][1]
    a = np.frombuffer(buf, dtype=np.uint8, count=count * width).reshape(count, width)
    d = a - np.uint8(0x30)          # a digit is 0-9, anything else wraps above
    is_digit = d < 10
    written = ((a[:, 0] == _BLANK) & ((a[:, 1] == _BLANK) | (a[:, 1] == 0x2D))
               & is_digit[:, 2] & (a[:, 3] == 0x2E) & is_digit[:, 4:12].all(axis=1)
               & (((a[:, 12] | 0x20) == 0x65) | ((a[:, 12] | 0x20) == 0x64))
               & ((a[:, 13] == 0x2B) | (a[:, 13] == 0x2D)) & is_digit[:, 14:16].all(axis=1))
    magnitude = d[:, 14].astype(np.int64) * 10 + d[:, 15]
    k = np.where(a[:, 13] == 0x2D, -magnitude, magnitude) - 8
    fast = written & (np.abs(k) <= _MAX_EXACT_POW10)
    weights = 10 ** np.arange(8, -1, -1, dtype=np.int64)
    m = (d[:, [2, 4, 5, 6, 7, 8, 9, 10, 11]].astype(np.int64) @ weights).astype(np.float64)
    power = _POW10[np.minimum(np.abs(k), _MAX_EXACT_POW10)]
    values = np.where(k >= 0, m * power, m / power)
    values = np.where(a[:, 1] == 0x2D, -values, values)
    for i in np.flatnonzero(~fast):
        try:
            values[i] = parse_real_field(buf[i * width:(i + 1) * width])
        except MalformedNumber:
            return values, int(i)
    return values, None


def int_fields(buf, count):
    """The `count` 12-column integer fields of `buf` as an int64 array, and
    the index of the first malformed field or None."""
    width = LAYOUT["I"][1]
    values = np.zeros(count, dtype=np.int64)
    for i in range(count):
        try:
            values[i] = parse_int_field(buf[i * width:(i + 1) * width])
        except MalformedNumber:
            return values, i
    return values, None


def _blank(data):
    return not data.strip(b" ")


class _Lines:
    """The lines of a binary file with their numbers, as iodata's
    LineIterator keeps them: error() names the file and the line."""

    def __init__(self, f, filename):
        self.f = f
        self.filename = filename
        self.lineno = 0              # of the last line read, 1-based
        self.terminated = True       # whether it ended in a line feed

    def next(self):
        """The next line without its line feed (and one carriage return
        before it), or None at the end of the file."""
        line = self.f.readline(MAX_LINE + 1)
        if not line:
            return None
        self.lineno += 1
        if line[-1] == 10:          # a line feed
            self.terminated = True
            line = line[:-2] if line[-2:] == b"\r\n" else line[:-1]
        else:
            self.terminated = False
            if len(line) > MAX_LINE:
                raise self.error(f"longer than {MAX_LINE} bytes: not a formatted "
                                 f"checkpoint file")
            if line[-1:] == b"\r":
                line = line[:-1]
        return line

    def error(self, message, lineno=None):
        return FchkError(f"{message} ({self.filename}:{self.lineno if lineno is None else lineno})")


def _record(line):
    """A line as its record: cut or blank-filled to 80 columns."""
    return line[:RECORD_WIDTH].ljust(RECORD_WIDTH)


class NotARecord(ValueError):
    """A line that is no label record."""


@dataclass(frozen=True)
class LabelRecord:
    label: str
    kind: str            # the type letter
    count: object        # an array's count, or None for a scalar
    value: object        # a scalar's value, or None for an array



def _scalar(record, field, parse, kind):
    """The value of a scalar record's field (a slice of the record), read by
    `parse`; the record's columns after the field must be blank."""
    try:
        if not _blank(record[field.stop:]):
            raise MalformedNumber
        return parse(record[field])
    except MalformedNumber:
        raise MalformedNumber(f"malformed {kind} field (columns {field.start + 1}-"
                              f"{field.stop}, nothing after them): "
                              f"{_shown(record[field.start:].strip())}") from None


def parse_label_record(line):
    """A label record's line (bytes, without its line feed) as a
    LabelRecord.  Raises NotARecord for a line without a label and type,
    MalformedNumber (its text saying which field) for a number that breaks
    the field rules."""
    record = _record(line)
    label = decode_text(record[:LABEL_WIDTH].rstrip(b" "))
    kind = chr(record[TYPE_COLUMN])
    if kind not in LAYOUT or not label:
        raise NotARecord(f"not a record: {_shown(line)}")
    if record[COUNT_MARK] == b"N=":
        field = record[COUNT_FIELD]
        try:
            if not _blank(record[COUNT_FIELD.stop:]):
                raise MalformedNumber
            count = parse_int_field(field)
        except MalformedNumber:
            raise MalformedNumber(f"malformed count after N= "
                                  f"{_shown(record[COUNT_FIELD.start:].strip())}") from None
        if count < 0:
            raise MalformedNumber(f"a negative count after N=: {count}")
        return LabelRecord(label, kind, count, None)
    if kind == "I":
        value = _scalar(record, INT_VALUE_FIELD, parse_int_field, "integer")
    elif kind == "R":
        value = _scalar(record, REAL_VALUE_FIELD, parse_real_field, "real")
    else:
        text = record[TYPE_COLUMN + 1:].strip(b" ")
        if kind == "L":
            if text not in (b"T", b"F"):
                raise MalformedNumber(f"not a logical value (T or F): {_shown(text)}")
            value = text == b"T"
        else:
            value = decode_text(text)
    return LabelRecord(label, kind, None, value)


def _not_whole(label, n, width):
    return f"{label}: not a line of {n} whole field{'s' if n != 1 else ''} of {width} columns"


class Fchk:
    """The records of an fchk file: title, type line, {label: value}.

    Integer and real records become Python numbers or numpy arrays,
    logical ones bools or numpy bool arrays; character records are kept
    as their text.
    """

    def __init__(self, path):
        self.path = str(path)
        self.labels = []          # in file order
        self.records = {}
        self._label_lines = {}
        self._value_lines = {}    # an array's (first value line, values per line)
        try:
            with open(path, "rb") as f:
                self._read(_Lines(f, self.path))
        except OSError as e:
            raise FchkError(f"{self.path}: {e.strerror}") from None

    def error(self, label, message, index=None):
        """FchkError naming the record's line, or with `index` the line of
        its value of that 0-based index."""
        line = self._label_lines[label]
        if index is not None:
            first, per_line = self._value_lines[label]
            line = first + index // per_line
        return FchkError(f"{label}: {message} ({self.path}:{line})")

    def _read(self, lines):
        header = [lines.next(), lines.next()]
        if header[1] is None:
            raise FchkError(f"not a formatted checkpoint file: fewer than two lines "
                            f"({self.path}:{lines.lineno})")
        self.title, self.type_line = (decode_text(h) for h in header)
        while True:
            line = lines.next()
            if line is None:
                return
            if _blank(line):
                continue
            try:
                head = parse_label_record(line)
            except NotARecord as e:
                raise lines.error(str(e)) from None
            except MalformedNumber as e:
                label = decode_text(_record(line)[:LABEL_WIDTH].rstrip(b" "))
                raise lines.error(f"{label}: {e}") from None
            self._label_lines[head.label] = lines.lineno
            value = head.value
            if head.count is not None:
                value = self._array(lines, head.label, head.kind, head.count)
            self.labels.append(head.label)
            self.records[head.label] = value

    def _array(self, lines, label, kind, count):
        per_line, width = LAYOUT[kind]
        n_lines = -(-count // per_line)
        first = lines.lineno + 1
        self._value_lines[label] = (first, per_line)
        full = per_line * width
        strict = kind in "IR" and label not in BLOCK_LABELS
        data = bytearray()
        for k in range(n_lines):
            line = lines.next()
            if line is None:
                raise lines.error(f"{label}: the file ends before its {count} values")
            if len(line) != full or strict:
                n = min(count - k * per_line, per_line)
                needed = n * width
                if not lines.terminated and len(line) < needed:
                    raise lines.error(f"{label}: the file ends inside its values")
                if strict and (len(line) < needed or not _blank(line[needed:])):
                    raise lines.error(_not_whole(label, n, width))
                line = line[:full].ljust(full)
            data += line
        # the lines' fields side by side
        fields = bytes(data)
        if kind == "R" or kind == "I":
            if strict:
                blank = np.flatnonzero((np.frombuffer(fields, dtype=np.uint8, count=count * width)
                                        .reshape(count, width) == _BLANK).all(axis=1))
                if len(blank):
                    k = int(blank[0]) // per_line
                    raise lines.error(_not_whole(label, min(count - k * per_line, per_line),
                                                 width), first + k)
            values, bad = (real_fields if kind == "R" else int_fields)(fields, count)
            if bad is not None:
                what = "real" if kind == "R" else "integer"
                raise lines.error(f"{label}: malformed {what} field "
                                  f"{_shown(fields[bad * width:(bad + 1) * width].strip())}",
                                  first + bad // per_line)
            return values
        if kind == "L":
            flags = fields[:count]
            if flags.strip(b"TF"):
                raise lines.error(f"{label}: not {count} logical values (T or F)")
            return np.frombuffer(flags, dtype=np.uint8) == ord("T")
        return decode_text(fields[:count * width]).rstrip()

    def __contains__(self, label):
        return label in self.records

    def __getitem__(self, label):
        try:
            return self.records[label]
        except KeyError:
            # no line to name: the file, as an OS error names it
            raise FchkError(f"{self.path}: no {label} record") from None

    @property
    def nbf(self):
        return int(self["Number of basis functions"])

    def mo_coefficients(self, label):
        """The coefficients of a section, one column per MO, in the file's
        basis-function order; every one a finite number."""
        values = np.asarray(self[label], dtype=np.float64)
        nbf = self.nbf
        if nbf <= 0 or len(values) % nbf:
            raise self.error(label, f"{len(values)} values are not a whole number of MOs "
                                    f"of {nbf} basis functions")
        bad = np.flatnonzero(~np.isfinite(values))
        if len(bad):
            raise self.error(label, f"value {bad[0] + 1} is not a finite number",
                             index=int(bad[0]))
        return values.reshape(-1, nbf).T

    @property
    def basis_name(self):
        """The basis named at the end of the second line ('' if none)."""
        words = self.type_line.split()
        return words[2] if len(words) >= 3 else ""
