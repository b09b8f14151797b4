"""--stability for both commands of fragmerge-psi4: the option, the
analysis after an SCF with Psi4's chatter kept off stdout and every
failure as one line, and what is printed and put in --json.

check   the lowest eigenvalues of the converged state's orbital Hessian
        (stability.py); a negative one: the state is a saddle point, not
        the minimum it claims to be (EXIT_NOT_MINIMUM).
follow  the same, and from a saddle point a step along the eigenvector,
        a new SCF and a new analysis, a few times at most; the state
        reported is the last one, its spins checked against the guess.
off     no analysis: the default, since the analysis costs several
        times the SCF: its 50 to 100 Hessian-vector products cost a Fock
        build each, where an SCF from a merged guess takes 7 to 18
        (measured: Cu2Cl6 in B3LYP 5 to 6 times, the coupling command 54 s
        without, 336 s with; in UHF 6 times; the O2 dimer example 7 times
        in UHF, 8 in B3LYP; H2 a few milliseconds).

Needs Psi4 and numpy; the option and the texts the coupling table needs
too are stability_text.py's.
"""

import contextlib
import dataclasses
import io

from . import stability
from .scf_state import GuessNotTaken, scf_from_orbitals
from .session import psi4_failure

ROOTS = stability.ROOTS


def refusal_for(psi4, method):
    """None, or the one line saying that the method's states cannot be
    analysed (a functional whose kernel Psi4 does not give)."""
    if method.reference != "UKS":
        return None
    with contextlib.redirect_stdout(io.StringIO()):
        functional = psi4.driver.dft.build_superfunctional(
            method.psi4_name, False)[0]
    return stability.refusal(functional)


@dataclasses.dataclass
class Analysed:
    """The states of one SCF's analysis: the converged one first, then
    each one following reached; `reported` is the last one with the
    guess's spins of the first (its spins are checked against them)."""
    mode: str
    states: list          # stability.FollowedState

    @property
    def reported(self):
        last = self.states[-1].state
        return dataclasses.replace(last,
                                   guess_spin=self.states[0].state.guess_spin)

    @property
    def lowest(self):
        last = self.states[-1].stability
        return None if last is None else last.lowest

    @property
    def is_minimum(self):
        last = self.states[-1].stability
        return last is None or last.is_minimum

    @property
    def earlier(self):
        return self.states[:-1]


def analyse(psi4, state, method, mode):
    """The analysis of a converged ScfState in the mode; returns (Analysed,
    None) or (None, the one-line reason)."""
    if mode == "off":
        return Analysed(mode, [stability.FollowedState(state, None)]), None

    def converge(last, ca, cb):
        return scf_from_orbitals(psi4, last, method, ca, cb)

    try:
        with contextlib.redirect_stdout(io.StringIO()):
            if mode == "check":
                found = stability.analyse(psi4, state.wavefunction, ROOTS)
                return Analysed(mode, [stability.FollowedState(state,
                                                               found)]), None
            run = stability.follow(psi4, state, converge, ROOTS)
            return Analysed(mode, run.states), None
    except (stability.StabilityRefused, stability.EigensolverNotConverged,
            GuessNotTaken) as e:
        return None, str(e)
    except Exception as e:  # Psi4's own errors in a followed SCF
        return None, "following the instability: " + psi4_failure(
            e, method.label, "the rotated orbitals", state.basis_name)


def eigenvalues_text(found):
    return " ".join(f"{x:.6f}" for x in found.eigenvalues) or "(none)"


def verdict(found):
    return "a minimum" if found.is_minimum else "a saddle point"


def saddle_names(analysed):
    """The names of the states following left behind: saddle, or saddle 1,
    saddle 2, ..."""
    n = len(analysed.earlier)
    return ["saddle"] if n == 1 else [f"saddle {k + 1}" for k in range(n)]


def state_lines(analysed):
    """The lines the single-file command prints after the iterations."""
    if analysed.mode == "off":
        return []
    last = analysed.states[-1].stability
    lines = [f"stability   {eigenvalues_text(last)} Eh ({verdict(last)}; "
             f"lowest eigenvalues of the orbital Hessian)"]
    for name, earlier, step in zip(saddle_names(analysed), analysed.earlier,
                                   analysed.states[1:]):
        lines.append(f"{name:11s} {earlier.state.energy:.8f} Eh, <S^2> "
                     f"{max(earlier.state.s_squared, 0.0):.3f}, iterations "
                     f"{earlier.state.iterations}, eigenvalues "
                     f"{eigenvalues_text(earlier.stability)} Eh; left by a "
                     f"rotation of {step.step_scale:.2f} pi/2 along the "
                     f"lowest")
    return lines


def spin_columns(analysed):
    """The spin table's columns of the states following left behind."""
    return [(name, e.state.spin)
            for name, e in zip(saddle_names(analysed), analysed.earlier)]


def _entry(followed):
    found = followed.stability
    return {"energy": followed.state.energy,
            "s_squared": max(followed.state.s_squared, 0.0),
            "iterations": followed.state.iterations,
            "spin_per_atom": [float(x) for x in followed.state.spin],
            "eigenvalues": [float(x) for x in found.eigenvalues],
            "minimum": bool(found.is_minimum)}


def json_entry(analysed):
    """The state's "stability" entry of a --json document."""
    entry = {"mode": analysed.mode}
    if analysed.mode == "off":
        return entry
    last = analysed.states[-1].stability
    entry.update({"eigenvalues": [float(x) for x in last.eigenvalues],
                  "minimum": bool(last.is_minimum)})
    if analysed.mode == "follow":
        entry["followed_from"] = [dict(_entry(e), step_scale=nxt.step_scale)
                                  for e, nxt in zip(analysed.earlier,
                                                    analysed.states[1:])]
    return entry
