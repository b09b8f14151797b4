"""fragmerge-psi4 coupling: the high-spin and broken-symmetry states of a
directory prepared for fragmerge, their spins per fragment, and J.

    fragmerge-psi4 coupling [DIR] [--method NAME] [--threads N] [--json]

In DIR (default: the working directory), with its mergelist, fragment
files and molecule file:
- BS: fragmerge runs in DIR and writes merged.fchk as it always does (an
  existing merged.fchk is replaced only where fragmerge replaces it, with
  a file named debug there; otherwise fragmerge refuses, and so does this
  command); the SCF starts from it.
- HS: the same fragments merged in a temporary directory with every spin
  pointing up (letter a for each fragment whose file has at least as many
  alpha as beta electrons, b for the others) into a copy of the molecule's
  file whose multiplicity is N_alpha - N_beta + 1 of all fragments.
- Each fragment's own spin populations (its file's orbitals in its own
  molecule), and both states' per atom and summed per fragment, guess and
  converged; a fragment that carried at least half an unpaired electron in
  a state's guess and now keeps less than a quarter of its sign is lost.
- J by three estimators for exactly two spin centres flipped against each
  other (coupling.py).

Exit status as the single-file command's (command.py): 0, 1 (refused, one
line on stderr), 2 (command line), 3 (a state lost its spins; one line on
stderr per state, the table still printed, J left out).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

from .cli import EXIT_LOST_SPINS, EXIT_STATUS_HELP, METHOD_HELP, PROG, \
    THREADS_HELP, VERSION_TEXT, Refusal, fail, thread_count
from .coupling import CONVENTION, HARTREE_IN_CM, HARTREE_IN_MEV, \
    estimates, spin_centres, spin_text
from .fchk import Fchk, FchkError
from .mergelist import MergelistError, fragment_of_atoms, \
    high_spin_molecule, link_or_copy, read_mergelist, unpaired_electrons
from .methods import UnknownMethod, resolve_method
from .scf_state import fragment_spin
from .session import run_scf, start_psi4
from .spin_populations import LostSpin, check_sums, describe_lost, \
    lost_spins, signed, sum_per_site

STATES = ("HS", "BS")
STATE_NAMES = {"HS": "high-spin", "BS": "broken-symmetry"}
FRAGMERGE_EXISTS = 10   # fragmerge's exit status: merged.fchk already exists
SPIN_UNITS = "Mulliken spin population, alpha - beta electrons"


def _parser():
    p = argparse.ArgumentParser(
        prog=f"{PROG} coupling",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=textwrap.fill(
            "In a directory prepared for fragmerge (mergelist, "
            "fragment files, molecule file): the broken-symmetry "
            "state from fragmerge's merged.fchk and the high-spin "
            "state from the same fragments with all spins "
            "parallel, their energies, <S^2> and Mulliken spin "
            "populations per fragment, and for two spin centres "
            "the exchange coupling constant J (H = -2J S_A.S_B) "
            "by the Ginsberg-Noodleman, Bencini-Gatteschi and "
            "Yamaguchi estimators, in cm-1 and meV.", 79, break_on_hyphens=False),
        epilog=EXIT_STATUS_HELP)
    p.add_argument("dir", nargs="?", default=".", metavar="DIR",
                   help="the directory (default: the working directory)")
    p.add_argument("--method", metavar="NAME", default="hf", help=METHOD_HELP)
    p.add_argument("--threads", metavar="N", type=thread_count, default=1,
                   help=THREADS_HELP)
    p.add_argument("--json", action="store_true",
                   help="print the results as JSON")
    p.add_argument("--version", action="version", version=VERSION_TEXT)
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


def run_fragmerge(fragmerge, directory, shown):
    """Runs fragmerge in the directory; None, or the one-line reason it
    failed.  Its warnings go on to stderr as they are."""
    proc = subprocess.run([fragmerge], cwd=directory, capture_output=True,
                          text=True)
    if proc.returncode == 0:
        for line in proc.stderr.splitlines():
            if line.strip():
                print(line, file=sys.stderr)
        return None
    lines = [line.strip() for line in proc.stderr.splitlines()
             + proc.stdout.splitlines() if line.strip()]
    reason = lines[0] if lines else "no message"
    hint = ""
    if proc.returncode == FRAGMERGE_EXISTS:
        hint = ("; fragmerge replaces merged.fchk only where a file named "
                "debug is: remove or rename it")
    return (f"fragmerge failed in {shown} (exit {proc.returncode}): "
            f"{reason}{hint}")


def _state_figures(state, fragment_of_atom, num_fragments, fragment_names):
    complaint = check_sums(state)
    if complaint:
        raise Refusal(complaint)
    guess = sum_per_site(state.guess_spin, fragment_of_atom, num_fragments)
    final = sum_per_site(state.spin, fragment_of_atom, num_fragments)
    return guess, final, lost_spins(fragment_names, guess, final)


def merge_high_spin(fragmerge, directory, lines, fragments, molecule_name,
                    molecule):
    """Merges the fragments with every one's unpaired electrons pointing up
    in a new temporary directory (under the working directory), into a
    copy of the molecule's file with the multiplicity that gives; returns
    the directory."""
    counts = [(int(f["Number of alpha electrons"]),
               int(f["Number of beta electrons"])) for f in fragments]
    alpha = sum(max(c) for c in counts)
    beta = sum(min(c) for c in counts)
    if alpha + beta != int(molecule["Number of electrons"]):
        raise Refusal(f"the fragments have {alpha + beta} electrons, "
                      f"{molecule_name} has {molecule['Number of electrons']}")
    hs_dir = tempfile.mkdtemp(prefix="high-spin-", dir=os.getcwd())
    with open(os.path.join(hs_dir, "mergelist"), "w") as f:
        for k, (line, (n_alpha, n_beta)) in enumerate(zip(lines, counts)):
            name = f"fragment{k + 1}.fchk"
            link_or_copy(os.path.join(directory, line.name),
                         os.path.join(hs_dir, name))
            f.write(f"{'a' if n_alpha >= n_beta else 'b'}{name}\n")
        f.write("\nmolecule.fchk\n")
    try:
        high_spin_molecule(os.path.join(directory, molecule_name),
                           os.path.join(hs_dir, "molecule.fchk"), alpha, beta)
    except MergelistError as e:
        raise Refusal(str(e)) from None
    why = run_fragmerge(fragmerge, hs_dir, "a temporary directory for the "
                                           "high-spin state")
    if why:
        raise Refusal(why)
    return hs_dir


def state_entry(state, guess, final, lost):
    """One state's figures for the document."""
    return {
        "multiplicity": state.multiplicity,
        "alpha_electrons": state.alpha_electrons,
        "beta_electrons": state.beta_electrons,
        "energy": state.energy, "s_squared": max(state.s_squared, 0.0),
        "iterations": state.iterations,
        "spin_per_fragment": [float(x) for x in final],
        "guess_spin_per_fragment": [float(x) for x in guess],
        "spin_per_atom": [{"element": e, "guess": float(g), "spin": float(p)}
                          for e, g, p in zip(state.elements,
                                             state.guess_spin, state.spin)],
        "lost_spins": [{"site": x.site, "guess": x.guess,
                        "converged": x.converged} for x in lost]}


def compute(args, psi4, directory, shown):
    """Everything the table shows, as one dict (the --json document)."""
    try:
        method = resolve_method(args.method)
    except UnknownMethod as e:
        raise Refusal(str(e)) from None
    fragmerge = find_fragmerge()
    if fragmerge is None:
        raise Refusal("fragmerge is neither beside this command nor on PATH")
    # broken symmetry: fragmerge's own run, in DIR; it checks the
    # mergelist and the files first, and says best what is wrong with them
    why = run_fragmerge(fragmerge, directory, shown)
    if why:
        raise Refusal(why)
    try:
        lines, molecule_name = read_mergelist(os.path.join(directory,
                                                           "mergelist"))
        fragments = [Fchk(os.path.join(directory, line.name))
                     for line in lines]
        molecule = Fchk(os.path.join(directory, molecule_name))
        owner = fragment_of_atoms(fragments, molecule)
    except (MergelistError, FchkError) as e:
        raise Refusal(str(e)) from None

    unpaired = [unpaired_electrons(f) for f in fragments]
    hs_dir = merge_high_spin(fragmerge, directory, lines, fragments,
                             molecule_name, molecule)
    doc = {"directory": shown, "method": method.label,
           "units": {"energy": "hartree (Eh)", "spin": SPIN_UNITS,
                     "J": "cm-1 and meV, also hartree"},
           "fragments": [], "states": {}, "coupling": None,
           "no_coupling": None}
    for k, (line, fragment, d) in enumerate(zip(lines, fragments, unpaired)):
        try:
            elements, own = fragment_spin(psi4, fragment)
        except Exception as e:  # BasisMismatch, FchkError, Psi4's own
            text = " ".join(str(e).split())
            raise Refusal(f"{fragment.path}: {text}") from None
        doc["fragments"].append({
            "index": k + 1, "file": line.name, "letter": line.letter,
            "unpaired_electrons": d,
            "molecule_atoms": [j + 1 for j, o in enumerate(owner) if o == k],
            "own_spin_per_atom": [{"element": e, "spin": float(p)}
                                  for e, p in zip(elements, own)]})
    names = [f"fragment {k + 1} ({line.name})" for k, line in enumerate(lines)]

    merged = {"BS": os.path.join(directory, "merged.fchk"),
              "HS": os.path.join(hs_dir, "merged.fchk")}
    for key in STATES:
        try:
            fchk = Fchk(merged[key])
        except FchkError as e:
            raise Refusal(str(e)) from None
        state, why = run_scf(psi4, fchk, method, None)
        if state is None:
            raise Refusal(f"the {STATE_NAMES[key]} state: {why}")
        guess, final, lost = _state_figures(state, owner, len(fragments),
                                            names)
        doc["basis"], doc["num_basis"] = state.basis_name, state.num_basis
        doc["scf_type"] = state.scf_type
        doc["states"][key] = state_entry(state, guess, final, lost)

    centres, why_not = spin_centres(unpaired,
                                    [line.flipped for line in lines])
    lost_states = [key for key in STATES if doc["states"][key]["lost_spins"]]
    if why_not:
        doc["no_coupling"] = why_not
    elif lost_states:
        doc["no_coupling"] = (f"the {' and the '.join(lost_states)} state "
                              f"lost its spins")
    else:
        spin_a, spin_b = (abs(unpaired[k]) / 2 for k in centres)
        hs, bs = doc["states"]["HS"], doc["states"]["BS"]
        doc["coupling"] = {
            "convention": CONVENTION,
            "centres": [centres[0] + 1, centres[1] + 1],
            "S_A": spin_text(spin_a), "S_B": spin_text(spin_b),
            "S_max": spin_text(spin_a + spin_b),
            "hartree_in_cm-1": HARTREE_IN_CM, "hartree_in_meV": HARTREE_IN_MEV,
            "estimators": [{"name": x.name, "formula": x.formula,
                            "hartree": x.hartree, "cm-1": x.cm, "meV": x.mev}
                           for x in estimates(hs["energy"], bs["energy"],
                                              hs["s_squared"], bs["s_squared"],
                                              spin_a, spin_b)]}
    return doc


def table(doc):
    """The table a chemist pastes, as lines."""
    out = [f"{doc['method']}, {doc['basis']}, {doc['num_basis']} basis "
           f"functions, SCF type {doc['scf_type']}, in {doc['directory']}",
           f"spin: {SPIN_UNITS}; energies in hartree (Eh)",
           "fragments (own spin: the fragment file's orbitals in its own molecule)"]
    for f in doc["fragments"]:
        own = " ".join(f"{a['element']} {signed(a['spin'])}"
                       for a in f["own_spin_per_atom"])
        out.append(f"  F{f['index']}  {f['letter']}  {f['file']}  "
                   f"{f['unpaired_electrons']} unpaired, own spin: {own}")
    spins = "".join(f"{'F' + str(f['index']):>9s}" for f in doc["fragments"])
    out.append(f"{'state':5s}  {'multiplicity':>12s}  {'energy (Eh)':>15s}  "
               f"{'<S^2>':>7s}{spins}  {'iterations':>10s}")
    for key in STATES:
        s = doc["states"][key]
        out.append(f"{key:5s}  {s['multiplicity']:12d}  {s['energy']:15.8f}"
                   f"  {s['s_squared']:7.3f}"
                   + "".join(f"{signed(x):>9s}" for x in s["spin_per_fragment"])
                   + f"  {s['iterations']:10d}")
    out.append("(multiplicity: 2 M_S + 1 of the determinant; the BS "
               "determinant is no spin eigenstate)")
    out.append(f"{'spin per atom':17s}"
               + "".join(f"{key + ' guess':>10s}{key:>8s}" for key in STATES))
    owner = {a: f["index"] for f in doc["fragments"]
             for a in f["molecule_atoms"]}
    elements = [a["element"] for a in doc["states"]["HS"]["spin_per_atom"]]
    for i, element in enumerate(elements):
        fragment = f"F{owner[i + 1]}" if i + 1 in owner else "-"
        line = f"  {i + 1:4d} {element:<3s} {fragment:>4s}  "
        for key in STATES:
            atom = doc["states"][key]["spin_per_atom"][i]
            line += f"{signed(atom['guess']):>10s}{signed(atom['spin']):>8s}"
        out.append(line)
    c = doc["coupling"]
    if c is None:
        out.append(f"J: not computed: {doc['no_coupling']}")
        return out
    a, b = c["centres"]
    out.append(f"J ({c['convention']}; S_A = {c['S_A']} (F{a}), S_B = "
               f"{c['S_B']} (F{b}), S_max = {c['S_max']}; negative: "
               f"antiferromagnetic)")
    for x in c["estimators"]:
        if x["hartree"] is None:
            out.append(f"  {x['name']:19s} {x['formula']:40s} not defined "
                       f"(<S^2>_HS = <S^2>_BS)")
        else:
            out.append(f"  {x['name']:19s} {x['formula']:40s} "
                       f"{x['cm-1']:10.2f} cm-1 {x['meV']:10.3f} meV")
    return out


def main(argv):
    args = _parser().parse_args(argv)
    directory = os.path.abspath(args.dir)
    if not os.path.isdir(directory):
        return fail(f"{args.dir}: not a directory")
    psi4, why = start_psi4(os.devnull, args.threads)
    if psi4 is None:
        return fail(why)
    try:
        doc = compute(args, psi4, directory, args.dir)
    except Refusal as e:
        return fail(str(e))
    if args.json:
        print(json.dumps(doc, indent=2))
    else:
        print("\n".join(table(doc)))
    sys.stdout.flush()
    status = 0
    for key in STATES:
        lost = doc["states"][key]["lost_spins"]
        if lost:
            fail(f"the {STATE_NAMES[key]} state lost the guess's spins: "
                  + describe_lost([LostSpin(**x) for x in lost]))
            status = EXIT_LOST_SPINS
    return status
