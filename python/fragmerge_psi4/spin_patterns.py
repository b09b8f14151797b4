"""Spin centres and spin patterns of a set of fragments, and the checks
that a state is the pattern it claims to be.

A spin centre is a fragment line whose file has unpaired electrons
(N_alpha != N_beta); closed-shell fragments are never flipped.  A pattern
gives each centre, in mergelist order, a direction: `u` (its majority
spin in the merged alpha set) or `d` (in the beta set).  Flipping every
centre gives a state of the same energy, so a pattern names the pair and
its first centre is `u`: n centres have 2^(n-1) patterns, the high-spin
(HS) one all `u`.

Each pattern's state follows from the centres' spins alone, as the HS
state's does: every fragment gives its electrons, a centre its majority
to the set its direction says; M_S = sum of +-unpaired/2, multiplicity
2 M_S + 1.  Where that puts more electrons in the beta set than in the
alpha set, its all-flipped twin (same energy, M_S > 0) is computed.

The mergelist's own letters name one pattern (a centre points up where
its letter keeps its majority spin alpha): for two centres it is the
broken-symmetry (BS) state.

Checks on a state's Mulliken spin per fragment (alpha - beta electrons):
- guess_complaint(): before any SCF, the merged guess must give every
  centre at least half of its unpaired electrons with the direction's
  sign;
- converged_check(): after it, the collapse rule (spin_populations.
  lost_spins: a fragment that carried half an unpaired electron keeps a
  quarter of its sign), and where every centre still carries a quarter
  but in other directions, the pattern it converged into.

Needs the standard library only.
"""

from dataclasses import dataclass

from .spin_populations import KEPT, lost_spins, signed


class PatternError(ValueError):
    """A --patterns choice, or letters, that name no state to compute."""


@dataclass
class Centre:
    fragment: int       # 0-based fragment line
    unpaired: int
    majority_alpha: bool
    name: str           # "fragment 2 (cuB.fchk)"

    @property
    def spin(self):
        return self.unpaired / 2


def fragment_name(index, fragment):
    return f"fragment {index + 1} ({fragment.file})"


def spin_centres(plan):
    return [Centre(k, f.unpaired, f.majority_alpha, fragment_name(k, f))
            for k, f in enumerate(plan.fragments) if f.unpaired]


def flipped(pattern):
    return "".join("d" if c == "u" else "u" for c in pattern)


def canonical(pattern):
    """The name of a pattern's pair: its first centre up."""
    return pattern if pattern[:1] == "u" else flipped(pattern)


def directions(pattern):
    return [1 if c == "u" else -1 for c in pattern]


def high_spin(n):
    return "u" * n


def all_patterns(n):
    """Every pattern of n centres, first centre up, HS first."""
    return ["u" + "".join("d" if (k >> (n - 2 - b)) & 1 else "u"
                          for b in range(n - 1))
            for k in range(2 ** (n - 1))] if n else []


def parse_patterns(text, n):
    """The patterns of a --patterns text (`uudd,udud`), HS first and
    added where missing; PatternError names the first wrong one."""
    named = []
    for part in text.split(","):
        p = part.strip().lower()
        if len(p) != n or p.strip("ud"):
            raise PatternError(f"--patterns {part.strip()!r}: a pattern is "
                               f"one u or d per spin centre, {n} here")
        if p[0] != "u":
            raise PatternError(f"--patterns {p}: the first centre points "
                               f"up in every pattern (its all-flipped twin "
                               f"{flipped(p)} has the same energy)")
        if p in named:
            raise PatternError(f"--patterns names {p} twice")
        named.append(p)
    hs = high_spin(n)
    return [hs] + [p for p in named if p != hs]


def letters_pattern(plan, centres):
    """The pattern the mergelist's letters give (canonical)."""
    return canonical("".join("u" if plan.fragments[c.fragment].points_up
                             else "d" for c in centres))


@dataclass
class StateSetup:
    pattern: str          # canonical, first centre up
    computed: str         # the pattern or its all-flipped twin
    letters: list         # one per fragment line
    alpha_electrons: int
    beta_electrons: int

    @property
    def twin(self):
        return self.computed != self.pattern

    @property
    def multiplicity(self):
        return self.alpha_electrons - self.beta_electrons + 1


def state_setup(plan, centres, pattern):
    """The letters and electron counts of a pattern's state."""
    def counts(p):
        alpha = beta = 0
        letters = [f.letter for f in plan.fragments]
        direction = {c.fragment: d for c, d in zip(centres, directions(p))}
        for k, f in enumerate(plan.fragments):
            big = max(f.alpha_electrons, f.beta_electrons)
            small = min(f.alpha_electrons, f.beta_electrons)
            d = direction.get(k)
            if d is None:
                alpha += f.occupied_to_alpha
                beta += f.occupied_to_beta
                continue
            up = d > 0
            alpha += big if up else small
            beta += small if up else big
            letters[k] = "a" if up == f.majority_alpha else "b"
        return letters, alpha, beta

    letters, alpha, beta = counts(pattern)
    computed = pattern
    if alpha < beta:
        computed = flipped(pattern)
        letters, alpha, beta = counts(computed)
    return StateSetup(pattern, computed, letters, alpha, beta)


def guess_complaint(centres, computed, guess_per_fragment):
    """None, or why the merged guess is not the pattern's state: a centre
    with less than half its unpaired electrons in the direction's sign."""
    wrong = []
    for c, d in zip(centres, directions(computed)):
        g = float(guess_per_fragment[c.fragment])
        if d * g < c.unpaired / 2:
            wrong.append(f"{c.name} {signed(g)} where "
                         f"{'+' if d > 0 else '-'}{c.unpaired} is meant")
    if not wrong:
        return None
    return "; ".join(wrong)


def observed_pattern(centres, per_fragment):
    """The canonical pattern the spins show, or None where a centre
    carries less than KEPT unpaired electrons either way."""
    signs = []
    for c in centres:
        value = float(per_fragment[c.fragment])
        if abs(value) < KEPT:
            return None
        signs.append("u" if value > 0 else "d")
    return canonical("".join(signs))


@dataclass
class StateCheck:
    verdict: str          # "kept", "lost" or "other pattern"
    text: str             # "" or the one line's end
    lost: list            # [LostSpin]
    converged_into: object = None   # the other pattern, or None

    @property
    def passed(self):
        return self.verdict == "kept"


def converged_check(centres, names, guess, final, pattern):
    """The verdict on a converged state (per-fragment spins of guess and
    result; names: each fragment's as printed)."""
    lost = lost_spins(names, guess, final)
    seen = observed_pattern(centres, final)
    if seen is not None and seen != pattern:
        return StateCheck("other pattern", f"converged into the pattern "
                          f"{seen}, not {pattern}", lost, seen)
    if lost:
        return StateCheck("lost", "lost the guess's spins", lost)
    return StateCheck("kept", "", [])
