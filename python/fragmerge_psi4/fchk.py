"""Reads the records of a formatted checkpoint file (.fchk) into numpy.

A record starts with its label (columns 1-43), a type letter in column 44
and either its value or "N=" and a count, followed by that many values in
lines of the type's own layout (values per line, columns per value):

    I  integer    6 of 12
    R  real       5 of 16
    C  character  5 of 12    (the fields together are one text)
    H  character  9 of 8     (the fields together are one text)
    L  logical   72 of 1     (T or F)

Every record of the file is read, whatever its name or place, so a file is
read the same with or without sections this package does not use (for
example a "Beta Orbital Energies" section between the alpha and beta
coefficient sections).  The file is read line by line, one record's lines
at a time, never whole.

Needs numpy only.  A file that cannot be read raises FchkError (a
ValueError) with a one-line message naming the file and the record.
"""

import itertools

import numpy as np

# (values per line, columns per value) of an array record's lines.
LAYOUT = {"I": (6, 12), "R": (5, 16), "C": (5, 12), "H": (9, 8), "L": (72, 1)}

# Records are 80 columns (a title or type line may run a little longer); a
# line far beyond that is not a record, and a file with no line ends at all
# (e.g. a device that never ends) is refused after this many characters
# instead of being read whole into memory.
MAX_LINE = 4096


class FchkError(ValueError):
    """A file that cannot be read as a formatted checkpoint file."""


def _numbers(path, label, kind, count, lines):
    """The values of an integer or real array record from its data lines."""
    conv = int if kind == "I" else float
    dtype = np.int64 if kind == "I" else np.float64
    # Fast path: fields are separated by blanks, so splitting on blanks
    # gives exactly `count` numbers.  Fields that touch (a number as wide as
    # its column) give fewer; then read the fixed columns one by one.
    tokens = " ".join(lines).split()
    if len(tokens) == count:
        try:
            return np.array(tokens, dtype=dtype)
        except (ValueError, OverflowError):
            pass
    width = LAYOUT[kind][1]
    fields = [line[k:k + width].strip()
              for line in lines for k in range(0, len(line), width)]
    fields = [f for f in fields if f]
    if len(fields) != count:
        raise FchkError(f"{path}: {label}: {len(fields)} values, "
                        f"N= says {count}")
    try:
        return np.array([conv(f) for f in fields], dtype=dtype)
    except (ValueError, OverflowError) as e:
        raise FchkError(f"{path}: {label}: {e}") from None


def _text(kind, lines):
    """A character array's text: its lines' fields side by side (a writer
    may drop a line's trailing blanks, so full lines are padded back)."""
    per_line, width = LAYOUT[kind]
    full = per_line * width
    return "".join(line[:full].ljust(full) for line in lines).rstrip()


def _logicals(path, label, count, lines):
    per_line, _ = LAYOUT["L"]
    flags = "".join(line[:per_line].rstrip() for line in lines)
    if len(flags) != count or flags.strip("TF"):
        raise FchkError(f"{path}: {label}: not {count} logical values "
                        f"(T or F)")
    return np.array([c == "T" for c in flags], dtype=bool)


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
        try:
            with open(path, encoding="ascii", errors="replace") as f:
                self._read(f)
        except OSError as e:
            raise FchkError(f"{self.path}: {e.strerror}") from None

    def _lines(self, f):
        number = 0
        while True:
            line = f.readline(MAX_LINE + 1)
            if not line:
                return
            number += 1
            line = line.rstrip("\n")
            if len(line) > MAX_LINE:
                raise FchkError(f"{self.path}: line {number}: longer than "
                                f"{MAX_LINE} characters: not a formatted "
                                f"checkpoint file")
            yield line

    def _read(self, f):
        lines = self._lines(f)
        header = list(itertools.islice(lines, 2))
        if len(header) < 2:
            raise FchkError(f"{self.path}: not a formatted checkpoint file "
                            f"(fewer than two lines)")
        self.title, self.type_line = header
        number = 2                # of the last line read, 1-based
        for line in lines:
            number += 1
            if not line.strip():
                continue
            label = line[:43].strip()
            kind = line[43:44]
            rest = line[44:].split()
            if kind not in LAYOUT or not rest:
                raise FchkError(f"{self.path}: line {number}: not a record: "
                                f"{line.rstrip()!r}")
            if rest[0] == "N=":
                try:
                    count = int(rest[1])
                except (IndexError, ValueError):
                    count = -1
                if count < 0:
                    raise FchkError(f"{self.path}: {label}: no count after "
                                    f"N=")
                per_line = LAYOUT[kind][0]
                n_lines = -(-count // per_line)
                data = list(itertools.islice(lines, n_lines))
                if len(data) < n_lines:
                    raise FchkError(f"{self.path}: {label}: the file ends "
                                    f"before its {count} values")
                number += n_lines
                if kind in "IR":
                    value = _numbers(self.path, label, kind, count, data)
                elif kind == "L":
                    value = _logicals(self.path, label, count, data)
                else:
                    value = _text(kind, data)
            elif kind in "IR":
                try:
                    value = int(rest[0]) if kind == "I" else float(rest[0])
                except (ValueError, OverflowError):
                    raise FchkError(f"{self.path}: {label}: not a number: "
                                    f"{rest[0]!r}") from None
            elif kind == "L" and rest[0] in ("T", "F") and len(rest) == 1:
                value = rest[0] == "T"
            else:
                value = " ".join(rest)
            self.labels.append(label)
            self.records[label] = value

    def __contains__(self, label):
        return label in self.records

    def __getitem__(self, label):
        try:
            return self.records[label]
        except KeyError:
            raise FchkError(f"{self.path}: no {label} record") from None

    @property
    def nbf(self):
        return int(self["Number of basis functions"])

    def mo_coefficients(self, label):
        """The coefficients of a section, one column per MO, in the file's
        basis-function order."""
        values = np.asarray(self[label], dtype=np.float64)
        nbf = self.nbf
        if nbf <= 0 or len(values) % nbf:
            raise FchkError(f"{self.path}: {label}: {len(values)} values "
                            f"are not a whole number of MOs of {nbf}")
        return values.reshape(-1, nbf).T

    @property
    def basis_name(self):
        """The basis named at the end of the second line ('' if none)."""
        words = self.type_line.split()
        return words[2] if len(words) >= 3 else ""
