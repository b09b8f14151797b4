"""J from the HS and BS energies: the three estimators against hand
arithmetic, for equal and unequal spins, both signs, and a vanishing
<S^2> gap."""

import pytest

from fragmerge_psi4.coupling import HARTREE_IN_CM, HARTREE_IN_MEV, \
    estimates, spin_text

# (what, E_HS, E_BS, <S^2>_HS, <S^2>_BS, S_A, S_B,
#  J in hartree: Ginsberg-Noodleman, Bencini-Gatteschi, Yamaguchi)
CASES = [
    # two S = 1/2: S_max = 1, denominators 1, 2 and the <S^2> gap 1
    ("two doublets, antiferromagnetic", -1.0, -1.001, 2.0, 1.0, 0.5, 0.5,
     -0.001, -0.0005, -0.001),
    # spin-contaminated BS: the Yamaguchi gap is 2.003 - 1.001 = 1.002
    ("two doublets, contaminated", -6042.0, -6042.002, 2.003, 1.001, 0.5, 0.5,
     -0.002, -0.001, -0.002 / 1.002),
    ("two doublets, ferromagnetic", -2.0, -1.999, 2.0, 1.0, 0.5, 0.5,
     0.001, 0.0005, 0.001),
    # two S = 1: S_max = 2, denominators 4 and 6
    ("two triplets", -10.0, -10.006, 6.0, 2.0, 1.0, 1.0,
     -0.0015, -0.001, -0.0015),
    # S = 1/2 and S = 1: 4 S_A S_B = 2; S_max(S_max+1) - S_min(S_min+1)
    # = 15/4 - 3/4 = 3; <S^2> gap 3.75 - 1.75 = 2
    ("a doublet and a triplet", -5.0, -5.006, 3.75, 1.75, 0.5, 1.0,
     -0.003, -0.002, -0.003),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_estimators(case):
    _, e_hs, e_bs, s2_hs, s2_bs, s_a, s_b, gn, bg, yam = case
    got = estimates(e_hs, e_bs, s2_hs, s2_bs, s_a, s_b)
    assert [x.name for x in got] == ["Ginsberg-Noodleman",
                                     "Bencini-Gatteschi", "Yamaguchi"]
    for x, want in zip(got, (gn, bg, yam)):
        # E_BS - E_HS of energies near 6042 Eh keeps about 9 digits
        assert x.hartree == pytest.approx(want, rel=1e-9)
        assert x.cm == pytest.approx(want * 219474.6313632, rel=1e-9)
        assert x.mev == pytest.approx(want * 27211.386245988, rel=1e-9)


def test_formulas_name_s_max_for_equal_spins_and_the_general_form_otherwise():
    equal = [x.formula for x in estimates(-1, -1.001, 2, 1, 0.5, 0.5)]
    assert equal == ["(E_BS - E_HS)/S_max^2",
                     "(E_BS - E_HS)/(S_max(S_max+1))",
                     "(E_BS - E_HS)/(<S^2>_HS - <S^2>_BS)"]
    unequal = [x.formula for x in estimates(-1, -1.001, 3.75, 1.75, 0.5, 1)]
    assert unequal[0] == "(E_BS - E_HS)/(4 S_A S_B)"
    assert unequal[1] == "(E_BS - E_HS)/(S_max(S_max+1) - S_min(S_min+1))"


def test_yamaguchi_is_undefined_when_both_states_have_the_same_s_squared():
    yam = estimates(-1.0, -1.001, 1.0, 1.0, 0.5, 0.5)[2]
    assert yam.hartree is None and yam.cm is None and yam.mev is None


def test_units():
    # CODATA 2018: 1 Eh = 219474.6313632 cm-1 = 27.211386245988 eV
    assert HARTREE_IN_CM == 219474.6313632
    assert HARTREE_IN_MEV == 27211.386245988


@pytest.mark.parametrize("spin, text", [(0.5, "1/2"), (1.0, "1"), (1.5, "3/2"),
                                        (2.5, "5/2")])
def test_spin_text(spin, text):
    assert spin_text(spin) == text
