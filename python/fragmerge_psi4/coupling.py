"""The exchange coupling constant J of two spin centres from the energies of
their high-spin (HS) and broken-symmetry (BS) states.

Convention: H = -2J S_A.S_B, so that J < 0 is antiferromagnetic coupling
(the BS state lies below the HS state).  S_max = S_A + S_B is the spin of
the HS state.  The three estimators:

  Ginsberg-Noodleman   J = (E_BS - E_HS) / S_max^2
                       (weak overlap: the BS state as the Ising state
                       M_A = S_A, M_B = -S_B; for S_A != S_B the
                       denominator is 4 S_A S_B)
  Bencini-Gatteschi    J = (E_BS - E_HS) / (S_max (S_max + 1))
                       (strong overlap: the BS state as the pure spin state
                       S_min = |S_A - S_B|; for S_A != S_B the denominator
                       is S_max (S_max + 1) - S_min (S_min + 1))
  Yamaguchi            J = (E_BS - E_HS) / (<S^2>_HS - <S^2>_BS)

Energies in hartree in, J in hartree, cm-1 and meV out.  Needs nothing
beyond the standard library.
"""

from dataclasses import dataclass
from fractions import Fraction

# CODATA 2018: 1 hartree in wavenumbers and in electronvolts
HARTREE_IN_CM = 219474.6313632
HARTREE_IN_MEV = 27211.386245988
CONVENTION = "H = -2J S_A.S_B"


@dataclass
class Estimate:
    name: str
    formula: str
    hartree: float     # None when the denominator vanishes

    @property
    def cm(self):
        return None if self.hartree is None else self.hartree * HARTREE_IN_CM

    @property
    def mev(self):
        return None if self.hartree is None else self.hartree * HARTREE_IN_MEV


def spin_text(spin):
    """1/2, 1, 3/2: a spin quantum number as printed."""
    return str(Fraction(spin).limit_denominator(2))


def estimates(e_hs, e_bs, s2_hs, s2_bs, spin_a, spin_b):
    """The three estimates of J; spin_a, spin_b: the centres' spins (halves
    of their unpaired electrons)."""
    s_max = spin_a + spin_b
    s_min = abs(spin_a - spin_b)
    gap = e_bs - e_hs
    equal = spin_a == spin_b
    s2_gap = s2_hs - s2_bs
    return [
        Estimate("Ginsberg-Noodleman",
                 "(E_BS - E_HS)/S_max^2" if equal
                 else "(E_BS - E_HS)/(4 S_A S_B)",
                 gap / (4 * spin_a * spin_b)),
        Estimate("Bencini-Gatteschi",
                 "(E_BS - E_HS)/(S_max(S_max+1))" if equal
                 else "(E_BS - E_HS)/(S_max(S_max+1) - S_min(S_min+1))",
                 gap / (s_max * (s_max + 1) - s_min * (s_min + 1))),
        Estimate("Yamaguchi",
                 "(E_BS - E_HS)/(<S^2>_HS - <S^2>_BS)",
                 gap / s2_gap if abs(s2_gap) > 1e-6 else None),
    ]


def spin_centres(unpaired, flipped):
    """(the 0-based fragments that are spin centres, None) when J can be
    estimated: exactly two fragments with unpaired electrons whose spins
    the mergelist letters point against each other in the BS state; else
    (those fragments, the reason why not).  unpaired: N_alpha - N_beta of
    each fragment's file; flipped: whether its letter flips it."""
    centres = [k for k, d in enumerate(unpaired) if d != 0]
    if len(centres) != 2:
        return centres, (f"{len(centres)} spin centre"
                         f"{'' if len(centres) == 1 else 's'} (fragments "
                         f"with unpaired electrons); the estimators of J "
                         f"need exactly two")
    a, b = ((-unpaired[k] if flipped[k] else unpaired[k]) for k in centres)
    if a * b > 0:
        return centres, ("the mergelist does not flip the two spin centres "
                         "against each other, so both states are high-spin")
    return centres, None
