"""The least-squares fit of J_ij: its design by hand, twins, rank and
condition, undetermined couplings, --pairs, and residuals of energies made
from known couplings."""

import numpy as np
import pytest

from fragmerge_psi4.coupling_fit import FitError, all_pairs, design, fit, \
    parse_pairs, rank_and_condition, undetermined
from fragmerge_psi4.spin_patterns import all_patterns, flipped


def ising(spins, pattern, e0, couplings):
    """E = E0 - 2 sum J_ij s_i s_j by hand."""
    s = [(1 if c == "u" else -1) * x for c, x in zip(pattern, spins)]
    return e0 - 2 * sum(j * s[a] * s[b] for (a, b), j in couplings.items())


def test_the_design_by_hand():
    # two centres S = 1/2 and S = 1: -2 s_1 s_2 = -1 (parallel), +1
    a = design([0.5, 1.0], ["uu", "ud"], [(0, 1)])
    assert a.tolist() == [[1.0, -1.0], [1.0, 1.0]]
    three = design([0.5] * 3, ["uuu", "uud"], all_pairs(3))
    assert three.tolist() == [[1, -0.5, -0.5, -0.5], [1, -0.5, 0.5, 0.5]]
    # a pattern and its all-flipped twin are the same row
    for p in all_patterns(4):
        assert (design([0.5, 1, 1.5, 2], [p], all_pairs(4))
                == design([0.5, 1, 1.5, 2], [flipped(p)], all_pairs(4))).all()


def test_two_centres_give_the_ginsberg_noodleman_j():
    e_hs, e_bs = -75.27564743, -75.27883726
    got = fit([1.0, 0.5], ["uu", "ud"], [e_hs, e_bs], [(0, 1)])
    assert got.couplings[0] == pytest.approx((e_bs - e_hs) / (4 * 1.0 * 0.5),
                                             abs=1e-14)
    assert got.rank == 2 and got.rms == pytest.approx(0, abs=1e-14)


@pytest.mark.parametrize("spins", [[0.5] * 4, [0.5, 1.0, 1.5, 0.5]])
def test_known_couplings_come_back_with_zero_residuals(spins):
    couplings = {(0, 1): -0.004, (1, 2): -0.0013, (2, 3): -0.004,
                 (0, 2): 0.0002, (1, 3): 0.0001, (0, 3): -0.00003}
    patterns = all_patterns(4)
    energies = [ising(spins, p, -1.98, couplings) for p in patterns]
    got = fit(spins, patterns, energies, all_pairs(4))
    assert got.e0 == pytest.approx(-1.98, abs=1e-12)
    assert got.couplings == pytest.approx([couplings[p] for p in got.pairs],
                                          abs=1e-12)
    assert max(abs(r) for r in got.residuals) < 1e-12
    assert (got.rank, got.parameters, got.degrees_of_freedom) == (7, 7, 1)
    assert 1 <= got.condition < 100


def test_nearest_neighbours_only_leave_the_rest_in_the_residuals():
    spins = [0.5] * 4
    couplings = {(0, 1): -0.004, (1, 2): -0.0013, (2, 3): -0.004,
                 (0, 2): 0.0002}
    patterns = all_patterns(4)
    energies = [ising(spins, p, -2.0, couplings) for p in patterns]
    pairs = parse_pairs("1-2,3-2, 3-4", 4)
    assert pairs == [(0, 1), (1, 2), (2, 3)]
    got = fit(spins, patterns, energies, pairs)
    # the residuals are the part of the model the fit leaves out: exactly
    # what an independent least squares of the same design leaves
    a = np.array([[1] + [-2 * (1 if p[i] == "u" else -1)
                         * (1 if p[j] == "u" else -1) * 0.25
                         for i, j in pairs] for p in patterns])
    x, *_ = np.linalg.lstsq(a, energies, rcond=None)
    assert got.couplings == pytest.approx(list(x[1:]), abs=1e-12)
    assert got.residuals == pytest.approx(list(energies - a @ x), abs=1e-12)
    assert got.rms == pytest.approx(np.sqrt(np.mean((energies - a @ x) ** 2)))
    assert got.rms > 1e-6    # J_13 is not in the model


def test_undetermined_couplings_are_named_and_never_fitted():
    spins = [0.5] * 4
    # HS and one pattern: two combinations of E0 and the six couplings,
    # none of them alone
    missing = undetermined(spins, ["uuuu", "uudd"], all_pairs(4))
    assert missing == ["E0"] + all_pairs(4)
    with pytest.raises(FitError, match=r"do not determine E0, J_1-2, J_1-3, "
                                       r"J_1-4, J_2-3, J_2-4, J_3-4$"):
        fit(spins, ["uuuu", "uudd"], [-1.0, -1.1], all_pairs(4))
    # with nearest neighbours only, four patterns are enough for a chain
    chain = [(0, 1), (1, 2), (2, 3)]
    assert undetermined(spins, ["uuuu", "uddd", "uudd", "uuud"], chain) == []
    # a state left out makes some undetermined again: without uuud, no
    # state flips across 3-4, so J_3-4 comes only with E0, as E0 - J_3-4/2
    # (uddd - uuuu gives J_1-2, uudd - uuuu gives J_2-3)
    assert undetermined(spins, ["uuuu", "uddd", "uudd"], chain) == [
        "E0", (2, 3)]
    assert undetermined(spins, [], chain) == ["E0"] + chain
    rank, cond = rank_and_condition(design(spins, ["uuuu", "uudd"],
                                           all_pairs(4)))
    assert rank == 2 and cond == float("inf")


def test_pairs_text():
    for text, message in (("1-5", "each 1 to 4"), ("2-2", "two different"),
                          ("1-2,2-1", "names 1-2 twice"), ("a-b", "i-j")):
        with pytest.raises(FitError, match=message):
            parse_pairs(text, 4)
