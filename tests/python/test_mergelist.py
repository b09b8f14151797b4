"""The mergelist as the coupling command reads it, the fragments' atoms
matched to the molecule's by position, and the high-spin copy of the
molecule's file: fixtures written by each test."""

import os

import pytest

from fragmerge_psi4.fchk import Fchk
from fragmerge_psi4.mergelist import MergelistError, fragment_of_atoms, \
    high_spin_molecule, molecule_atoms, read_mergelist, unpaired_electrons

H2 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                  "examples", "h2_stretched")


# (text of mergelist, fragments as (letter, name), molecule) or the error
MERGELIST_CASES = [
    ("ahA.fchk\nbhB.fchk\n\nh2.fchk\n",
     [("a", "hA.fchk"), ("b", "hB.fchk")], "h2.fchk"),
    ("Ax.fchk  \nBx.fchk\n \nmol.fchk\nignored\n",
     [("A", "x.fchk"), ("B", "x.fchk")], "mol.fchk"),
    ("ahA.fchk\n", "no empty line ends the fragments"),
    ("\nh2.fchk\n", "no fragment lines"),
    ("ahA.fchk\n\n", "line 3 must name the molecule's file"),
]


@pytest.mark.parametrize("case", MERGELIST_CASES)
def test_read_mergelist(tmp_path, case):
    path = tmp_path / "mergelist"
    path.write_text(case[0])
    if len(case) == 2:
        with pytest.raises(MergelistError, match=case[1]):
            read_mergelist(str(path))
        return
    lines, molecule = read_mergelist(str(path))
    assert [(x.letter, x.name) for x in lines] == case[1]
    assert [x.flipped for x in lines] == [x[0] not in "aA" for x in case[1]]
    assert molecule == case[2]


def test_fragment_atoms_found_by_position():
    molecule = Fchk(os.path.join(H2, "h2.fchk"))
    a, b = (Fchk(os.path.join(H2, n)) for n in ("hA.fchk", "hB.fchk"))
    assert molecule_atoms(b, molecule) == [1]
    assert fragment_of_atoms([b, a], molecule) == [1, 0]
    assert fragment_of_atoms([b], molecule) == [-1, 0]
    assert unpaired_electrons(a) == 1 and unpaired_electrons(molecule) == 0


def test_a_moved_fragment_is_refused(tmp_path):
    text = open(os.path.join(H2, "hB.fchk")).read()
    # 5.66917838 bohr (3 Angstrom) becomes 5.86917838: 0.106 Angstrom away
    moved = text.replace("5.66917838e+00", "5.86917838e+00")
    assert moved != text
    (tmp_path / "moved.fchk").write_text(moved)
    with pytest.raises(MergelistError, match="atom 1 stands on no atoms of"):
        molecule_atoms(Fchk(str(tmp_path / "moved.fchk")),
                       Fchk(os.path.join(H2, "h2.fchk")))


def test_high_spin_copy_changes_three_records_only(tmp_path):
    source = os.path.join(H2, "h2.fchk")
    copy = str(tmp_path / "molecule.fchk")
    high_spin_molecule(source, copy, 2, 0)
    before = open(source).read().splitlines()
    after = open(copy).read().splitlines()
    changed = [(b, a) for b, a in zip(before, after) if b != a]
    assert len(before) == len(after)
    assert [a for _, a in changed] == [
        "Multiplicity                               I                3",
        "Number of alpha electrons                  I                2",
        "Number of beta electrons                   I                0"]
    assert Fchk(copy)["Multiplicity"] == 3
