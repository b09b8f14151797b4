"""fragmerge-psi4 coupling: the spin states of a directory prepared for
fragmerge, their spins per fragment, and the exchange couplings J.

    fragmerge-psi4 coupling [DIR] [--method NAME] [--basis NAME]
        [--threads N] [--patterns P,...] [--pairs I-J,...] [--only]
        [--save DIR2] [--json] [--stability MODE]
    fragmerge-psi4 coupling fit [--pairs I-J,...] [--json] RECORD...

What fragmerge decides about DIR (which rows each fragment line covers,
its letter and electrons) comes from its plan (`fragmerge --check
--json`, plan.py).  The spin centres are the fragments with unpaired
electrons; a state is a pattern of their directions (spin_patterns.py),
its multiplicity and electron counts following from the centres' spins.
Two centres: the high-spin (HS) state and the broken-symmetry (BS) state
the mergelist's letters name, J by three estimators (coupling.py).  Three
or more: every pattern, or those of --patterns, always with HS, and the
J_ij fitted to them by least squares (coupling_fit.py).

Every state is merged by fragmerge in a temporary directory (links to
DIR's files, a mergelist with the state's letters, a copy of the
molecule's file with the state's counts): DIR is only read.  Each merged
guess must hold its pattern's spins before any SCF runs, and each
converged state is checked against its pattern; a state that fails is
left out of J.  --save DIR2 writes each state's merged guess and record
there (state_records.py); `coupling fit` fits records computed anywhere.
With --stability (stability_report.py) each converged state's lowest
orbital Hessian eigenvalues; a state that is no minimum is left out of J,
and with follow the state reached from a saddle point is the one checked
against its pattern and used.

Exit status as the single-file command's (cli.py): 0, 1 (refused, one
line on stderr), 2 (command line), 3 (a state lost its spins or converged
into another pattern; one line on stderr per state, the table printed,
that state left out of J), 4 (a state is not a minimum: the same; 4 also
when another state lost its spins).
"""

import argparse
import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

import numpy as np

from .basis_order import BasisMismatch
from . import stability_report, stability_text
from .cli import EXIT_LOST_SPINS, EXIT_NOT_MINIMUM, EXIT_STATUS_HELP, \
    METHOD_HELP, PROG, THREADS_HELP, VERSION_TEXT, Refusal, fail, \
    thread_count
from .constants import ANGSTROM_PER_BOHR, HARTREE_IN_CM, HARTREE_IN_MEV
from .coupling import CONVENTION, estimates, spin_text
from .coupling_fit import FitError, all_pairs, fit, pair_text, \
    parse_pairs, undetermined, undetermined_text
from .coupling_table import SPIN_UNITS, failures, fit_lines, table
from .fchk import Fchk, FchkError
from .mergelist import MergelistError, write_state_directory
from .methods import UnknownMethod, resolve_method
from .pattern_states import converged_per_function, guess_spins, \
    shared_integrals, sites
from .plan import PlanError, run_plan
from .psi4_uhf import SCF_OPTIONS, file_is_pure
from .scf_state import fragment_spin
from .session import psi4_failure, run_scf, start_psi4
from .spin_patterns import PatternError, all_patterns, converged_check, \
    fragment_name, guess_complaint, high_spin, letters_pattern, \
    parse_patterns, spin_centres, state_setup
from .spin_populations import check_sums
from .state_jobs import run_in_jobs
from .state_records import RecordError, inputs_of, read_records, record

DISTANCE = ("r: the distance between the two fragments' spin centres, each "
            "the mean position of the fragment's atoms that carry at least "
            "3/4 of its largest atomic spin (|Mulliken spin population| of "
            "its file's own orbitals), weighted by that spin: the metal of "
            "a metal and its ligands, the middle of an O2")
SPIN_CARRIER = 0.75   # of a fragment's largest atomic spin
MODEL = ("H = -2 sum J_ij S_i.S_j in its Ising form: E = E0 - 2 sum J_ij "
         "s_i s_j, s_i = +-unpaired_i/2")


def _parser():
    p = argparse.ArgumentParser(
        prog=f"{PROG} coupling",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=textwrap.fill(
            "In a directory prepared for fragmerge (mergelist, "
            "fragment files, molecule file), which it only reads: the "
            "spin states of the fragments with unpaired electrons (the "
            "spin centres), each merged by fragmerge in a temporary "
            "directory with its own letters, multiplicity and electron "
            "counts, their energies, <S^2> and Mulliken spin "
            "populations per fragment, and the exchange couplings. Two "
            "centres: the high-spin state and the broken-symmetry state "
            "the mergelist's letters name, J (H = -2J S_A.S_B) by the "
            "Ginsberg-Noodleman, Bencini-Gatteschi and Yamaguchi "
            "estimators. Three or more: every spin pattern (or those "
            "of --patterns) and each J_ij fitted by least squares, in "
            "cm-1 and meV. 'coupling fit RECORD...' fits the records "
            "that --save wrote.", 79, break_on_hyphens=False),
        epilog=EXIT_STATUS_HELP)
    p.add_argument("dir", nargs="?", default=".", metavar="DIR",
                   help="the directory (default: the working directory)")
    p.add_argument("--method", metavar="NAME", default="hf", help=METHOD_HELP)
    p.add_argument("--basis", metavar="NAME",
                   help="Psi4 basis set (default: the one named on the "
                        "molecule file's second line)")
    p.add_argument("--threads", metavar="N", type=thread_count, default=1,
                   help=THREADS_HELP)
    p.add_argument("--patterns", metavar="P,...",
                   help="the states to compute, one u (up) or d (down) per "
                        "spin centre in mergelist order, first centre u, "
                        "e.g. uudd,udud; the high-spin state is always "
                        "added (default: every pattern for three or more "
                        "centres; for two, the mergelist's letters)")
    p.add_argument("--pairs", metavar="I-J,...",
                   help="fit only these couplings, centres numbered from 1 "
                        "in mergelist order, e.g. 1-2,2-3 (the others "
                        "taken as 0; default: every pair)")
    p.add_argument("--only", action="store_true",
                   help="compute exactly the states of --patterns, without "
                        "the high-spin state and without a fit (one state "
                        "a call, for 'coupling fit')")
    p.add_argument("--jobs", metavar="K", type=int, default=1,
                   help="compute K states side by side, each in a process "
                        "of its own with N/K of the --threads (default: "
                        "1, every state in this process, the two-electron "
                        "integrals computed once)")
    p.add_argument("--save", metavar="DIR2",
                   help="write each state's merged guess (merged_P.fchk) "
                        "and record (state_P.json) into DIR2")
    p.add_argument("--json", action="store_true",
                   help="print the results as JSON")
    stability_text.add_option(p)
    p.add_argument("--version", action="version", version=VERSION_TEXT)
    return p


def _fit_parser():
    p = argparse.ArgumentParser(
        prog=f"{PROG} coupling fit",
        description="Fits J_ij to state records written by 'coupling "
                    "--save' (computed anywhere: each call one or more "
                    "states), all of one molecule, basis, method and "
                    "fragments.", epilog=EXIT_STATUS_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("records", nargs="+", metavar="RECORD")
    p.add_argument("--pairs", metavar="I-J,...",
                   help="fit only these couplings (the others taken as 0)")
    p.add_argument("--json", action="store_true",
                   help="print the fit as JSON")
    return p


def find_fragmerge():
    """fragmerge beside this command's launcher, else on PATH, else None."""
    launcher = sys.argv[0] if sys.argv and sys.argv[0] else ""
    places = {os.path.dirname(os.path.abspath(launcher)),
              os.path.dirname(os.path.realpath(launcher))} if launcher else set()
    for place in sorted(places):
        candidate = os.path.join(place, "fragmerge")
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return shutil.which("fragmerge")


def _user_names(text, names, molecule_file):
    """fragmerge's words about a state directory, with the user's names in
    place of the links'."""
    for link, name in names.items():
        text = text.replace(f"'{link}'", f"'{name}'")
    return text.replace("'molecule.fchk'", f"'{molecule_file}' (its copy "
                                           f"with the state's counts)")


def merge_state(fragmerge, target, names, molecule_file, what):
    """Runs fragmerge in a state's directory; returns its warnings (the
    user's names in them), raises Refusal with its first reason."""
    proc = subprocess.run([fragmerge], cwd=target, capture_output=True)
    lines = [_user_names(line.strip(), names, molecule_file) for line in
             proc.stderr.decode("utf-8", "replace").splitlines()
             + proc.stdout.decode("utf-8", "replace").splitlines()
             if line.strip()]
    if proc.returncode != 0:
        reason = lines[0] if lines else "no message"
        raise Refusal(f"fragmerge could not merge {what} (exit "
                      f"{proc.returncode}): {reason}")
    return lines


def _in_psi4(step, shown, basis, method_label):
    """step() with Psi4's chatter kept off stdout; a failure as one line
    naming `shown` (a file of the user's, or a state)."""
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            return step()
    except (BasisMismatch, FchkError) as e:
        raise Refusal(" ".join(str(e).split())) from None
    except Exception as e:  # Psi4's own
        why = psi4_failure(e, method_label, shown, basis)
        if type(e).__name__ == "BasisSetNotFound":
            why += " (--basis NAME names the basis set)"
        raise Refusal(why) from None


def _centre_position(fragment, own_spin):
    """A fragment's spin centre in Angstrom (see DISTANCE)."""
    xyz = np.asarray(fragment["Current cartesian coordinates"],
                     float).reshape(-1, 3) * ANGSTROM_PER_BOHR
    w = np.abs(np.asarray(own_spin, float))
    if w.max(initial=0.0) <= 0:
        w = np.ones(len(xyz))
    w = np.where(w >= SPIN_CARRIER * w.max(), w, 0.0)
    return [float(x) for x in (w[:, None] * xyz).sum(0) / w.sum()]


def _state_label(pattern, n):
    if pattern == high_spin(n):
        return "HS"
    return "BS" if n == 2 else pattern


def _choose(args, plan, centres):
    """The patterns to compute and the pairs to fit."""
    n = len(centres)
    if n < 2:
        raise Refusal(f"{n} spin centre{'' if n == 1 else 's'} (fragments "
                      f"with unpaired electrons) in the mergelist; a "
                      f"coupling needs two or more")
    try:
        pairs = parse_pairs(args.pairs, n) if args.pairs else all_pairs(n)
        if args.patterns:
            patterns = parse_patterns(args.patterns, n)
            if args.only:
                patterns = [p.strip().lower()
                            for p in args.patterns.split(",")]
        elif args.only:
            raise Refusal("--only computes the states --patterns names; "
                          "give --patterns")
        elif n == 2:
            bs = letters_pattern(plan, centres)
            if bs == high_spin(2):
                names = ", ".join(
                    f"{c.name} {plan.fragments[c.fragment].letter}"
                    for c in centres)
                raise Refusal(f"the mergelist's letters point both spin "
                              f"centres the same way ({names}), so they "
                              f"name no broken-symmetry state: give one of "
                              f"them the other letter")
            patterns = [high_spin(2), bs]
        else:
            patterns = all_patterns(n)
    except (PatternError, FitError) as e:
        raise Refusal(str(e)) from None
    if not args.only:
        missing = undetermined([c.spin for c in centres], patterns, pairs)
        if missing:
            raise Refusal(f"the patterns {', '.join(patterns)} do not "
                          f"determine {undetermined_text(missing)}: add "
                          f"patterns or fit fewer pairs (--pairs)")
    return patterns, pairs


def _check_electrons(plan, shown):
    given = sum(f.electrons for f in plan.fragments)
    if given != plan.electrons:
        raise Refusal(f"the fragments of {shown}'s mergelist have {given} "
                      f"electrons, its molecule file {plan.molecule_file} "
                      f"has {plan.electrons}")


def _save_file(save, name, data):
    path = os.path.join(save, name)
    part = f"{path}.part"
    try:
        with open(part, "wb") as f:
            f.write(data)
        os.replace(part, path)
    except OSError as e:
        raise Refusal(f"cannot write {path}: {e.strerror}") from None


def _pattern_fields(setup, label):
    """What a state's entry says of its pattern, computed or not."""
    return {"label": label, "pattern": setup.pattern,
            "computed_pattern": setup.computed, "twin": setup.twin,
            "letters": "".join(setup.letters)}


def _state_entry(setup, label, state, guess_fragment, guess_atom,
                 final_fragment, final_atom, owner_of_atom, check):
    return {
        **_pattern_fields(setup, label),
        "multiplicity": state.multiplicity,
        "alpha_electrons": state.alpha_electrons,
        "beta_electrons": state.beta_electrons,
        "energy": state.energy, "s_squared": max(state.s_squared, 0.0),
        "iterations": state.iterations,
        "spin_per_fragment": [float(x) for x in final_fragment],
        "guess_spin_per_fragment": [float(x) for x in guess_fragment],
        "spin_per_atom": [{"element": e, "fragment": o + 1 if o >= 0 else None,
                           "guess": float(g), "spin": float(p)}
                          for e, o, g, p in zip(state.elements, owner_of_atom,
                                                guess_atom, final_atom)],
        "check": {"verdict": check.verdict, "passed": check.passed,
                  "text": check.text,
                  "converged_into": check.converged_into,
                  "lost_spins": [{"site": x.site, "guess": x.guess,
                                  "converged": x.converged}
                                 for x in check.lost]}}


def _failed_entry(setup, label, where, guess, why):
    """The entry of a state whose SCF failed (three or more centres): its
    guess, and why; left out of the fit."""
    return {
        **_pattern_fields(setup, label),
        "multiplicity": setup.multiplicity,
        "alpha_electrons": setup.alpha_electrons,
        "beta_electrons": setup.beta_electrons,
        "energy": None, "s_squared": None, "iterations": None,
        "spin_per_fragment": None,
        "guess_spin_per_fragment": [
            float(x) for x in where.per_fragment(guess.per_function)],
        "spin_per_atom": [{"element": e, "fragment": o + 1 if o >= 0 else None,
                           "guess": float(g), "spin": None}
                          for e, o, g in zip(guess.elements,
                                             where.fragment_of_atom,
                                             where.per_atom(
                                                 guess.per_function))],
        "check": {"verdict": "failed", "passed": False, "text": why,
                  "converged_into": None, "lost_spins": []}}


def compute(args, psi4, directory, shown, save):
    """Everything the table shows, as one dict (the --json document)."""
    try:
        method = resolve_method(args.method)
    except UnknownMethod as e:
        raise Refusal(str(e)) from None
    if args.stability != "off":
        why = stability_report.refusal_for(psi4, method)
        if why:
            raise Refusal(why)
    fragmerge = args.fragmerge
    if fragmerge is None:
        raise Refusal("fragmerge is neither beside this command nor on PATH")
    try:
        plan = run_plan(fragmerge, directory, shown)
    except PlanError as e:
        raise Refusal(str(e)) from None
    _check_electrons(plan, shown)
    centres = spin_centres(plan)
    patterns, pairs = _choose(args, plan, centres)
    n = len(centres)
    molecule_path = os.path.join(directory, plan.molecule_file)
    try:
        with open(molecule_path, "rb") as f:
            molecule_bytes = f.read()
    except OSError as e:
        raise Refusal(f"{plan.molecule_file}: {e.strerror}") from None

    doc = {"directory": shown, "method": method.label,
           "units": {"energy": "hartree (Eh)", "spin": SPIN_UNITS,
                     "J": "cm-1 and meV, also hartree",
                     "distance": "Angstrom"},
           "model": MODEL, "distance": DISTANCE,
           "fragments": [], "centres": [],
           "mergelist_pattern": letters_pattern(plan, centres),
           "states": [], "coupling": None, "no_coupling": None,
           "fit": None, "no_fit": None}
    if args.stability != "off":
        doc["units"]["stability"] = stability_text.UNITS
    centre_of = {c.fragment: k for k, c in enumerate(centres)}
    for k, f in enumerate(plan.fragments):
        path = os.path.join(directory, f.file)
        try:
            fragment = Fchk(path)
        except FchkError as e:
            raise Refusal(str(e)) from None
        fragment.path = f.file
        elements, own = _in_psi4(
            lambda: fragment_spin(psi4, fragment, args.basis), f.file,
            args.basis or fragment.basis_name, method.label)
        doc["fragments"].append({
            "index": k + 1, "file": f.file, "letter": f.letter,
            "unpaired_electrons": f.unpaired,
            "centre": centre_of[k] + 1 if k in centre_of else None,
            "molecule_atoms": f.molecule_atoms,
            "rows": [list(r) for r in f.rows],
            "own_spin_per_atom": [{"element": e, "spin": float(p)}
                                  for e, p in zip(elements, own)]})
        if k in centre_of:
            doc["centres"].append({
                "centre": centre_of[k] + 1, "fragment": k + 1,
                "file": f.file, "unpaired_electrons": f.unpaired,
                "spin": spin_text(f.unpaired / 2),
                "position": _centre_position(fragment, own)})
    names = [fragment_name(k, f) for k, f in enumerate(plan.fragments)]
    row_owner = plan.row_owner()

    setups = {p: state_setup(plan, centres, p) for p in patterns}
    with tempfile.TemporaryDirectory(prefix="fragmerge-psi4-states-") as tmp:
        merged = {}
        warned = {}   # fragmerge's warnings: the states they came from
        # every merge and its guess check before any SCF
        for p in patterns:
            setup = setups[p]
            label = _state_label(p, n)
            what = (f"the {label} state ({p}) of {shown}" if label != p
                    else f"the state {p} of {shown}")
            target = os.path.join(tmp, p)
            os.mkdir(target)
            try:
                links = write_state_directory(target, directory, plan,
                                              molecule_bytes,
                                              plan.molecule_file, setup)
            except (MergelistError, OSError) as e:
                raise Refusal(f"{what}: {e}") from None
            for line in merge_state(fragmerge, target, links,
                                    plan.molecule_file, what):
                warned.setdefault(line, []).append(p)
            path = os.path.join(target, "merged.fchk")
            try:
                fchk = Fchk(path)
            except FchkError as e:
                raise Refusal(f"{what}: {e}") from None
            # messages about it name the state and the user's directory
            fchk.path = f"the merged guess of {what}"
            if save:
                with open(path, "rb") as f:
                    _save_file(save, f"merged_{p}.fchk", f.read())
            guess = _in_psi4(lambda: guess_spins(psi4, fchk, args.basis),
                             fchk.path, args.basis or fchk.basis_name,
                             method.label)
            where = sites(guess.basisset, row_owner, len(plan.fragments),
                          len(guess.elements))
            per_fragment = where.per_fragment(guess.per_function)
            complaint = guess_complaint(centres, setup.computed, per_fragment)
            if complaint:
                raise Refusal(f"the merged guess of {what} does not hold "
                              f"the pattern {setup.computed}: {complaint}")
            merged[p] = (fchk, where, guess)
        for line, where_from in warned.items():
            states = ("" if len(where_from) == len(patterns)
                      else f" (merging {', '.join(where_from)})")
            print(f"{line}{states}", file=sys.stderr)

        jobs = min(args.jobs, len(patterns))
        if jobs > 1:
            options = ["--method", args.method,
                       "--stability", args.stability] + (
                ["--basis", args.basis] if args.basis else [])
            done = run_in_jobs(patterns, directory, options, jobs,
                               max(1, args.threads // jobs), fragmerge)
            for p in patterns:
                child = done[p]
                doc["states"] += child["states"]
                for key in ("basis", "num_basis", "scf_type"):
                    doc[key] = child[key]
        else:
            with shared_integrals(psi4):
                for p in patterns:
                    _converge(doc, psi4, method, args, p, setups[p],
                              merged[p], centres, names, _state_label(p, n))
    doc["inputs"] = inputs_of(
        directory, plan,
        {"name": doc["basis"], "functions": doc["num_basis"],
         "pure": bool(file_is_pure(merged[patterns[0]][0]))},
        {"label": method.label, "scf_type": doc["scf_type"],
         "e_convergence": SCF_OPTIONS["e_convergence"],
         "d_convergence": SCF_OPTIONS["d_convergence"]},
        molecule_bytes)
    if not args.only:
        doc["fit"], doc["no_fit"] = fit_section(doc["centres"],
                                                doc["states"], pairs)
    if n == 2 and not args.only and len(doc["states"]) == 2:
        _two_centre(doc)
    return doc


def _converge(doc, psi4, method, args, p, setup, merged, centres, names,
              label):
    """One state's SCF from its merged guess, checked; its entry joins the
    document."""
    fchk, where, guess = merged
    state, why = run_scf(psi4, fchk, method, args.basis)
    if state is None and label != p:    # HS, or two centres: no J at all
        raise Refusal(f"the {label} state ({p}): {why}")
    if state is None:
        doc["states"].append(_failed_entry(setup, label, where, guess, why))
        return
    analysed, why = stability_report.analyse(psi4, state, method,
                                             args.stability)
    if analysed is None:
        raise Refusal(f"the {label} state ({p}): {why}" if label != p
                      else f"the state {p}: {why}")
    state = analysed.reported   # with follow: the last state reached
    complaint = check_sums(state)
    if complaint:
        raise Refusal(complaint)
    final = converged_per_function(state)
    guess_fragment = where.per_fragment(guess.per_function)
    final_fragment = where.per_fragment(final)
    check = converged_check(centres, names, guess_fragment,
                            final_fragment, p)
    doc["basis"], doc["num_basis"] = state.basis_name, state.num_basis
    doc["scf_type"] = state.scf_type
    entry = _state_entry(setup, label, state, guess_fragment,
                         where.per_atom(guess.per_function), final_fragment,
                         where.per_atom(final), where.fragment_of_atom, check)
    if args.stability != "off":
        entry["stability"] = stability_report.json_entry(analysed)
        if check.passed and not analysed.is_minimum:
            # the state it claims to be is a saddle point: not used
            entry["check"].update(
                verdict=stability_text.NOT_A_MINIMUM, passed=False,
                text=f"is not a minimum (lowest orbital Hessian eigenvalue "
                     f"{analysed.lowest:.6f} Eh)")
    doc["states"].append(entry)


def _two_centre(doc):
    hs, bs = doc["states"]
    failed = [s for s in doc["states"] if not s["check"]["passed"]]
    if failed:
        verdicts = {s["check"]["verdict"] for s in failed}
        if verdicts == {"lost"}:
            why = "lost its spins"
        elif verdicts == {stability_text.NOT_A_MINIMUM}:
            why = "is not a minimum"
        elif stability_text.NOT_A_MINIMUM in verdicts:
            why = "failed its check"
        else:
            why = "is not its pattern"
        doc["no_coupling"] = (
            f"the {' and the '.join(s['label'] for s in failed)} state "
            + why)
        return
    spin_a, spin_b = (c["unpaired_electrons"] / 2 for c in doc["centres"])
    doc["coupling"] = {
        "convention": CONVENTION,
        "centres": [c["fragment"] for c in doc["centres"]],
        "S_A": spin_text(spin_a), "S_B": spin_text(spin_b),
        "S_max": spin_text(spin_a + spin_b),
        "hartree_in_cm-1": HARTREE_IN_CM, "hartree_in_meV": HARTREE_IN_MEV,
        "estimators": [{"name": x.name, "formula": x.formula,
                        "hartree": x.hartree, "cm-1": x.cm, "meV": x.mev}
                       for x in estimates(hs["energy"], bs["energy"],
                                          hs["s_squared"], bs["s_squared"],
                                          spin_a, spin_b)]}


def fit_section(centres, states, pairs):
    """(the fit's document, None) or (None, why there is none): least
    squares over the states that passed their checks."""
    spins = [c["unpaired_electrons"] / 2 for c in centres]
    used = [s for s in states if s["check"]["passed"]]
    left_out = [s["pattern"] for s in states if not s["check"]["passed"]]
    try:
        result = fit(spins, [s["pattern"] for s in used],
                     [s["energy"] for s in used], pairs)
    except FitError as e:
        why = str(e)
        if left_out:
            why += f" ({', '.join(left_out)} left out: failed their check)"
        return None, why
    fitted = []
    for (i, j), value in zip(result.pairs, result.couplings):
        a, b = centres[i], centres[j]
        r = float(np.linalg.norm(np.subtract(a["position"], b["position"])))
        fitted.append({"pair": pair_text((i, j)),
                       "fragments": [a["fragment"], b["fragment"]],
                       "files": [a["file"], b["file"]],
                       "distance": r, "hartree": value,
                       "cm-1": value * HARTREE_IN_CM,
                       "meV": value * HARTREE_IN_MEV})
    zero = [pair_text(p) for p in all_pairs(len(centres)) if p not in pairs]
    return {"model": MODEL, "E0": result.e0, "couplings": fitted,
            "pairs_taken_as_zero": zero,
            "states_used": result.patterns, "states_left_out": left_out,
            "residuals": [{"pattern": p, "hartree": r,
                           "cm-1": r * HARTREE_IN_CM}
                          for p, r in zip(result.patterns, result.residuals)],
            "rms_residual": result.rms,
            "rms_residual_cm-1": result.rms * HARTREE_IN_CM,
            "parameters": result.parameters, "rank": result.rank,
            "condition_number": result.condition}, None


def _records(doc):
    header = {k: doc[k] for k in ("method", "basis", "num_basis", "scf_type",
                                  "units", "model", "distance", "fragments",
                                  "centres")}
    header["directory"] = doc["directory"]
    return {s["pattern"]: record(doc["inputs"], header, s)
            for s in doc["states"]}


def main_fit(argv):
    args = _fit_parser().parse_args(argv)
    try:
        records = read_records(args.records)
    except RecordError as e:
        return fail(str(e))
    first = records[0][1]
    centres = first["centres"]
    states = {}
    for path, r in records:
        s = r["state"]
        seen = states.get(s["pattern"])
        if seen and None not in (seen[1]["energy"], s["energy"]) \
                and abs(seen[1]["energy"] - s["energy"]) > 1e-8:
            return fail(f"{path}: the state {s['pattern']} at "
                        f"{s['energy']:.8f} Eh, {seen[0]} has it at "
                        f"{seen[1]['energy']:.8f} Eh")
        states.setdefault(s["pattern"], (path, s))
    try:
        pairs = (parse_pairs(args.pairs, len(centres)) if args.pairs
                 else all_pairs(len(centres)))
    except FitError as e:
        return fail(str(e))
    # in the order of all_patterns(): HS first, u before d
    ordered = [states[p][1] for p in sorted(
        states, key=lambda p: p.replace("u", "0").replace("d", "1"))]
    fitted, why = fit_section(centres, ordered, pairs)
    if fitted is None and all(s["check"]["passed"] for s in ordered):
        return fail(f"{why}: add the records of more patterns or fit fewer "
                    f"pairs (--pairs)")
    doc = {"records": [p for p, _ in records], "digest": first["digest"],
           "method": first["method"], "basis": first["basis"],
           "states": ordered, "fit": fitted, "no_fit": why}
    if args.json:
        print(json.dumps(doc, indent=2))
    else:
        print(f"{first['method']}, {first['basis']}, {len(records)} "
              f"records of {first['directory']} (inputs "
              f"{first['digest'][:12]})")
        for s in ordered:
            energy = ("failed" if s["energy"] is None
                      else f"{s['energy']:15.8f} Eh")
            print(f"  {s['pattern']:8s} {energy:>18s}  "
                  + ("kept" if s["check"]["passed"] else s["check"]["text"]))
        print("\n".join(fit_lines(fitted, why, centres, DISTANCE)))
    return 0 if fitted is not None and all(
        s["check"]["passed"] for s in ordered) else EXIT_LOST_SPINS


def main(argv):
    if argv[:1] == ["fit"]:
        return main_fit(argv[1:])
    args = _parser().parse_args(argv)
    directory = os.path.abspath(args.dir)
    if not os.path.isdir(directory):
        return fail(f"{args.dir}: not a directory")
    if args.jobs < 1:
        _parser().error(f"argument --jobs: {args.jobs} is not 1 or more")
    save = None
    if args.save:
        save = os.path.abspath(args.save)
        try:
            os.makedirs(save, exist_ok=True)
        except OSError as e:
            return fail(f"--save {args.save}: {e.strerror}")
        if not os.access(save, os.W_OK | os.X_OK):
            return fail(f"--save {args.save}: not a directory this run can "
                        f"write into")
    # before Psi4's start makes its own directory the working one
    args.fragmerge = find_fragmerge()
    psi4, why = start_psi4(os.devnull, args.threads)
    if psi4 is None:
        return fail(why)
    try:
        doc = compute(args, psi4, directory, args.dir, save)
        if save:
            for p, r in _records(doc).items():
                _save_file(save, f"state_{p}.json",
                           (json.dumps(r, indent=2) + "\n").encode("utf-8"))
    except Refusal as e:
        return fail(str(e))
    if args.json:
        print(json.dumps(doc, indent=2))
    else:
        print("\n".join(table(doc)))
    sys.stdout.flush()
    failed = failures(doc)
    for line in failed:
        fail(line)
    if any(s["check"]["verdict"] == stability_text.NOT_A_MINIMUM
           or not s.get("stability", {}).get("minimum", True)
           for s in doc["states"]):
        return EXIT_NOT_MINIMUM
    return EXIT_LOST_SPINS if failed else 0
