"""Reads the records of a formatted checkpoint file (.fchk) into numpy.

A record starts with its label (columns 1-43), a type letter in column 44
(I integer, R real, C character, L logical) and either its value or
"N=" and a count, followed by that many values in fixed columns: 16
characters per real, 12 per integer.  Every record of the file is read,
whatever its name or place, so a file is read the same with or without
sections this package does not use (for example a "Beta Orbital
Energies" section between the alpha and beta coefficient sections).

Needs numpy only.  A file that cannot be read raises FchkError (a
ValueError) with a one-line message naming the file and the record.
"""

import numpy as np

_FIELD_WIDTH = {"I": 12, "R": 16, "C": 12, "L": 12}


class FchkError(ValueError):
    """A file that cannot be read as a formatted checkpoint file."""


def _numbers(path, label, kind, count, lines):
    """The values of an array record from its data lines."""
    conv = int if kind == "I" else float
    dtype = np.int64 if kind == "I" else np.float64
    # Fast path: fields are separated by blanks, so splitting on blanks
    # gives exactly `count` numbers.  Fields that touch (a number as wide as
    # its column) give fewer; then read the fixed columns one by one.
    tokens = " ".join(lines).split()
    if len(tokens) == count:
        try:
            return np.array(tokens, dtype=dtype)
        except ValueError:
            pass
    width = _FIELD_WIDTH[kind]
    fields = [line[k:k + width].strip()
              for line in lines for k in range(0, len(line), width)]
    fields = [f for f in fields if f]
    if len(fields) != count:
        raise FchkError(f"{path}: {label}: {len(fields)} values, "
                        f"N= says {count}")
    try:
        return np.array([conv(f) for f in fields], dtype=dtype)
    except ValueError as e:
        raise FchkError(f"{path}: {label}: {e}") from None


class Fchk:
    """The records of an fchk file: title, type line, {label: value}.

    Integer and real records become Python numbers or numpy arrays;
    character and logical records are kept as their text.
    """

    def __init__(self, path):
        self.path = str(path)
        try:
            with open(path, encoding="ascii", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError as e:
            raise FchkError(f"{self.path}: {e.strerror}") from None
        if len(lines) < 2:
            raise FchkError(f"{self.path}: not a formatted checkpoint file "
                            f"(fewer than two lines)")
        self.title = lines[0]
        self.type_line = lines[1]
        self.labels = []          # in file order
        self.records = {}
        i = 2
        while i < len(lines):
            line = lines[i]
            i += 1
            if not line.strip():
                continue
            label = line[:43].strip()
            kind = line[43:44]
            rest = line[44:].split()
            if kind not in _FIELD_WIDTH or not rest:
                raise FchkError(f"{self.path}: line {i}: not a record: "
                                f"{line.rstrip()!r}")
            if rest[0] == "N=":
                try:
                    count = int(rest[1])
                except (IndexError, ValueError):
                    raise FchkError(f"{self.path}: {label}: no count after "
                                    f"N=") from None
                per_line = 80 // _FIELD_WIDTH[kind]
                n_lines = -(-count // per_line)
                data = lines[i:i + n_lines]
                if len(data) < n_lines:
                    raise FchkError(f"{self.path}: {label}: the file ends "
                                    f"before its {count} values")
                i += n_lines
                if kind in "IR":
                    value = _numbers(self.path, label, kind, count, data)
                else:
                    value = "".join(data)
            elif kind in "IR":
                try:
                    value = int(rest[0]) if kind == "I" else float(rest[0])
                except ValueError:
                    raise FchkError(f"{self.path}: {label}: not a number: "
                                    f"{rest[0]!r}") from None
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
