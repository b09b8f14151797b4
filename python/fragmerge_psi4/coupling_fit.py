"""The couplings J_ij of n spin centres fitted to the energies of spin
patterns by least squares.

Model: the Ising form of H = -2 sum_{i<j} J_ij S_i.S_j, each state a
pattern of the centres' spins S_i = +-unpaired_i / 2:

    E(pattern) = E0 - 2 sum_{i<j} J_ij s_i s_j,   s_i = d_i unpaired_i / 2

one row of the design per state (a column of ones for E0, one column
-2 s_i s_j per fitted pair).  Flipping every centre leaves a row as it is,
so a pattern and its all-flipped twin are one row.  For two centres the
fit is exact: J = (E_BS - E_HS) / (4 S_A S_B), the Ginsberg-Noodleman J.

A coupling is determined where its unit vector lies in the row space of
the design; undetermined() names the others, and fit() refuses to fit
while any is.  Needs numpy only.
"""

from dataclasses import dataclass

import numpy as np


# a singular value below this fraction of the largest counts as zero
RANK_TOLERANCE = 1e-10


class FitError(ValueError):
    """Couplings the states do not determine."""


def all_pairs(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


def pair_text(pair):
    return f"{pair[0] + 1}-{pair[1] + 1}"


def parse_pairs(text, n):
    """0-based pairs of a --pairs text (`1-2,2-3`, centres numbered from
    1 in mergelist order)."""
    pairs = []
    for part in text.split(","):
        bits = part.strip().split("-")
        try:
            i, j = sorted(int(b) - 1 for b in bits)
            ok = len(bits) == 2 and 0 <= i < j < n
        except ValueError:
            ok = False
        if not ok:
            raise FitError(f"--pairs {part.strip()!r}: a pair is two "
                           f"different spin centres i-j, each 1 to {n}")
        if (i, j) in pairs:
            raise FitError(f"--pairs names {i + 1}-{j + 1} twice")
        pairs.append((i, j))
    return sorted(pairs)


def design(spins, patterns, pairs):
    """The design matrix: rows the patterns (strings of u/d), columns E0
    and the pairs' J."""
    if not patterns:
        return np.zeros((0, 1 + len(pairs)))
    s = np.array([[(1 if c == "u" else -1) * spin
                   for c, spin in zip(p, spins)] for p in patterns], float)
    rows = [np.ones(len(patterns))]
    rows += [-2.0 * s[:, i] * s[:, j] for i, j in pairs]
    return np.column_stack(rows)


def rank_and_condition(a):
    """(rank, condition number: the largest over the smallest nonzero
    singular value) of a design."""
    if a.size == 0:
        return 0, float("inf")
    sv = np.linalg.svd(a, compute_uv=False)
    keep = sv > RANK_TOLERANCE * sv[0]
    rank = int(np.count_nonzero(keep))
    cond = float(sv[0] / sv[keep][-1]) if rank == a.shape[1] else float("inf")
    return rank, cond


def undetermined(spins, patterns, pairs):
    """The pairs whose J the patterns do not determine (E0 counts too: a
    design without rows determines nothing)."""
    a = design(spins, patterns, pairs)
    names = ["E0"] + list(pairs)
    if a.shape[0] == 0:
        return names
    _, sv, vt = np.linalg.svd(a, full_matrices=False)
    basis = vt[sv > RANK_TOLERANCE * sv[0]]
    out = []
    for k, name in enumerate(names):
        e = np.zeros(a.shape[1])
        e[k] = 1.0
        if np.linalg.norm(e - basis.T @ (basis @ e)) > 1e-8:
            out.append(name)
    return out


def undetermined_text(missing):
    return ", ".join("E0" if m == "E0" else f"J_{pair_text(m)}"
                     for m in missing)


@dataclass
class Fit:
    pairs: list             # 0-based (i, j)
    patterns: list          # the states used, in order
    e0: float               # hartree
    couplings: list         # hartree, one per pair
    residuals: list         # hartree, E - E_fit per state
    rank: int
    condition: float
    parameters: int

    @property
    def rms(self):
        r = np.asarray(self.residuals)
        return float(np.sqrt(np.mean(r ** 2))) if r.size else 0.0

    @property
    def degrees_of_freedom(self):
        return len(self.patterns) - self.parameters


def fit(spins, patterns, energies, pairs):
    """Least squares of E0 and the pairs' J to the states' energies;
    raises FitError naming the couplings the states leave undetermined."""
    missing = undetermined(spins, patterns, pairs)
    if missing:
        raise FitError(f"the states {', '.join(patterns) or '(none)'} do "
                       f"not determine {undetermined_text(missing)}")
    a = design(spins, patterns, pairs)
    e = np.asarray(energies, float)
    # centred on the mean energy: the figures of E0 and J are far apart
    shift = float(np.mean(e))
    x, *_ = np.linalg.lstsq(a, e - shift, rcond=None)
    rank, cond = rank_and_condition(a)
    return Fit(list(pairs), list(patterns), float(x[0] + shift),
               [float(j) for j in x[1:]],
               [float(r) for r in (e - shift) - a @ x], rank, cond,
               a.shape[1])
