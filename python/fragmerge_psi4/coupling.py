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
Which fragments are the centres and which states are meant is
spin_patterns.py's.
"""

from dataclasses import dataclass
from fractions import Fraction

from .constants import HARTREE_IN_CM, HARTREE_IN_MEV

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
