#!/usr/bin/env python3
"""fragmerge-psi4 with --method, its spin populations and its verdict on
lost spins, and fragmerge-psi4 coupling, through the build-tree launcher.

    test_coupling.py FRAGMERGE LAUNCHER SOURCE_DIR CASE

CASE:
uks_guess  H2 at 3 Angstrom (examples/h2_stretched): UKS B3LYP from the
           merged guess stays broken-symmetry.  Its energy, <S^2> and
           Mulliken spin populations (about +1 and -1, adding up to 0) must
           be those of an independent run: the test's own merge of the
           fragments' orbitals, started through Psi4's own compute_energy(),
           <S^2> and populations from Psi4's densities.  With Psi4 set to
           mix the guess's orbitals, the run is refused.
collapse   H2 at 0.74 Angstrom, fragments written by the test: the merged
           guess (alpha on one atom, beta on the other) slides back to the
           closed shell.  The command prints the restricted energy (checked
           against Psi4's RHF) and exits 3 with one line naming both atoms
           and their figures; coupling exits 3 too and prints no J.
coupling   coupling on examples/h2_stretched with hf and b3lyp: its HS and
           BS energies, <S^2> and iterations are those of separate runs of
           the command on its merged.fchk and on a high-spin merge the test
           makes itself; the HS energy is that of Psi4's own triplet run;
           the J values follow from the energies and <S^2> (by hand, CODATA
           2018); --json holds the same figures.  Refusals, one line, exit
           1: an unknown method, an existing merged.fchk without debug
           (left untouched; with debug it is replaced), fragmerge's own
           refusal.
cu2cl6_inputs  examples/cu2cl6 without its SCF runs: fragmerge merges it,
           each fragment's own orbitals put its unpaired electron on Cu
           (the d9 state), and the merged guess has +/- on the two Cu.

Exit status 0: all checks passed; 1: some failed; 77: psi4 cannot be
imported (skipped).
"""

import json
import os
import re
import shutil
import subprocess
import sys

from psi4_support import SKIP, SOURCE, Checks, configure, fp, import_psi4, work_directory

sys.path.insert(0, os.path.join(SOURCE, "examples"))
HARTREE_IN_CM = 219474.6313632   # CODATA 2018
HARTREE_IN_MEV = 27211.386245988
E_TOL = 1e-6                      # Eh: one state, converged to 1e-8


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                          timeout=300)


def figures(stdout):
    """energy, <S^2>, iterations and [(element, guess, converged)] of the
    single-file command's output."""
    energy = float(re.search(r"^energy +(\S+) Eh$", stdout, re.M).group(1))
    s2 = float(re.search(r"^<S\^2> +(\S+)$", stdout, re.M).group(1))
    iterations = int(re.search(r"^iterations +(\d+)$", stdout, re.M).group(1))
    atoms = [(m.group(1), float(m.group(2)), float(m.group(3))) for m in
             re.finditer(r"^ +\d+ (\w+) +(\S+) +(\S+)$", stdout, re.M)]
    return energy, s2, iterations, atoms


def merged_copy(fragmerge, source, work, name):
    run_dir = os.path.join(work, name)
    shutil.copytree(source, run_dir)
    proc = run([fragmerge], run_dir)
    if proc.returncode != 0:
        raise RuntimeError(f"fragmerge in {run_dir}: exit {proc.returncode} "
                           f"{proc.stderr}")
    return run_dir


def independent_run(psi4, fp, run_dir, method, letters):
    """Energy, <S^2> and spin per atom of the method from the test's own
    merge of the fragment files (letters as given), run through Psi4's
    compute_energy()."""
    import numpy as np
    fragments = [fp.Fchk(os.path.join(run_dir, n)) for n in ("hA.fchk", "hB.fchk")]
    molecule = fp.Fchk(os.path.join(run_dir, "h2.fchk"))
    # one function block per H atom; the occupied orbital of each fragment
    occ = {"a": [], "b": []}
    for k, (frag, letter) in enumerate(zip(fragments, letters)):
        c = np.zeros((molecule.nbf, 1))
        c[2 * k:2 * k + 2, 0] = frag.mo_coefficients("Alpha MO coefficients")[:, 0]
        occ["a" if letter == "a" else "b"].append(c)
    mult = 3 if letters == "aa" else 1
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry(f"0 {mult}\nH 0 0 0\nH 0 0 3.0\nunits angstrom\n"
                        f"symmetry c1\nno_com\nno_reorient")
    psi4.set_options({"basis": "6-31G", "scf_type": "pk",
                      "reference": "uks" if method != "scf" else "uhf",
                      "e_convergence": 1e-8, "d_convergence": 1e-7})
    base = psi4.core.Wavefunction.build(mol, "6-31G")
    basis = base.basisset()
    s = psi4.core.MintsHelper(basis).ao_overlap().to_array()
    wfn = psi4.proc.scf_wavefunction_factory(
        method, base, "UKS" if method != "scf" else "UHF")
    guess = []
    for key in ("a", "b"):
        c = np.hstack(occ[key]) if occ[key] else np.zeros((molecule.nbf, 0))
        c = fp.to_psi4_order(basis, c) if c.shape[1] else c
        c = c / np.sqrt(np.einsum("ij,ik,kj->j", c, s, c)) if c.shape[1] else c
        guess.append(psi4.core.Matrix.from_array(c))
    wfn.guess_Ca(guess[0])
    wfn.guess_Cb(guess[1])
    energy = wfn.compute_energy()
    ps = np.diag((wfn.Da().to_array() - wfn.Db().to_array()) @ s)
    per_atom = [sum(ps[i] for i in range(basis.nbf())
                    if basis.function_to_center(i) == a) for a in (0, 1)]
    ca = wfn.Ca_subset("SO", "OCC").to_array()
    cb = wfn.Cb_subset("SO", "OCC").to_array()
    if mult == 1:   # one alpha, one beta electron: 1 - <a|b>^2
        s2 = 1.0 - float(ca[:, 0] @ s @ cb[:, 0]) ** 2
    else:           # both alpha: a pure triplet
        s2 = 2.0
    return energy, s2, per_atom


def case_uks_guess(checks, psi4, fp, fragmerge, launcher, work):
    run_dir = merged_copy(fragmerge, os.path.join(SOURCE, "examples",
                                                  "h2_stretched"), work, "uks")
    proc = run([launcher, "merged.fchk", "--method", "b3lyp"], run_dir)
    first = ("UKS B3LYP from merged.fchk: 6-31G, 4 basis functions, "
             "1 alpha + 1 beta electrons, SCF type PK\n")
    if not checks.check(proc.returncode == 0 and proc.stdout.startswith(first)
                        and proc.stderr == "",
                        "--method b3lyp: UKS B3LYP, basis and SCF type named, "
                        "exit 0", f"exit {proc.returncode}\n{proc.stdout}"
                        f"{proc.stderr}"):
        return
    energy, s2, _, atoms = figures(proc.stdout)
    print(proc.stdout)
    e_ref, s2_ref, pops_ref = independent_run(psi4, fp, run_dir, "b3lyp", "ab")
    checks.check(abs(energy - e_ref) < E_TOL,
                 f"UKS energy {energy:.8f} is the independent run's "
                 f"{e_ref:.8f}")
    checks.check(abs(s2 - s2_ref) < 1.5e-3 and 0.95 < s2 < 1.0,
                 f"<S^2> {s2} is the independent run's {s2_ref:.4f}, about "
                 f"1: broken symmetry")
    checks.check([a[0] for a in atoms] == ["H", "H"]
                 and (atoms[0][1], atoms[1][1]) == (1.0, -1.0),
                 f"guess populations +1 and -1 on H and H ({atoms})")
    checks.check(all(abs(a[2] - p) < 1.5e-3 for a, p in zip(atoms, pops_ref))
                 and atoms[0][2] > 0.9 and atoms[1][2] < -0.9,
                 f"converged populations {[a[2] for a in atoms]} are the "
                 f"independent run's {[round(p, 4) for p in pops_ref]}, "
                 f"about +1 and -1")
    checks.check(re.search(r"^  sum +\+0\.000 +\+0\.000  \(N_alpha - "
                           r"N_beta = 0\)$", proc.stdout, re.M) is not None,
                 "populations sum to 0 = N_alpha - N_beta")

    # Psi4 told to mix the guess's HOMO and LUMO would leave the guess's
    # state (UHF ends at -0.785 Eh instead of -0.997): refused, not run
    from fragmerge_psi4 import scf_state
    set_up = scf_state.set_up

    def set_up_with_mixing(psi4_, fchk, basis=None):
        mol = set_up(psi4_, fchk, basis)
        psi4_.set_options({"guess_mix": True})
        return mol
    scf_state.set_up = set_up_with_mixing
    try:
        scf_state.scf_from_fchk(psi4, os.path.join(run_dir, "merged.fchk"))
        refused = ""
    except scf_state.GuessNotTaken as e:
        refused = str(e)
    finally:
        scf_state.set_up = set_up
    checks.check(refused.startswith("Psi4 would mix the HOMO and LUMO of ")
                 and refused.endswith("merged.fchk's orbitals (GUESS_MIX is "
                                      "on)"),
                 f"GUESS_MIX on: refused, never run from another start "
                 f"({refused})")


def case_collapse(checks, psi4, fp, fragmerge, launcher, work):
    from psi4_inputs import Fragment, generate
    run_dir = os.path.join(work, "h2_short")
    os.mkdir(run_dir)
    here = os.getcwd()
    generate(run_dir, "6-31G",
             [Fragment("hA.fchk", "a", [("H", 0.0, 0.0, 0.0)], multiplicity=2),
              Fragment("hB.fchk", "b", [("H", 0.0, 0.0, 0.74)], multiplicity=2)],
             "h2.fchk")
    os.chdir(here)
    proc = run([fragmerge], run_dir)
    checks.check(proc.returncode == 0, f"fragmerge merges H2 at 0.74 Angstrom "
                 f"(exit {proc.returncode})")
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry("0 1\nH 0 0 0\nH 0 0 0.74\nsymmetry c1\nno_com\nno_reorient")
    psi4.set_options({"basis": "6-31G", "scf_type": "pk", "reference": "rhf",
                      "e_convergence": 1e-8, "d_convergence": 1e-7})
    e_rhf = psi4.energy("scf")

    proc = run([launcher, "merged.fchk"], run_dir)
    lines = proc.stderr.splitlines()
    ok = checks.check(
        proc.returncode == 3 and len(lines) == 1 and lines[0].startswith(
            "fragmerge-psi4: the converged state lost the guess's spins: "
            "atom 1 (H) +1.000 in the guess, ")
        and "; atom 2 (H) -1.000 in the guess, " in lines[0],
        "a guess that slides back to the closed shell: exit 3, one line "
        "naming both atoms and their figures",
        f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")
    if ok:
        energy, s2, _, atoms = figures(proc.stdout)
        checks.check(abs(energy - e_rhf) < E_TOL and s2 == 0.0
                     and all(a[2] == 0.0 for a in atoms),
                     f"the energy {energy:.8f} is still printed: the "
                     f"restricted one {e_rhf:.8f}, <S^2> 0, no spins")
    os.remove(os.path.join(run_dir, "merged.fchk"))
    proc = run([launcher, "coupling"], run_dir)
    lines = proc.stderr.splitlines()
    checks.check(proc.returncode == 3 and len(lines) == 1
                 and lines[0].startswith("fragmerge-psi4: the broken-symmetry "
                                         "state lost the guess's spins: "
                                         "fragment 1 (hA.fchk) +1.000")
                 and "J: not computed: the BS state lost its spins\n"
                 in proc.stdout,
                 "coupling: the BS state's lost spins, exit 3, no J",
                 f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")


def table_state(stdout, key):
    m = re.search(rf"^{key} +(\d+) +(\S+) +(\S+) +(\S+) +(\S+) +(\d+)$",
                  stdout, re.M)
    return (int(m.group(1)), float(m.group(2)), float(m.group(3)),
            float(m.group(4)), float(m.group(5)), int(m.group(6)))


def high_spin_by_hand(fragmerge, run_dir, work, name):
    """The HS merge made by the test: both letters a, multiplicity 3."""
    hs_dir = os.path.join(work, name)
    os.mkdir(hs_dir)
    for f in ("hA.fchk", "hB.fchk"):
        shutil.copy(os.path.join(run_dir, f), hs_dir)
    text = open(os.path.join(run_dir, "h2.fchk")).read()
    for label, old, new in (("Multiplicity", 1, 3),
                            ("Number of alpha electrons", 1, 2),
                            ("Number of beta electrons", 1, 0)):
        line = f"{label:<43s}I{old:17d}\n"
        assert line in text, line
        text = text.replace(line, f"{label:<43s}I{new:17d}\n")
    open(os.path.join(hs_dir, "h2.fchk"), "w").write(text)
    open(os.path.join(hs_dir, "mergelist"), "w").write(
        "ahA.fchk\nahB.fchk\n\nh2.fchk\n")
    proc = run([fragmerge], hs_dir)
    assert proc.returncode == 0, proc.stderr
    return hs_dir


def case_coupling(checks, psi4, fp, fragmerge, launcher, work):
    example = os.path.join(SOURCE, "examples", "h2_stretched")
    for method, psi4_name in (("hf", "scf"), ("b3lyp", "b3lyp")):
        run_dir = os.path.join(work, f"coupling_{method}")
        shutil.copytree(example, run_dir)
        proc = run([launcher, "coupling", run_dir, "--method", method],
                   work)
        if not checks.check(proc.returncode == 0 and proc.stderr == "",
                            f"coupling --method {method}: exit 0",
                            f"exit {proc.returncode}\n{proc.stdout}"
                            f"{proc.stderr}"):
            continue
        print(proc.stdout)
        table = proc.stdout
        hs = table_state(table, "HS")
        bs = table_state(table, "BS")
        checks.check(hs[0] == 3 and bs[0] == 1 and abs(hs[2] - 2.0) < 1e-3
                     and hs[3] == 1.0 and hs[4] == 1.0 and bs[3] > 0.9
                     and bs[4] < -0.9,
                     f"{method}: HS triplet, <S^2> 2, spins +1 +1; BS "
                     f"singlet determinant, spins +1 -1 per fragment")
        # separate runs of the command: BS on DIR/merged.fchk, HS on the
        # test's own high-spin merge
        hs_dir = high_spin_by_hand(fragmerge, run_dir, work, f"hs_{method}")
        for key, state, directory in (("BS", bs, run_dir), ("HS", hs, hs_dir)):
            single = run([launcher, "merged.fchk", "--method", method],
                         directory)
            e, s2, it, _ = figures(single.stdout)
            checks.check(single.returncode == 0 and (e, s2, it) ==
                         (state[1], state[2], state[5]),
                         f"{method} {key}: energy, <S^2>, iterations as a "
                         f"separate run of the command ({e}, {s2}, {it})",
                         f"{single.stdout}{single.stderr}")
        e_hs, s2_hs, _ = independent_run(psi4, fp, run_dir, psi4_name, "aa")
        checks.check(abs(hs[1] - e_hs) < E_TOL,
                     f"{method} HS energy {hs[1]:.8f} is Psi4's own triplet "
                     f"run's {e_hs:.8f}")
        # J from the printed figures, by hand
        gap = bs[1] - hs[1]
        expected = [gap, gap / 2, gap / (hs[2] - bs[2])]
        printed = re.findall(r"^  (\S+) +\S.*? +(-?\d+\.\d+) cm-1 +"
                             r"(-?\d+\.\d+) meV$", table, re.M)
        checks.check(
            [p[0] for p in printed] == ["Ginsberg-Noodleman",
                                        "Bencini-Gatteschi", "Yamaguchi"]
            and all(abs(float(p[1]) - j * HARTREE_IN_CM) < 0.006
                    and abs(float(p[2]) - j * HARTREE_IN_MEV) < 0.0008
                    for p, j in zip(printed[:2], expected[:2]))
            and abs(float(printed[2][1]) - expected[2] * HARTREE_IN_CM)
            < 0.5,   # <S^2> is printed to 3 decimals
            f"{method}: J = (E_BS - E_HS)/1, /2, /(<S^2> gap) from the "
            f"printed energies, in cm-1 and meV, negative",
            f"{printed}\nexpected {[j * HARTREE_IN_CM for j in expected]}")
        checks.check("J (H = -2J S_A.S_B; S_A = 1/2 (F1), S_B = 1/2 (F2), "
                     "S_max = 1; negative: antiferromagnetic)\n" in table
                     and gap < 0,
                     f"{method}: the convention and spins printed")

        os.remove(os.path.join(run_dir, "merged.fchk"))
        proc = run([launcher, "coupling", "--json", "--method", method],
                   run_dir)
        doc = json.loads(proc.stdout) if proc.returncode == 0 else {}
        ok = proc.returncode == 0 and all(
            abs(doc["states"][k]["energy"] - s[1]) < 5e-9
            and abs(doc["states"][k]["s_squared"] - s[2]) < 5e-4
            and doc["states"][k]["iterations"] == s[5]
            for k, s in (("HS", hs), ("BS", bs)))
        if ok:
            d = doc["states"]["BS"]["energy"] - doc["states"]["HS"]["energy"]
            est = doc["coupling"]["estimators"]
            ok = (abs(est[0]["hartree"] - d) < 1e-12
                  and abs(est[1]["hartree"] - d / 2) < 1e-12
                  and abs(est[0]["cm-1"] - d * HARTREE_IN_CM) < 1e-6
                  and doc["coupling"]["convention"] == "H = -2J S_A.S_B")
        checks.check(ok, f"{method} --json: the table's figures, J exact",
                     f"exit {proc.returncode}\n{proc.stdout[:2000]}"
                     f"{proc.stderr}")

    # refusals
    run_dir = os.path.join(work, "coupling_hf")
    before = open(os.path.join(run_dir, "merged.fchk"), "rb").read()
    proc = run([launcher, "coupling"], run_dir)
    checks.check(proc.returncode == 1 and proc.stdout == ""
                 and proc.stderr == "fragmerge-psi4: fragmerge failed in . "
                 "(exit 10): fragmerge: 'merged.fchk': already exists (I/O "
                 "status 10); fragmerge replaces merged.fchk only where a "
                 "file named debug is: remove or rename it\n"
                 and open(os.path.join(run_dir, "merged.fchk"), "rb").read()
                 == before,
                 "an existing merged.fchk without debug: refused, untouched",
                 f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")
    open(os.path.join(run_dir, "merged.fchk"), "w").write("stale\n")
    open(os.path.join(run_dir, "debug"), "w").close()
    proc = run([launcher, "coupling"], run_dir)
    checks.check(proc.returncode == 0 and open(
        os.path.join(run_dir, "merged.fchk")).read() != "stale\n",
                 "with debug there, fragmerge replaces merged.fchk",
                 f"exit {proc.returncode}\n{proc.stderr}")
    bad = os.path.join(work, "no_molecule_line")
    shutil.copytree(example, bad)
    open(os.path.join(bad, "mergelist"), "w").write("ahA.fchk\nbhB.fchk\n\n\n")
    proc = run([launcher, "coupling", "no_molecule_line"], work)
    checks.check(proc.returncode == 1 and proc.stdout == "" and proc.stderr
                 == "fragmerge-psi4: fragmerge failed in no_molecule_line "
                 "(exit 1): 'mergelist', line 4: the molecule line is empty; "
                 "it must name the molecule's file\n",
                 "fragmerge's refusal: its first reason, in one line, exit 1",
                 f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")
    proc = run([launcher, "coupling", "--help"], run_dir)
    checks.check(proc.returncode == 0 and proc.stdout.startswith(
        "usage: fragmerge-psi4 coupling [-h] [--method NAME] [--threads N] "
        "[--json]") and "exit status:\n" in proc.stdout,
        "coupling --help: its usage and the exit statuses",
        f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")
    proc = run([launcher, "coupling", "--jsn"], run_dir)
    checks.check(proc.returncode == 2 and proc.stdout == "",
                 "coupling with a wrong option: usage, exit 2",
                 f"exit {proc.returncode}\n{proc.stderr}")
    for args, message in (
            (["coupling", "--method", "nonsense"],
             "fragmerge-psi4: unknown method nonsense: neither hf nor a "
             "functional Psi4 knows (for example b3lyp, pbe0, tpssh, pbe)\n"),
            (["merged.fchk", "--method", "b3lyp-d3"],
             "fragmerge-psi4: b3lyp-d3 adds an empirical dispersion "
             "correction (d3zero), which Psi4 computes from the geometry "
             "apart from the SCF and which this command does not add; name "
             "the functional without it (at one geometry the correction is "
             "the same for every spin state)\n")):
        proc = run([launcher] + args, run_dir)
        checks.check(proc.returncode == 1 and proc.stderr == message
                     and proc.stdout == "",
                     f"{' '.join(args)}: refused in one line, exit 1",
                     f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")


def case_cu2cl6_inputs(checks, psi4, fp, fragmerge, launcher, work):
    """The example's files without its SCF runs (those take minutes)."""
    run_dir = merged_copy(fragmerge, os.path.join(SOURCE, "examples",
                                                  "cu2cl6"), work, "cu2cl6")
    for name in ("cuA.fchk", "cuB.fchk"):
        elements, spin = fp.fragment_spin(psi4, os.path.join(run_dir, name))
        checks.check(elements == ["Cu", "Cl", "Cl", "Cl"] and spin[0] > 0.5
                     and abs(sum(spin) - 1.0) < 1e-6,
                     f"{name}: Cu d9, its unpaired electron on Cu "
                     f"({spin[0]:+.3f}), one in all")
    elements, spin = fp.fragment_spin(psi4, os.path.join(run_dir,
                                                         "merged.fchk"))
    checks.check(spin[0] > 0.5 and spin[4] < -0.5 and abs(sum(spin)) < 1e-6,
                 f"merged guess: Cu spins {spin[0]:+.3f} and {spin[4]:+.3f}")


CASES = {"uks_guess": case_uks_guess, "collapse": case_collapse,
         "coupling": case_coupling, "cu2cl6_inputs": case_cu2cl6_inputs}


def main(argv):
    if len(argv) != 5 or argv[4] not in CASES:
        print(__doc__)
        return 2
    fragmerge, launcher, _ = (os.path.abspath(a) for a in argv[1:4])
    work = work_directory("fragmerge-psi4-coupling-")
    psi4 = import_psi4()
    if psi4 is None:
        return SKIP
    configure(psi4, work)
    checks = Checks()
    CASES[argv[4]](checks, psi4, fp, fragmerge, launcher, work)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
