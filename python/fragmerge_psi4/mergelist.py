"""A directory for one merge of a state, made beside the user's: a
mergelist with the state's letters, links to the user's fragment files,
and a copy of the molecule's file with the state's multiplicity and
electron counts.  The user's directory is only read.

molecule_copy() edits exactly the three values of the copy (the
"Multiplicity", "Number of alpha electrons" and "Number of beta
electrons" records, each in its 12-column field), every other byte as it
stands.  Problems raise MergelistError with a one-line message.  Needs the
standard library only.
"""

import os

COUNT_RECORDS = ("Multiplicity", "Number of alpha electrons",
                 "Number of beta electrons")
MOLECULE_NAME = b"molecule.fchk"
VALUE_FIELD = slice(49, 61)     # the columns of a scalar integer's value


class MergelistError(ValueError):
    """A state directory that cannot be made."""


def _scalar_line(data, label):
    """(start, end) of the scalar integer record `label`'s line."""
    start = 0
    key = label.encode("ascii")
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        line = data[start:end]
        if line[:43].rstrip() == key and line[43:44] == b"I" \
                and b"N=" not in line[44:]:
            return start, end
        start = end
    return None


def molecule_copy(data, shown, multiplicity, alpha, beta):
    """The molecule file's bytes with the three counts set."""
    out = bytearray(data)
    for label, value in zip(COUNT_RECORDS, (multiplicity, alpha, beta)):
        span = _scalar_line(bytes(out), label)
        if span is None:
            raise MergelistError(f"{shown}: no {label} record to set for "
                                 f"the state")
        start, end = span
        line = bytes(out[start:end])
        body = line.rstrip(b"\r\n")
        old = body[VALUE_FIELD]
        if len(body.rstrip()) != VALUE_FIELD.stop or body[44:49].strip() \
                or not old.strip().lstrip(b"-").isdigit():
            raise MergelistError(f"{shown}: its {label} record does not "
                                 f"hold its value in columns 50-61")
        text = f"{value:12d}".encode("ascii")
        out[start + VALUE_FIELD.start:start + VALUE_FIELD.stop] = text
    return bytes(out)


def link_names(plan):
    """A link name (bytes) for each distinct fragment file of the plan."""
    names = {}
    for f in plan.fragments:
        if f.file not in names:
            names[f.file] = f"fragment{len(names) + 1}.fchk".encode("ascii")
    return names


def _link_or_copy(source, target):
    try:
        os.symlink(source, target)
    except OSError:
        with open(source, "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())


def write_state_directory(target, directory, plan, molecule_bytes, shown,
                          setup):
    """Fills the empty directory `target` for the state `setup`
    (spin_patterns.StateSetup) of the user's `directory` (its plan, and
    its molecule file's bytes); returns {link name: the user's name}."""
    base = os.fsencode(os.path.abspath(directory))
    tgt = os.fsencode(target)
    names = link_names(plan)
    for name, link in names.items():
        _link_or_copy(os.path.join(base, os.fsencode(name)),
                      os.path.join(tgt, link))
    lines = [letter.encode("utf-8", "surrogateescape")[:1] + names[f.file]
             for letter, f in zip(setup.letters, plan.fragments)]
    with open(os.path.join(tgt, b"mergelist"), "wb") as f:
        f.write(b"\n".join(lines) + b"\n\n" + MOLECULE_NAME + b"\n")
    with open(os.path.join(tgt, MOLECULE_NAME), "wb") as f:
        f.write(molecule_copy(molecule_bytes, shown, setup.multiplicity,
                              setup.alpha_electrons, setup.beta_electrons))
    return {link.decode("ascii"): name for name, link in names.items()}
