"""Ghost atoms (nuclear charge 0) as fragmerge-psi4 reads them, without Psi4:
which atoms are ghosts, the molecule text, and the element of a ghost that
the file gives as atomic number 0 (as Psi4 writes its ghosts)."""

import pytest

from basis_stand_in import O_1S, O_SP, Basis, Shell, psi4_oxygen
from fchk_text import write_fchk
from fragmerge_psi4.basis_order import file_shells
from fragmerge_psi4.fchk import Fchk, FchkError
from fragmerge_psi4.psi4_uhf import element_of_shells, file_atoms, geometry_text

# (what, "Atomic numbers", "Nuclear charges" or None, [(atomic number, ghost)])
ATOM_CASES = [
    ("ghosts as Gaussian writes them", [1, 1, 1, 1], [1.0, 0.0, 0.0, 1.0],
     [(1, False), (1, True), (1, True), (1, False)]),
    ("ghosts as Psi4 writes them", [1, 0, 0, 1], [1.0, 0.0, 0.0, 1.0],
     [(1, False), (0, True), (0, True), (1, False)]),
    ("no nuclear charges record", [8, 1, 1], None, [(8, False), (1, False), (1, False)]),
    ("an effective core potential", [14, 8], [4.0, 8.0], [(14, False), (8, False)]),
]


def atoms_file(tmp_path, numbers, charges, extra=()):
    records = [("Atomic numbers", "I", numbers)]
    if charges is not None:
        records.append(("Nuclear charges", "R", charges))
    return Fchk(write_fchk(tmp_path / "g.fchk", records + list(extra)))


@pytest.mark.parametrize("what,numbers,charges,expected", ATOM_CASES,
                         ids=[c[0] for c in ATOM_CASES])
def test_an_atom_of_nuclear_charge_0_is_a_ghost(tmp_path, what, numbers, charges, expected):
    assert file_atoms(atoms_file(tmp_path, numbers, charges)) == expected


# ("Atomic numbers", "Nuclear charges", the message after the file name)
ATOM_REFUSALS = [
    ([1, 0], [1.0, 1.0], "atom 2 has atomic number 0 and nuclear charge 1"),
    ([119], [0.0], "atom 1 has atomic number 119 and nuclear charge 0"),
    ([1, 1], [1.0], "2 atomic numbers, 1 nuclear charges"),
]


@pytest.mark.parametrize("numbers,charges,message", ATOM_REFUSALS)
def test_atoms_that_are_no_element_are_refused(tmp_path, numbers, charges, message):
    fchk = atoms_file(tmp_path, numbers, charges)
    with pytest.raises(FchkError) as e:
        file_atoms(fchk)
    assert str(e.value) == f"{fchk.path}: {message}"


def test_ghosts_in_the_molecule_text(tmp_path):
    fchk = atoms_file(tmp_path, [1, 1, 8], [1.0, 0.0, 0.0], [
        ("Charge", "I", 0), ("Multiplicity", "I", 2),
        ("Current cartesian coordinates", "R", [0, 0, 0, 0, 0, 1.5, -0.25, 0, 3]),
    ])
    text = geometry_text(fchk, file_atoms(fchk), {1: "H", 8: "O"}.get)
    assert text == ("0 2\n"
                    "H 0.0000000000 0.0000000000 0.0000000000\n"
                    "Gh(H) 0.0000000000 0.0000000000 1.5000000000\n"
                    "Gh(O) -0.2500000000 0.0000000000 3.0000000000\n"
                    "units bohr\nsymmetry c1\nno_com\nno_reorient")


def test_element_of_a_ghost_from_its_basis_functions(tmp_path):
    """The first element whose functions in the named basis set are the
    ghost's; None when no element's are."""
    ghost_file = Fchk(write_fchk(tmp_path / "o.fchk", [
        ("Shell types", "I", [0, -1]),
        ("Number of primitives per shell", "I", [3, 3]),
        ("Shell to atom map", "I", [1, 1]),
        ("Primitive exponents", "R", O_1S[0] + O_SP[0]),
        ("Contraction coefficients", "R", O_1S[1] + O_SP[1]),
        ("P(S=P) Contraction coefficients", "R", [0.0] * 3 + O_SP[2]),
    ]))
    shells = file_shells(ghost_file)
    hydrogen = Basis("STO-3G", [[Shell(0, [3.42525091, 0.62391373, 0.1688554],
                                       [0.15432897, 0.53532814, 0.44463454])]])
    # nitrogen's shells with oxygen's exponents scaled: the same shell types
    nitrogen = Basis("STO-3G", [[Shell(s.am, [0.9 * e for e in s.exponents], s.coefficients)
                                 for s in psi4_oxygen()]])
    oxygen = Basis("STO-3G", [psi4_oxygen()])
    assert element_of_shells(shells, [(1, hydrogen), (7, nitrogen), (8, oxygen)]) == 8
    assert element_of_shells(shells, [(1, hydrogen), (7, nitrogen)]) is None
    assert element_of_shells(shells, iter([(8, oxygen), (9, oxygen)])) == 8
