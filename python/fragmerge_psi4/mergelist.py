"""The mergelist of a directory prepared for fragmerge, as fragmerge reads
it: one line per fragment (column 1 its letter, the file name from column
2), a line whose column 2 is blank, then the molecule's file from column 1.

Also what the coupling command derives from it: each fragment's unpaired
electrons and which way the letters point them, the molecule atoms each
fragment's atoms stand on (same element, within 0.05 Angstrom, as fragmerge
matches them), and a copy of the molecule's file with another
multiplicity for the high-spin state.

Needs numpy only.  Problems raise MergelistError with a one-line message.
"""

import os
from dataclasses import dataclass

import numpy as np

from .fchk import Fchk, FchkError

BOHR_PER_ANGSTROM = 1.0 / 0.52917721067
MATCH_DISTANCE = 0.05   # Angstrom


class MergelistError(ValueError):
    """A mergelist, or the files it names, that the coupling cannot use."""


@dataclass
class FragmentLine:
    letter: str
    name: str

    @property
    def flipped(self):
        return self.letter not in "aA"


def read_mergelist(path):
    """([FragmentLine], molecule file name)."""
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise MergelistError(f"{path}: {e.strerror}") from None
    fragments = []
    for i, line in enumerate(lines):
        if not line[1:].strip():
            if not fragments:
                raise MergelistError(f"{path}: no fragment lines")
            if i + 1 >= len(lines) or not lines[i + 1].strip():
                raise MergelistError(f"{path}: line {i + 2} must name the "
                                     f"molecule's file")
            return fragments, lines[i + 1].strip()
        fragments.append(FragmentLine(line[0], line[1:].strip()))
    raise MergelistError(f"{path}: no empty line ends the fragments")


def unpaired_electrons(fchk):
    """N_alpha - N_beta of a file."""
    return int(fchk["Number of alpha electrons"]) - int(fchk["Number of beta electrons"])


def _atoms(fchk):
    if "Atomic numbers" not in fchk or "Current cartesian coordinates" not in fchk:
        raise MergelistError(f"{fchk.path}: no atomic numbers or coordinates "
                             f"to match its atoms by position")
    z = np.atleast_1d(fchk["Atomic numbers"]).astype(int)
    xyz = np.asarray(fchk["Current cartesian coordinates"], dtype=float).reshape(-1, 3)
    return z, xyz


def molecule_atoms(fragment, molecule):
    """The 0-based molecule atom each fragment atom stands on."""
    fz, fxyz = _atoms(fragment)
    mz, mxyz = _atoms(molecule)
    limit = MATCH_DISTANCE * BOHR_PER_ANGSTROM
    matched = []
    for i, (z, xyz) in enumerate(zip(fz, fxyz)):
        near = [j for j in range(len(mz))
                if mz[j] == z and np.linalg.norm(mxyz[j] - xyz) <= limit]
        if len(near) != 1:
            raise MergelistError(
                f"{fragment.path}: atom {i + 1} stands on "
                f"{'no' if not near else len(near)} atoms of "
                f"{molecule.path} (same element within {MATCH_DISTANCE} "
                f"Angstrom)")
        matched.append(near[0])
    return matched


def fragment_of_atoms(fragments, molecule):
    """For each molecule atom, the 0-based index of the first fragment
    standing on it, or -1.  A file named on several lines covers its atoms
    once."""
    mz, _ = _atoms(molecule)
    owner = [-1] * len(mz)
    for k, fragment in enumerate(fragments):
        for j in molecule_atoms(fragment, molecule):
            if owner[j] < 0:
                owner[j] = k
    return owner


def set_integer_record(path, label, value):
    """Rewrites the scalar integer record `label` of a file in place, its
    value in the record's 12 columns after column 49."""
    with open(path) as f:
        lines = f.read().splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line[:43].strip() == label and line[43:44] == "I" \
                and "N=" not in line[44:]:
            lines[i] = f"{line[:49]:<49s}{value:12d}\n"
            break
    else:
        raise MergelistError(f"{path}: no {label} record")
    with open(path, "w") as f:
        f.writelines(lines)


def high_spin_molecule(molecule_path, copy_path, alpha, beta):
    """A copy of the molecule's file for alpha + beta electrons, all spins
    parallel: multiplicity alpha - beta + 1."""
    with open(molecule_path, "rb") as src, open(copy_path, "wb") as dst:
        dst.write(src.read())
    for label, value in (("Multiplicity", alpha - beta + 1),
                         ("Number of alpha electrons", alpha),
                         ("Number of beta electrons", beta)):
        set_integer_record(copy_path, label, value)
    try:
        copy = Fchk(copy_path)
    except FchkError as e:
        raise MergelistError(str(e)) from None
    if (copy["Multiplicity"], copy["Number of alpha electrons"],
            copy["Number of beta electrons"]) != (alpha - beta + 1, alpha, beta):
        raise MergelistError(f"{molecule_path}: its multiplicity and "
                             f"electron counts cannot be rewritten")
    return copy_path


def link_or_copy(source, target):
    try:
        os.symlink(os.path.abspath(source), target)
    except OSError:
        with open(source, "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())
