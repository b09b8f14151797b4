"""A state's directory beside the user's: the molecule file's copy with
exactly its three counts changed (every other byte as it stands), the
mergelist with the state's letters, links to the user's files (names
that are not UTF-8 too)."""

import os

import pytest

from fragmerge_psi4.mergelist import MergelistError, molecule_copy, \
    write_state_directory
from fragmerge_psi4.plan import parse_plan
from fragmerge_psi4.spin_patterns import spin_centres, state_setup

from plan_documents import document

HEADER = (b"title \xe9 (Latin-1)\r\n"
          b"SP        UHF                                                         Gen\r\n"
          b"Number of atoms                            I                2\r\n"
          b"Charge                                     I                0\r\n"
          b"Multiplicity                               I                1\r\n"
          b"Number of electrons                        I                2\r\n"
          b"Number of alpha electrons                  I                1\r\n"
          b"Number of beta electrons                   I                1\r\n"
          b"Current cartesian coordinates              R   N=           6\r\n"
          b"  0.00000000D+00  0.00000000D+00  0.00000000D+00  0.00000000D+00  0.00000000D+00\r\n"
          b"  5.66917837D+00\r\n")


def test_the_copy_changes_exactly_the_three_values():
    out = molecule_copy(HEADER, "h2.fchk", 3, 2, 0)
    assert len(out) == len(HEADER)
    want = (HEADER
            .replace(b"Multiplicity                               I                1",
                     b"Multiplicity                               I                3")
            .replace(b"Number of alpha electrons                  I                1",
                     b"Number of alpha electrons                  I                2")
            .replace(b"Number of beta electrons                   I                1",
                     b"Number of beta electrons                   I                0"))
    assert out == want


@pytest.mark.parametrize("change, message", [
    (b"Multiplicity                               I                1\r\n",
     "no Multiplicity record"),
    # the digits stand right of the value's columns
    (b"Number of beta electrons                   I                 1\r\n",
     "its Number of beta electrons record does not hold its value in "
     "columns 50-61"),
])
def test_a_copy_that_cannot_be_made_exactly_is_refused(change, message):
    old = [line for line in HEADER.splitlines(keepends=True)
           if line.startswith(change[:20])][0]
    data = HEADER.replace(old, b"" if b"Multiplicity" in change else change)
    with pytest.raises(MergelistError, match=message):
        molecule_copy(data, "h2.fchk", 3, 2, 0)


def test_the_state_directory(tmp_path):
    user = tmp_path / "user"
    user.mkdir()
    names = ["hA.fchk", "h\udce9.fchk", "hA.fchk"]
    for name in set(names):
        with open(os.path.join(os.fsencode(str(user)), os.fsencode(name)),
                  "wb") as f:
            f.write(b"fchk")
    plan = parse_plan(document([("a", 1, 0, names[0]), ("b", 1, 0, names[1]),
                                ("a", 1, 0, names[2])]))
    setup = state_setup(plan, spin_centres(plan), "udu")
    target = tmp_path / "state"
    target.mkdir()
    before = {p: p.read_bytes() for p in user.iterdir()}
    links = write_state_directory(str(target), str(user), plan, HEADER,
                                  "mol.fchk", setup)
    assert links == {"fragment1.fchk": "hA.fchk",
                     "fragment2.fchk": "h\udce9.fchk"}
    assert (target / "mergelist").read_bytes() == (
        b"afragment1.fchk\nbfragment2.fchk\nafragment1.fchk\n\n"
        b"molecule.fchk\n")
    assert os.readlink(target / "fragment2.fchk") == os.path.join(
        str(user), "h\udce9.fchk")
    assert (target / "fragment2.fchk").read_bytes() == b"fchk"
    assert (target / "molecule.fchk").read_bytes() == molecule_copy(
        HEADER, "mol.fchk", 2, 2, 1)
    assert {p: p.read_bytes() for p in user.iterdir()} == before
