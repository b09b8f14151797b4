"""The basis check of fragmerge-psi4 without Psi4: a file's shells against a
stand-in with the methods of Psi4's BasisSet, in the layouts writers use."""

import math

import pytest

from basis_stand_in import O_1S, O_SP, Basis, Shell, psi4_oxygen
from fchk_text import write_fchk
from fragmerge_psi4.basis_order import BasisMismatch, check_basis_matches, unit_contraction
from fragmerge_psi4.fchk import Fchk


def oxygen_file(tmp_path, with_p_coefficients=True):
    exps, s_coefs = O_1S
    records = [
        ("Number of basis functions", "I", 5),
        ("Shell types", "I", [0, -1]),
        ("Number of primitives per shell", "I", [3, 3]),
        ("Shell to atom map", "I", [1, 1]),
        ("Primitive exponents", "R", exps + O_SP[0]),
        ("Contraction coefficients", "R", s_coefs + O_SP[1]),
    ]
    if with_p_coefficients:
        records.append(("P(S=P) Contraction coefficients", "R", [0.0] * 3 + O_SP[2]))
    return write_fchk(tmp_path / "o.fchk", records)


def hydrogen_file(tmp_path, exponents, coefficients):
    n = len(exponents)
    return write_fchk(tmp_path / "h.fchk", [
        ("Number of basis functions", "I", 1),
        ("Shell types", "I", [0]),
        ("Number of primitives per shell", "I", [n]),
        ("Shell to atom map", "I", [1]),
        ("Primitive exponents", "R", exponents),
        ("Contraction coefficients", "R", coefficients),
    ])


# Hydrogen's first cc-pVDZ s shell: Psi4's library holds the published
# coefficients, Psi4's files hold them for a contraction of norm 1.
H_EXPONENTS = [13.01, 1.962, 0.4446]
H_LIBRARY = [0.019685, 0.137977, 0.478148]
H_WRITTEN = [0.033498726, 0.2348008, 0.81368296]
# 6-31G nitrogen's first s shell: one file has more digits than the library.
N_WRITTEN = [4173.5115, 627.45791, 142.90209]
N_LIBRARY = [4173.511, 627.4579, 142.9021]


def test_sp_shell_compares_as_s_and_p_shells(tmp_path):
    check_basis_matches(Fchk(oxygen_file(tmp_path)), Basis("STO-3G", [psi4_oxygen()]))


# (what, file exponents and coefficients, Psi4's, the end of the refusal or None).
# The normalised coefficients printed were checked by integrating the radial
# function numerically (4 pi r^2 on 0..20 bohr): H_LIBRARY gives H_WRITTEN.
HYDROGEN_CASES = [
    ("the same", H_EXPONENTS, H_WRITTEN, H_EXPONENTS, H_WRITTEN, None),
    ("contraction normalised otherwise", H_EXPONENTS, H_WRITTEN, H_EXPONENTS, H_LIBRARY, None),
    ("exponents printed to other digits", N_WRITTEN, [0.1, 0.5, 0.6], N_LIBRARY,
     [0.1, 0.5, 0.6], None),
    ("an exponent 2e-4 off", H_EXPONENTS, H_WRITTEN, [13.01, 1.962 * 1.0002, 0.4446],
     H_WRITTEN, "has the exponent 1.962 in the file, 1.9623924 in B"),
    ("a coefficient 1 % off", H_EXPONENTS, H_WRITTEN, H_EXPONENTS,
     [0.019685, 0.137977 * 1.01, 0.478148],
     "has the contraction coefficient 0.033498726 in the file, 0.033435122 in B "
     "(primitive 1, contraction normalised)"),
    ("a coefficient of the other sign", H_EXPONENTS, H_WRITTEN, H_EXPONENTS,
     [-0.019685, 0.137977, 0.478148],
     "has the contraction coefficient 0.033498726 in the file, -0.034202857 in B "
     "(primitive 1, contraction normalised)"),
]


@pytest.mark.parametrize("what,exps,coefs,psi4_exps,psi4_coefs,refusal", HYDROGEN_CASES,
                         ids=[c[0] for c in HYDROGEN_CASES])
def test_exponents_and_coefficients_within_a_relative_1e_4(tmp_path, what, exps, coefs,
                                                          psi4_exps, psi4_coefs, refusal):
    path = hydrogen_file(tmp_path, exps, coefs)
    basis = Basis("B", [[Shell(0, psi4_exps, psi4_coefs)]])
    if refusal is None:
        check_basis_matches(Fchk(path), basis)
        return
    with pytest.raises(BasisMismatch) as e:
        check_basis_matches(Fchk(path), basis)
    assert str(e.value) == (f"{path} does not match Psi4's basis set B: "
                            f"atom 1, shell 1 (s) {refusal}")


def test_sp_shell_refusals_name_the_s_or_p_part(tmp_path):
    path = oxygen_file(tmp_path)
    where = f"{path} does not match Psi4's basis set STO-3G: atom 1"
    other_p = [0.15591627, 0.60768372 * 1.01, 0.39195739]
    with pytest.raises(BasisMismatch, match=r"shell 3 \(p\) has the contraction coefficient"):
        check_basis_matches(Fchk(path), Basis("STO-3G", [psi4_oxygen(p_coefficients=other_p)]))
    other_exps = [5.0331513, 1.1695961, 0.380389 * 1.001]
    with pytest.raises(BasisMismatch) as e:
        check_basis_matches(Fchk(path), Basis("STO-3G", [psi4_oxygen(other_exps)]))
    assert str(e.value) == (f"{where}, shell 2 (s) has the exponent 0.380389 in the file, "
                            f"0.38076939 in STO-3G")
    # two p shells where the file has one
    with pytest.raises(BasisMismatch) as e:
        check_basis_matches(Fchk(path), Basis("STO-3G", [[Shell(0, *O_1S),
                                                             Shell(1, *O_SP[::2])]]))
    assert str(e.value).endswith(": 5 basis functions in the file, 4 in STO-3G")


def test_sp_shell_without_its_p_coefficients_is_refused(tmp_path):
    path = oxygen_file(tmp_path, with_p_coefficients=False)
    with pytest.raises(BasisMismatch) as e:
        check_basis_matches(Fchk(path), Basis("STO-3G", [psi4_oxygen()]))
    assert str(e.value) == (f"{path}: no P(S=P) Contraction coefficients record: "
                            f"the basis cannot be compared")


# (l, exponents, coefficients, by hand): primitives of exponents a, b overlap
# by (2 sqrt(ab)/(a+b))^(l+3/2).
UNIT_CASES = [
    (0, [1.7], [0.25], [1.0]),
    (2, [1.7], [-3.0], [-1.0]),
    (0, [2.0, 2.0], [1.0, 1.0], [0.5, 0.5]),
    # a = 1, b = 4, l = 0: overlap 0.8^1.5; norm 2 + 2 * 0.8^1.5
    (0, [1.0, 4.0], [1.0, 1.0], [1 / math.sqrt(2 + 2 * 0.8 ** 1.5)] * 2),
    # l = 1: overlap 0.8^2.5
    (1, [1.0, 4.0], [1.0, -1.0], [1 / math.sqrt(2 - 2 * 0.8 ** 2.5),
                                  -1 / math.sqrt(2 - 2 * 0.8 ** 2.5)]),
    (0, [1.0, 4.0], [0.0, 0.0], [0.0, 0.0]),
]


@pytest.mark.parametrize("l,exps,coefs,expected", UNIT_CASES)
def test_unit_contraction_by_hand(l, exps, coefs, expected):
    assert unit_contraction(l, exps, coefs) == pytest.approx(expected, rel=1e-14)
