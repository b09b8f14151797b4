"""Mulliken spin populations from occupied orbitals, their sums, and the
check that a converged state kept its guess's spins, on hand-made
numbers."""

from types import SimpleNamespace

import numpy as np
import pytest

from fragmerge_psi4.psi4_uhf import orthonormal_occupied
from fragmerge_psi4.spin_populations import LostSpin, check_sum, \
    check_sums, describe_lost, lost_spins, signed, spin_per_atom, spin_table, \
    sum_per_site

S_HALF = np.array([[1.0, 0.5], [0.5, 1.0]])   # two functions, overlap 1/2
BONDING = np.array([[1.0], [1.0]]) / np.sqrt(3.0)   # normalised in S_HALF

# (what, alpha occupied, beta occupied, overlap, atom of each function,
#  spin per atom)
CASES = [
    ("alpha on atom 1, beta on atom 2, orthogonal functions",
     np.array([[1.0], [0.0]]), np.array([[0.0], [1.0]]), np.eye(2), [0, 1],
     [1.0, -1.0]),
    # D S = [[1, 1/2], [0, 0]]: the overlap population goes nowhere else
    ("one alpha electron in function 1 of an overlapping pair",
     np.array([[1.0], [0.0]]), np.zeros((2, 0)), S_HALF, [0, 1], [1.0, 0.0]),
    # D = 1/3 [[1, 1], [1, 1]], D S = 1/2 everywhere: half on each atom
    ("one alpha electron in the bonding orbital", BONDING, np.zeros((2, 0)),
     S_HALF, [0, 1], [0.5, 0.5]),
    ("closed shell", BONDING, BONDING, S_HALF, [0, 1], [0.0, 0.0]),
    ("both functions on one atom of two", np.array([[1.0], [0.0]]),
     np.zeros((2, 0)), S_HALF, [1, 1], [0.0, 1.0]),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_spin_per_atom(case):
    _, ca, cb, s, atoms, expected = case
    got = spin_per_atom(ca, cb, s, atoms, 2)
    assert got == pytest.approx(expected, abs=1e-12)


def test_populations_add_up_to_n_alpha_minus_n_beta():
    rng = np.random.default_rng(7)
    nbf, n_alpha, n_beta = 12, 5, 3
    a = rng.normal(size=(nbf, nbf))
    s = a @ a.T + nbf * np.eye(nbf)          # an overlap-like SPD matrix
    s = s / np.sqrt(np.outer(np.diag(s), np.diag(s)))
    ca = orthonormal_occupied(rng.normal(size=(nbf, n_alpha)), s)
    cb = orthonormal_occupied(rng.normal(size=(nbf, n_beta)), s)
    atoms = [0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3]
    per_atom = spin_per_atom(ca, cb, s, atoms, 4)
    assert per_atom.sum() == pytest.approx(n_alpha - n_beta, abs=1e-10)
    assert check_sum(per_atom, n_alpha - n_beta, "converged") is None
    assert check_sum(per_atom + [0.01, 0, 0, 0], 2, "converged") == (
        "the converged spin populations add up to 2.010000, not "
        "N_alpha - N_beta = 2")
    # Both populations of a state, the guess's first.
    state = SimpleNamespace(alpha_electrons=n_alpha, beta_electrons=n_beta,
                            guess_spin=per_atom, spin=per_atom)
    assert check_sums(state) is None
    state.spin = per_atom + [0.01, 0, 0, 0]
    assert check_sums(state).startswith("the converged spin populations")
    state.guess_spin = per_atom - [0.01, 0, 0, 0]
    assert check_sums(state).startswith("the guess's spin populations")
    per_site = sum_per_site(per_atom, [1, 1, -1, 0], 2)
    assert per_site == pytest.approx([per_atom[3], per_atom[0] + per_atom[1]])


# (guess, converged, lost?)
LOST_CASES = [
    (1.0, 0.99, False),     # kept
    (1.0, 0.2, True),       # below a quarter
    (0.5, 0.25, False),     # exactly a quarter is kept
    (0.5, 0.2499, True),
    (-1.0, -0.3, False),    # negative, kept
    (-1.0, 0.3, True),      # sign changed
    (0.8, -0.5, True),      # sign changed, though half an electron is left
    (0.49, 0.0, False),     # carried less than half in the guess: no test
    (0.0, 1.0, False),      # spin appearing where there was none
]


@pytest.mark.parametrize("guess, converged, lost", LOST_CASES)
def test_lost_spins(guess, converged, lost):
    got = lost_spins(["atom 1 (Cu)"], [guess], [converged])
    assert got == ([LostSpin("atom 1 (Cu)", guess, converged)] if lost else [])


def test_lost_spins_are_named_with_their_figures():
    lost = lost_spins(["atom 1 (H)", "atom 2 (H)", "atom 3 (O)"],
                      [1.0, -1.0, 0.0], [0.00004, -0.00004, 0.0])
    assert describe_lost(lost) == (
        "atom 1 (H) +1.000 in the guess, +0.000 converged; "
        "atom 2 (H) -1.000 in the guess, +0.000 converged")


@pytest.mark.parametrize("value, text", [(-0.0001, "+0.000"), (0.0, "+0.000"),
                                         (0.6694, "+0.669"), (-1.0, "-1.000"),
                                         (0.0005, "+0.001")])
def test_signed_never_prints_minus_zero(value, text):
    assert signed(value) == text


def test_spin_table():
    assert spin_table(["H", "H"], [("guess", [1.0, -1.0]),
                                   ("converged", [0.998, -0.998])], 0) == [
        "atom          guess  converged",
        "   1 H       +1.000     +0.998",
        "   2 H       -1.000     -0.998",
        "sum          +0.000     +0.000  (N_alpha - N_beta = 0)"]
