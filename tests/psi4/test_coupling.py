"""fragmerge-psi4 --method and its verdict on lost spins, and
fragmerge-psi4 coupling, through the build tree's launcher, against
independent computations in Psi4.

The independent computation (ising_states) builds each spin pattern's guess
itself: the free atoms' own UHF orbitals (Psi4, at the origin), put block
by block on their atoms in the molecule with each atom's spin up or down,
orthonormalised, and converged by Psi4 in the state's multiplicity; the
couplings come from numpy's lstsq of E = E0 - 2 sum J_ij s_i s_j.  Nothing
of it passes through fragmerge or the command.

- uks_guess: UKS B3LYP from the merged guess of examples/h2_stretched is
  the independent run's state; with GUESS_MIX on, refused.
- collapse: H2 at 0.74 Angstrom slides back to the closed shell: exit 3,
  no J.
- h2_stretched (hf, b3lyp): HS and BS as separate runs of the command on
  the saved guesses, HS as Psi4's own triplet run, J from the printed
  figures; --json; the README's figures; DIR byte-identical after two
  runs and usable read-only; the molecule file at multiplicity 3 changes
  nothing.
- O + H (triplet and doublet): either letter pair, the same J, Psi4's own.
- an H4 chain (2.2, 2.8, 2.2 Angstrom): all 8 patterns, each J_ij within
  0.5 cm-1 of the independent fit, every state in its pattern; --patterns
  and --pairs; a choice that determines nothing refused before any SCF;
  one state a call through records and `coupling fit`.
- a collapsed state left out of the fit, named.
- refusals: wrong_letter's real cause, fragmerge's own, unknown method.
- the Cu2Cl6 example's inputs (no SCF: that takes minutes).
"""

import itertools
import json
import os
import re
import shutil
import stat
import subprocess
import sys

import numpy as np
import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "examples"))

from psi4_inputs import Fragment, generate  # noqa: E402

HARTREE_IN_CM = 219474.6313632   # CODATA 2018, as the command states it
HARTREE_IN_MEV = 27211.386245988
E_TOL = 1e-6                     # Eh: one state, converged to 1e-8
J_TOL = 0.5                      # cm-1
H4_X = [0.0, 2.2, 5.0, 7.2]      # Angstrom: spacings 2.2, 2.8, 2.2
SCF = {"scf_type": "pk", "e_convergence": 1e-8, "d_convergence": 1e-7,
       "maxiter": 100}


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                          timeout=600)


def snapshot(directory):
    """Every file's bytes and mode, and every name, of a directory tree."""
    out = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            data = open(path, "rb").read() if stat.S_ISREG(st.st_mode) else None
            out[os.path.relpath(path, directory)] = (st.st_mode, data)
    return out


def make_inputs(directory, basis, fragments, molecule, multiplicity=1):
    here = os.getcwd()
    os.makedirs(directory, exist_ok=True)
    try:
        generate(directory, basis, fragments, molecule,
                 molecule_multiplicity=multiplicity)
    finally:
        os.chdir(here)
    return directory


# ---------------------------------------------------------------- independent

def free_atom(psi4, symbol, multiplicity, basis):
    """(alpha occupied, beta occupied) orbitals of a free atom at the origin,
    Psi4's UHF in its own order."""
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(f"0 {multiplicity}\n{symbol} 0 0 0\nsymmetry c1\nno_com\n"
                  f"no_reorient")
    psi4.set_options(dict(SCF, basis=basis, reference="uhf"))
    _, wfn = psi4.energy("scf", return_wfn=True)
    return (wfn.Ca_subset("AO", "OCC").to_array(),
            wfn.Cb_subset("AO", "OCC").to_array())


def orthonormal(c, s):
    w, v = np.linalg.eigh(c.T @ s @ c)
    return c @ v @ np.diag(w ** -0.5) @ v.T


def ising_states(psi4, atoms, basis, patterns):
    """{pattern: (energy, spin per atom)} of the patterns (one u/d per
    atom), each from the test's own guess; atoms: [(symbol, z in Angstrom,
    free atom multiplicity)] on the z axis."""
    free = {(sym, mult): free_atom(psi4, sym, mult, basis)
            for sym, _, mult in atoms}
    out = {}
    for pattern in patterns:
        blocks = []
        for (sym, _, mult), d in zip(atoms, pattern):
            ca, cb = free[(sym, mult)]
            blocks.append((ca, cb) if d == "u" else (cb, ca))
        n_alpha = sum(b[0].shape[1] for b in blocks)
        n_beta = sum(b[1].shape[1] for b in blocks)
        if n_alpha < n_beta:    # the all-flipped twin, same energy
            blocks = [(b, a) for a, b in blocks]
            n_alpha, n_beta = n_beta, n_alpha
        psi4.core.clean()
        psi4.core.clean_options()
        text = "\n".join(f"{sym} 0 0 {z}" for sym, z, _ in atoms)
        mol = psi4.geometry(f"0 {n_alpha - n_beta + 1}\n{text}\nunits "
                            f"angstrom\nsymmetry c1\nno_com\nno_reorient")
        psi4.set_options(dict(SCF, basis=basis, reference="uhf"))
        base = psi4.core.Wavefunction.build(mol, basis)
        nbf = base.basisset().nbf()
        s = psi4.core.MintsHelper(base.basisset()).ao_overlap().to_array()
        guess = []
        for spin in (0, 1):
            c = np.zeros((nbf, sum(b[spin].shape[1] for b in blocks)))
            row = col = 0
            for b in blocks:
                m = b[spin]
                c[row:row + m.shape[0], col:col + m.shape[1]] = m
                row += m.shape[0]
                col += m.shape[1]
            guess.append(psi4.core.Matrix.from_array(orthonormal(c, s)))
        wfn = psi4.proc.scf_wavefunction_factory("scf", base, "UHF")
        wfn.guess_Ca(guess[0])
        wfn.guess_Cb(guess[1])
        energy = wfn.compute_energy()
        spin = np.diag((wfn.Da().to_array() - wfn.Db().to_array()) @ s)
        basisset = base.basisset()
        per_atom = np.bincount([basisset.function_to_center(i)
                                for i in range(nbf)], weights=spin)
        out[pattern] = (float(energy), per_atom)
    return out


def lstsq_couplings(spins, energies, pairs):
    """(E0, {pair: J}) by numpy's lstsq; energies: {pattern: E}."""
    rows, e = [], []
    for p, energy in energies.items():
        s = [(1 if c == "u" else -1) * x for c, x in zip(p, spins)]
        rows.append([1.0] + [-2 * s[i] * s[j] for i, j in pairs])
        e.append(energy)
    x, *_ = np.linalg.lstsq(np.array(rows), np.array(e), rcond=None)
    return x[0], dict(zip(pairs, x[1:]))


def printed_couplings(stdout):
    """{(i, j) 0-based: (J cm-1, J meV, r)} of the fit's table."""
    return {(int(m.group(1)) - 1, int(m.group(2)) - 1):
            (float(m.group(5)), float(m.group(6)), float(m.group(4)))
            for m in re.finditer(r"^  (\d)-(\d) +F\d-F\d \(S ([^)]*)\) +(\S+) +"
                                 r"(-?\d+\.\d+) +(-?\d+\.\d+)$", stdout, re.M)}


# ---------------------------------------------------------------- fixtures

@pytest.fixture(scope="module")
def work(psi4, tmp_path_factory):
    return str(tmp_path_factory.mktemp("coupling"))


@pytest.fixture(scope="module")
def h4(work):
    return make_inputs(
        os.path.join(work, "h4"), "6-31G",
        [Fragment(f"h{k + 1}.fchk", "ab"[k % 2], [("H", 0.0, 0.0, x)],
                  multiplicity=2) for k, x in enumerate(H4_X)], "chain.fchk")


@pytest.fixture(scope="module")
def h4_independent(psi4):
    patterns = ["u" + "".join(p) for p in itertools.product("ud", repeat=3)]
    return ising_states(psi4, [("H", x, 2) for x in H4_X], "6-31G", patterns)


@pytest.fixture(scope="module")
def h4_run(launcher, h4, work):
    proc = run([launcher, "coupling", h4, "--json", "--save",
                os.path.join(work, "h4_saved")], work)
    assert proc.returncode == 0, proc.stderr
    table = run([launcher, "coupling", h4], work)
    assert table.returncode == 0, table.stderr
    return json.loads(proc.stdout), table.stdout


# ---------------------------------------------------------------- single file

def figures(stdout):
    """energy, <S^2>, iterations and [(element, guess, converged)] of the
    single-file command's output."""
    energy = float(re.search(r"^energy +(\S+) Eh$", stdout, re.M).group(1))
    s2 = float(re.search(r"^<S\^2> +(\S+)$", stdout, re.M).group(1))
    iterations = int(re.search(r"^iterations +(\d+)$", stdout, re.M).group(1))
    atoms = [(m.group(1), float(m.group(2)), float(m.group(3))) for m in
             re.finditer(r"^ +\d+ (\w+) +(\S+) +(\S+)$", stdout, re.M)]
    return energy, s2, iterations, atoms


def h2_run(psi4, method, letters):
    """Energy, <S^2> and spin per atom of H2 at 3 Angstrom (6-31G) from the
    test's own guess of free H atoms; Psi4's compute_energy()."""
    mult = 3 if letters == "aa" else 1
    free = free_atom(psi4, "H", 2, "6-31G")[0]
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry(f"0 {mult}\nH 0 0 0\nH 0 0 3.0\nunits angstrom\n"
                        f"symmetry c1\nno_com\nno_reorient")
    reference = "UHF" if method == "scf" else "UKS"
    psi4.set_options(dict(SCF, basis="6-31G", reference=reference.lower()))
    base = psi4.core.Wavefunction.build(mol, "6-31G")
    s = psi4.core.MintsHelper(base.basisset()).ao_overlap().to_array()
    occ = {"a": [], "b": []}
    for k, letter in enumerate(letters):
        c = np.zeros((4, 1))
        c[2 * k:2 * k + 2] = free
        occ[letter].append(c)
    wfn = psi4.proc.scf_wavefunction_factory(method, base, reference)
    mats = [psi4.core.Matrix.from_array(orthonormal(np.hstack(occ[key]), s)
                                        if occ[key] else np.zeros((4, 0)))
            for key in "ab"]
    wfn.guess_Ca(mats[0])
    wfn.guess_Cb(mats[1])
    energy = wfn.compute_energy()
    ps = np.diag((wfn.Da().to_array() - wfn.Db().to_array()) @ s)
    per_atom = [ps[0] + ps[1], ps[2] + ps[3]]
    ca = wfn.Ca_subset("SO", "OCC").to_array()
    cb = wfn.Cb_subset("SO", "OCC").to_array()
    s2 = 2.0 if mult == 3 else 1.0 - float(ca[:, 0] @ s @ cb[:, 0]) ** 2
    return energy, s2, per_atom


def test_uks_from_the_merged_guess_is_the_independent_state(psi4, fragmerge,
                                                            launcher, work):
    run_dir = os.path.join(work, "uks")
    shutil.copytree(os.path.join(SOURCE, "examples", "h2_stretched"), run_dir)
    assert run([fragmerge], run_dir).returncode == 0
    proc = run([launcher, "merged.fchk", "--method", "b3lyp"], run_dir)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr
    assert proc.stdout.startswith(
        "UKS B3LYP from merged.fchk: 6-31G, 4 basis functions, 1 alpha + 1 "
        "beta electrons, SCF type PK\n")
    energy, s2, _, atoms = figures(proc.stdout)
    e_ref, s2_ref, pops_ref = h2_run(psi4, "b3lyp", "ab")
    assert abs(energy - e_ref) < E_TOL
    assert abs(s2 - s2_ref) < 1.5e-3 and 0.95 < s2 < 1.0
    assert [a[0] for a in atoms] == ["H", "H"]
    assert (atoms[0][1], atoms[1][1]) == (1.0, -1.0)
    assert all(abs(a[2] - p) < 1.5e-3 for a, p in zip(atoms, pops_ref))
    assert re.search(r"^  sum +\+0\.000 +\+0\.000  \(N_alpha - N_beta = 0\)$",
                     proc.stdout, re.M)

    # Psi4 told to mix the guess's HOMO and LUMO would leave the guess's
    # state: refused, never run from another start
    from fragmerge_psi4 import scf_state
    set_up = scf_state.set_up

    def set_up_with_mixing(psi4_, fchk, basis=None):
        mol = set_up(psi4_, fchk, basis)
        psi4_.set_options({"guess_mix": True})
        return mol
    scf_state.set_up = set_up_with_mixing
    try:
        with pytest.raises(scf_state.GuessNotTaken,
                           match=r"^Psi4 would mix the HOMO and LUMO of .*"
                                 r"merged\.fchk's orbitals \(GUESS_MIX is on\)$"):
            scf_state.scf_from_fchk(psi4, os.path.join(run_dir, "merged.fchk"))
    finally:
        scf_state.set_up = set_up


def test_a_guess_that_collapses(psi4, fragmerge, launcher, work):
    run_dir = make_inputs(
        os.path.join(work, "h2_short"), "6-31G",
        [Fragment("hA.fchk", "a", [("H", 0.0, 0.0, 0.0)], multiplicity=2),
         Fragment("hB.fchk", "b", [("H", 0.0, 0.0, 0.74)], multiplicity=2)],
        "h2.fchk")
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry("0 1\nH 0 0 0\nH 0 0 0.74\nsymmetry c1\nno_com\nno_reorient")
    psi4.set_options(dict(SCF, basis="6-31G", reference="rhf"))
    e_rhf = psi4.energy("scf")
    proc = run([launcher, "coupling"], run_dir)
    lines = proc.stderr.splitlines()
    assert proc.returncode == 3 and len(lines) == 1, proc.stderr
    assert lines[0].startswith("fragmerge-psi4: the broken-symmetry state lost "
                               "the guess's spins: fragment 1 (hA.fchk) +1.000")
    assert "J: not computed: the BS state lost its spins\n" in proc.stdout
    bs = re.search(r"^BS +1 +(\S+) +0\.000 +\+0\.000 +\+0\.000 ", proc.stdout,
                   re.M)
    assert bs and abs(float(bs.group(1)) - e_rhf) < E_TOL, proc.stdout

    assert run([fragmerge], run_dir).returncode == 0
    proc = run([launcher, "merged.fchk"], run_dir)
    lines = proc.stderr.splitlines()
    assert proc.returncode == 3 and len(lines) == 1
    assert lines[0].startswith("fragmerge-psi4: the converged state lost the "
                               "guess's spins: atom 1 (H) +1.000 in the guess, ")
    assert "; atom 2 (H) -1.000 in the guess, " in lines[0]
    energy, s2, _, atoms = figures(proc.stdout)
    assert abs(energy - e_rhf) < E_TOL and s2 == 0.0
    assert all(a[2] == 0.0 for a in atoms)


# ---------------------------------------------------------------- two centres

def table_state(stdout, key):
    m = re.search(rf"^{key} +(\d+) +(\S+) +(\S+) +(\S+) +(\S+) +(\d+)$",
                  stdout, re.M)
    return (int(m.group(1)), float(m.group(2)), float(m.group(3)),
            float(m.group(4)), float(m.group(5)), int(m.group(6)))


def estimator_lines(stdout):
    return re.findall(r"^  (\S+) +\S.*? +(-?\d+\.\d+) cm-1 +(-?\d+\.\d+) meV$",
                      stdout, re.M)


@pytest.mark.parametrize("method, psi4_name", [("hf", "scf"),
                                               ("b3lyp", "b3lyp")])
def test_h2_stretched(psi4, launcher, work, method, psi4_name):
    example = os.path.join(SOURCE, "examples", "h2_stretched")
    saved = os.path.join(work, f"h2_saved_{method}")
    proc = run([launcher, "coupling", example, "--method", method, "--save",
                saved], work)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr
    table = proc.stdout
    hs, bs = table_state(table, "HS"), table_state(table, "BS")
    assert hs[0] == 3 and bs[0] == 1 and abs(hs[2] - 2.0) < 1e-3
    assert (hs[3], hs[4]) == (1.0, 1.0) and bs[3] > 0.9 and bs[4] < -0.9
    # each state as a separate run of the command on its saved guess
    assert sorted(os.listdir(saved)) == ["merged_ud.fchk", "merged_uu.fchk",
                                         "state_ud.json", "state_uu.json"]
    for name, state in (("merged_ud.fchk", bs), ("merged_uu.fchk", hs)):
        single = run([launcher, name, "--method", method], saved)
        e, s2, it, _ = figures(single.stdout)
        assert single.returncode == 0 and (e, s2, it) == (state[1], state[2],
                                                          state[5])
    e_hs, _, _ = h2_run(psi4, psi4_name, "aa")
    e_bs, s2_bs, _ = h2_run(psi4, psi4_name, "ab")
    assert abs(hs[1] - e_hs) < E_TOL and abs(bs[1] - e_bs) < E_TOL
    assert abs(bs[2] - s2_bs) < 1.5e-3
    # J from the printed figures, by hand
    gap = bs[1] - hs[1]
    expected = [gap, gap / 2, gap / (hs[2] - bs[2])]
    printed = estimator_lines(table)
    assert [p[0] for p in printed] == ["Ginsberg-Noodleman",
                                       "Bencini-Gatteschi", "Yamaguchi"]
    for p, j in zip(printed[:2], expected[:2]):
        assert abs(float(p[1]) - j * HARTREE_IN_CM) < 0.006
        assert abs(float(p[2]) - j * HARTREE_IN_MEV) < 0.0008
    assert abs(float(printed[2][1]) - expected[2] * HARTREE_IN_CM) < 0.5
    assert ("J (H = -2J S_A.S_B; S_A = 1/2 (F1), S_B = 1/2 (F2), S_max = 1; "
            "negative: antiferromagnetic)\n") in table and gap < 0
    if method == "hf":   # the README's figures
        assert (hs[1], bs[1], float(printed[0][1]), float(printed[2][1])) == \
            (-0.99597968, -0.99670402, -158.98, -158.25)

    proc = run([launcher, "coupling", "--json", "--method", method], example)
    doc = json.loads(proc.stdout)
    states = {s["label"]: s for s in doc["states"]}
    for key, s in (("HS", hs), ("BS", bs)):
        assert abs(states[key]["energy"] - s[1]) < 5e-9
        assert abs(states[key]["s_squared"] - s[2]) < 5e-4
        assert states[key]["iterations"] == s[5]
    d = states["BS"]["energy"] - states["HS"]["energy"]
    est = doc["coupling"]["estimators"]
    assert abs(est[0]["hartree"] - d) < 1e-12
    assert abs(est[1]["hartree"] - d / 2) < 1e-12
    assert abs(est[0]["cm-1"] - d * HARTREE_IN_CM) < 1e-6
    # the two-centre fit is the Ginsberg-Noodleman J
    assert abs(doc["fit"]["couplings"][0]["hartree"] - d) < 1e-12
    assert doc["coupling"]["convention"] == "H = -2J S_A.S_B"


def test_the_directory_is_only_read(launcher, work):
    run_dir = os.path.join(work, "h2_twice")
    shutil.copytree(os.path.join(SOURCE, "examples", "h2_stretched"), run_dir)
    before = snapshot(run_dir)
    outputs = []
    for _ in range(2):
        proc = run([launcher, "coupling"], run_dir)
        assert proc.returncode == 0, proc.stderr
        outputs.append(proc.stdout)
    assert outputs[0] == outputs[1] and snapshot(run_dir) == before
    read_only = os.path.join(work, "h2_read_only")
    shutil.copytree(run_dir, read_only)
    for root, dirs, files in os.walk(read_only):
        for name in files + dirs + ["."]:
            os.chmod(os.path.join(root, name), 0o555 if name in dirs + ["."]
                     else 0o444)
    before = snapshot(read_only)
    try:
        proc = run([launcher, "coupling", "h2_read_only"], work)
        assert proc.returncode == 0, proc.stderr
        assert proc.stdout == outputs[0].replace("in .\n", "in h2_read_only\n")
        assert snapshot(read_only) == before
    finally:
        os.chmod(read_only, 0o755)


def test_the_molecule_files_multiplicity_changes_nothing(launcher, work):
    """The states come from the centres' spins: a molecule file at
    multiplicity 3 (2 alpha, 0 beta) gives the same BS and HS states."""
    run_dir = os.path.join(work, "h2_triplet_molecule")
    shutil.copytree(os.path.join(SOURCE, "examples", "h2_stretched"), run_dir)
    path = os.path.join(run_dir, "h2.fchk")
    text = open(path).read()
    for label, old, new in (("Multiplicity", 1, 3),
                            ("Number of alpha electrons", 1, 2),
                            ("Number of beta electrons", 1, 0)):
        line = f"{label:<43s}I{old:17d}\n"
        assert line in text
        text = text.replace(line, f"{label:<43s}I{new:17d}\n")
    open(path, "w").write(text)
    proc = run([launcher, "coupling"], run_dir)
    assert proc.returncode == 0, proc.stderr
    hs, bs = table_state(proc.stdout, "HS"), table_state(proc.stdout, "BS")
    assert (hs[0], hs[1], bs[0], bs[1]) == (3, -0.99597968, 1, -0.99670402)
    assert float(estimator_lines(proc.stdout)[0][1]) == -158.98


def test_a_basis_named_gen(launcher, work):
    """Files whose second line names the basis "Gen": refused naming the
    user's file, and run with --basis as the single-file command does."""
    run_dir = os.path.join(work, "h2_gen")
    shutil.copytree(os.path.join(SOURCE, "examples", "h2_stretched"), run_dir)
    for name in ("h2.fchk", "hA.fchk", "hB.fchk"):
        path = os.path.join(run_dir, name)
        lines = open(path, "rb").read().split(b"\n")
        assert lines[1].endswith(b"6-31G")
        lines[1] = lines[1][:-5] + b"Gen  "
        open(path, "wb").write(b"\n".join(lines))
    proc = run([launcher, "coupling"], run_dir)
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        1, "", "fragmerge-psi4: Psi4 has no basis set Gen for all atoms of "
               "hA.fchk (--basis NAME names the basis set)\n")
    proc = run([launcher, "coupling", "--basis", "6-31G"], run_dir)
    assert proc.returncode == 0, proc.stderr
    hs, bs = table_state(proc.stdout, "HS"), table_state(proc.stdout, "BS")
    assert (hs[1], bs[1]) == (-0.99597968, -0.99670402)


@pytest.fixture(scope="module")
def oh_dirs(work):
    dirs = []
    for letters in ("ab", "ba"):
        dirs.append(make_inputs(
            os.path.join(work, f"oh_{letters}"), "6-31G",
            [Fragment("o.fchk", letters[0], [("O", 0.0, 0.0, 0.0)],
                      multiplicity=3),
             Fragment("h.fchk", letters[1], [("H", 0.0, 0.0, 2.5)],
                      multiplicity=2)], "oh.fchk", multiplicity=2))
    return dirs


def test_a_triplet_and_a_doublet_with_either_letter(psi4, launcher, oh_dirs):
    """O (S = 1, letter a or b) and H (S = 1/2) 2.5 Angstrom apart: both
    letter pairs name the same BS state (M_S = 1/2) and print the same J,
    Psi4's own from the test's guesses."""
    ref = ising_states(psi4, [("O", 0.0, 3), ("H", 2.5, 2)], "6-31G",
                       ["uu", "ud"])
    j_ref = (ref["ud"][0] - ref["uu"][0]) / (4 * 1.0 * 0.5) * HARTREE_IN_CM
    printed = []
    for run_dir in oh_dirs:
        proc = run([launcher, "coupling"], run_dir)
        assert proc.returncode == 0, proc.stderr
        hs, bs = table_state(proc.stdout, "HS"), table_state(proc.stdout, "BS")
        assert (hs[0], bs[0]) == (4, 2)
        assert abs(hs[1] - ref["uu"][0]) < E_TOL
        assert abs(bs[1] - ref["ud"][0]) < E_TOL
        assert bs[3] > 1.9 and bs[4] < -0.9
        lines = estimator_lines(proc.stdout)
        printed.append(float(lines[0][1]))
        # the widest formula's column keeps every line's figures in place
        starts = {line.index(" cm-1") for line in proc.stdout.splitlines()
                  if line.endswith(" meV")}
        assert len(starts) == 1
    assert printed[0] == printed[1] and abs(printed[0] - j_ref) < 0.01
    assert printed[0] < 0


# ---------------------------------------------------------------- H4 chain

def test_h4_chain_every_pattern(h4_run, h4_independent):
    doc, table = h4_run
    print(table)
    states = {s["pattern"]: s for s in doc["states"]}
    assert sorted(states) == sorted(h4_independent)
    for p, (energy, per_atom) in h4_independent.items():
        s = states[p]
        assert s["check"]["passed"], s["check"]
        assert abs(s["energy"] - energy) < E_TOL, p
        # kept its pattern: the computed pattern's signs on every fragment
        signs = "".join("u" if x > 0 else "d" for x in s["spin_per_fragment"])
        assert signs == s["computed_pattern"] and min(
            abs(x) for x in s["spin_per_fragment"]) > 0.9
        assert s["multiplicity"] == abs(sum(1 if c == "u" else -1
                                            for c in p)) + 1
    assert states["uddd"]["twin"] and states["uddd"]["computed_pattern"] == "duuu"
    pairs = [(i, j) for i in range(4) for j in range(i + 1, 4)]
    e0, ref = lstsq_couplings([0.5] * 4, {p: e for p, (e, _) in
                                          h4_independent.items()}, pairs)
    fit = doc["fit"]
    assert fit["states_used"] == list(states) and fit["rank"] == 7
    for c in fit["couplings"]:
        i, j = (int(k) - 1 for k in c["pair"].split("-"))
        assert abs(c["cm-1"] - ref[(i, j)] * HARTREE_IN_CM) < J_TOL, c
        assert abs(c["distance"] - abs(H4_X[j] - H4_X[i])) < 1e-6
    assert abs(fit["E0"] - e0) < E_TOL
    printed = printed_couplings(table)
    assert sorted(printed) == pairs
    for pair, (cm, mev, r) in printed.items():
        assert abs(cm - ref[pair] * HARTREE_IN_CM) < J_TOL
        assert abs(mev - ref[pair] * HARTREE_IN_MEV) < J_TOL / 8
    rms = re.search(r"^  rms residual (\S+) Eh \((\S+) cm-1\); design: 8 "
                    r"states, 7 parameters \(E0 and 6 J\), rank 7, condition "
                    r"number (\S+)$", table, re.M)
    assert rms and abs(float(rms.group(1)) - fit["rms_residual"]) < 1e-8
    assert "(uddd: computed as its all-flipped twin duuu" in table


def test_h4_states_side_by_side(launcher, h4, work, h4_run):
    """--jobs 3: the states in child processes, the same figures."""
    proc = run([launcher, "coupling", h4, "--jobs", "3", "--threads", "3",
                "--json"], work)
    assert proc.returncode == 0, proc.stderr
    doc = json.loads(proc.stdout)
    one = h4_run[0]
    assert [s["pattern"] for s in doc["states"]] == [s["pattern"] for s in
                                                     one["states"]]
    for a, b in zip(doc["states"], one["states"]):
        assert abs(a["energy"] - b["energy"]) < 1e-9
        assert a["iterations"] == b["iterations"] and a["check"]["passed"]
    for a, b in zip(doc["fit"]["couplings"], one["fit"]["couplings"]):
        assert abs(a["cm-1"] - b["cm-1"]) < 1e-4
    proc = run([launcher, "coupling", h4, "--jobs", "0"], work)
    assert proc.returncode == 2 and "--jobs: 0 is not 1 or more" in proc.stderr


@pytest.mark.parametrize("on_disk", [False, True])
def test_shared_integrals_change_no_energy(psi4, h4_run, work, monkeypatch,
                                           on_disk):
    """The states' SCFs with one JK object for all (its integrals computed
    once, in memory or on disk) give the energies of SCFs that each
    compute their own."""
    from fragmerge_psi4 import psi4_uhf
    from fragmerge_psi4.pattern_states import shared_integrals
    if on_disk:
        monkeypatch.setitem(psi4_uhf.SCF_OPTIONS, "pk_no_incore", True)
    from fragmerge_psi4.scf_state import scf_from_fchk
    saved = os.path.join(work, "h4_saved")
    files = sorted(os.path.join(saved, n) for n in os.listdir(saved)
                   if n.endswith(".fchk"))
    assert len(files) == 8
    built = []
    original = psi4.core.HF.initialize_jk

    def counting(self, memory, jk=None):
        built.append(1)
        return original(self, memory, jk=jk)
    psi4.core.HF.initialize_jk = counting
    try:
        alone = [scf_from_fchk(psi4, f).energy for f in files]
        assert len(built) == 8
        with shared_integrals(psi4):
            shared = [scf_from_fchk(psi4, f).energy for f in files]
        assert len(built) == 9
    finally:
        psi4.core.HF.initialize_jk = original
    assert max(abs(a - b) for a, b in zip(alone, shared)) < 1e-9
    by_pattern = {s["pattern"]: s["energy"] for s in h4_run[0]["states"]}
    for f, e in zip(files, shared):
        assert abs(by_pattern[os.path.basename(f)[7:-5]] - e) < 1e-9


def test_h4_chosen_patterns_and_pairs(launcher, h4, work, h4_independent):
    chosen = ["uuud", "uudd", "uddd"]
    proc = run([launcher, "coupling", h4, "--json", "--patterns",
                ",".join(chosen), "--pairs", "1-2,2-3,3-4"], work)
    assert proc.returncode == 0, proc.stderr
    fit = json.loads(proc.stdout)["fit"]
    assert fit["states_used"] == ["uuuu"] + chosen
    assert fit["pairs_taken_as_zero"] == ["1-3", "1-4", "2-4"]
    pairs = [(0, 1), (1, 2), (2, 3)]
    _, ref = lstsq_couplings([0.5] * 4, {p: h4_independent[p][0]
                                         for p in ["uuuu"] + chosen}, pairs)
    assert [c["pair"] for c in fit["couplings"]] == ["1-2", "2-3", "3-4"]
    for c, pair in zip(fit["couplings"], pairs):
        assert abs(c["cm-1"] - ref[pair] * HARTREE_IN_CM) < J_TOL
    # nearest neighbours over all 8 states: the residual shows the model
    proc = run([launcher, "coupling", h4, "--json", "--pairs", "1-2,2-3,3-4"],
               work)
    fit = json.loads(proc.stdout)["fit"]
    _, ref = lstsq_couplings([0.5] * 4, {p: e for p, (e, _) in
                                         h4_independent.items()}, pairs)
    for c, pair in zip(fit["couplings"], pairs):
        assert abs(c["cm-1"] - ref[pair] * HARTREE_IN_CM) < J_TOL
    assert fit["rms_residual_cm-1"] > 1.0
    # a choice that determines nothing: refused before any SCF
    proc = run([launcher, "coupling", h4, "--patterns", "uudd"], work)
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == (
        "fragmerge-psi4: the patterns uuuu, uudd do not determine E0, J_1-2, "
        "J_1-3, J_1-4, J_2-3, J_2-4, J_3-4: add patterns or fit fewer pairs "
        "(--pairs)\n")


def test_h4_one_state_a_call_and_the_fit_of_the_records(launcher, h4, work,
                                                        h4_run):
    records = os.path.join(work, "h4_records")
    for p in sorted(s["pattern"] for s in h4_run[0]["states"]):
        proc = run([launcher, "coupling", h4, "--patterns", p, "--only",
                    "--save", records, "--json"], work)
        assert proc.returncode == 0, proc.stderr
        states = json.loads(proc.stdout)["states"]
        assert [s["pattern"] for s in states] == [p]
    names = sorted(n for n in os.listdir(records) if n.endswith(".json"))
    assert len(names) == 8
    proc = run([launcher, "coupling", "fit", "--json"] + names, records)
    assert proc.returncode == 0, proc.stderr
    fitted = json.loads(proc.stdout)["fit"]
    one_process = h4_run[0]["fit"]
    assert fitted["states_used"] == one_process["states_used"]
    for a, b in zip(fitted["couplings"], one_process["couplings"]):
        assert a["pair"] == b["pair"] and abs(a["cm-1"] - b["cm-1"]) < 1e-6
    # too few records for the couplings: refused, naming them (the states
    # in pattern order, HS first, u before d)
    assert names[:2] == ["state_uddd.json", "state_uddu.json"]
    proc = run([launcher, "coupling", "fit"] + names[:2], records)
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == (
        "fragmerge-psi4: the states uddu, uddd do not determine E0, J_1-2, "
        "J_1-3, J_1-4, J_2-3, J_2-4, J_3-4: add the records of more patterns "
        "or fit fewer pairs (--pairs)\n")
    # another molecule's record: refused by name
    other = os.path.join(work, "h2_records")
    proc = run([launcher, "coupling", os.path.join(SOURCE, "examples",
                                                   "h2_stretched"),
                "--save", other], work)
    assert proc.returncode == 0
    proc = run([launcher, "coupling", "fit", os.path.join(records, names[0]),
                os.path.join(other, "state_uu.json")], work)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr.startswith(
        f"fragmerge-psi4: {os.path.join(other, 'state_uu.json')}: not the "
        f"molecule of {os.path.join(records, names[0])} ")


def test_a_collapsed_state_is_named_and_left_out(launcher, work):
    """H3 with two atoms 0.74 Angstrom apart: the patterns that point those
    two against each other slide back to their bond's closed shell."""
    run_dir = make_inputs(
        os.path.join(work, "h3"), "6-31G",
        [Fragment(f"h{k + 1}.fchk", "a", [("H", 0.0, 0.0, z)], multiplicity=2)
         for k, z in enumerate((0.0, 0.74, 3.74))], "chain.fchk", multiplicity=2)
    proc = run([launcher, "coupling", run_dir, "--pairs", "2-3"], work)
    assert proc.returncode == 3
    lines = proc.stderr.splitlines()
    assert len(lines) == 2 and all(
        re.match(rf"fragmerge-psi4: the state {p} lost the guess's spins: "
                 rf"fragment 1 \(h1\.fchk\) ", line)
        for p, line in zip(("udu", "udd"), lines)), proc.stderr
    assert ("  states used: uuu, uud; left out (failed their check): udu, udd\n"
            in proc.stdout)
    assert "  taken as 0: 1-2, 1-3\n" in proc.stdout
    # all pairs: the two states left determine nothing, and no J is printed
    proc = run([launcher, "coupling", run_dir], work)
    assert proc.returncode == 3
    assert re.search(r"^J: not fitted: the states uuu, uud do not determine "
                     r"E0, J_1-2, J_1-3, J_2-3 \(udu, udd left out: failed "
                     r"their check\)$", proc.stdout, re.M), proc.stdout


def test_a_state_whose_scf_fails_is_left_out(psi4, fragmerge, h4, h4_run,
                                             monkeypatch, capsys):
    """Three or more centres: a state whose SCF fails is printed as failed,
    named on stderr and left out of the fit; the others are fitted."""
    from fragmerge_psi4 import coupling_command
    run_scf = coupling_command.run_scf

    def failing(psi4_, fchk, method, basis):
        if "state uudd " in fchk.path:
            return None, "UHF in Psi4 did not converge in 100 iterations"
        return run_scf(psi4_, fchk, method, basis)
    monkeypatch.setattr(coupling_command, "run_scf", failing)
    monkeypatch.setattr(coupling_command, "find_fragmerge", lambda: fragmerge)
    # the session's Psi4, in its own directory (a second start would put
    # Psi4's scratch files where they would be removed before Psi4's exit)
    monkeypatch.setattr(coupling_command, "start_psi4",
                        lambda output, threads: (psi4, None))
    status = coupling_command.main([h4])
    out, err = capsys.readouterr()
    assert status == 3
    assert err == ("fragmerge-psi4: the state uudd: UHF in Psi4 did not "
                   "converge in 100 iterations; left out of J\n")
    assert re.search(r"^uudd +1 +- +- +- +- +- +- +-  failed: UHF in Psi4 did "
                     r"not converge in 100 iterations$", out, re.M), out
    assert ("  states used: uuuu, uuud, uudu, uduu, udud, uddu, uddd; left "
            "out (failed their check): uudd\n") in out
    # seven states still determine the six couplings: the same within the
    # one state's share
    printed = printed_couplings(out)
    full = {tuple(int(k) - 1 for k in c["pair"].split("-")): c["cm-1"]
            for c in h4_run[0]["fit"]["couplings"]}
    assert sorted(printed) == sorted(full)
    assert all(abs(printed[p][0] - full[p]) < 5 for p in full)


# ---------------------------------------------------------------- refusals

@pytest.mark.parametrize("where, args, message", [
    ("wrong_letter", [],
     "fragmerge-psi4: the mergelist's letters point both spin centres the "
     "same way (fragment 1 (o2A.fchk) a, fragment 2 (o2B.fchk) a), so they "
     "name no broken-symmetry state: give one of them the other letter\n"),
    ("no_molecule_line", [],
     "fragmerge-psi4: fragmerge refuses no_molecule_line: 'mergelist', line "
     "4: the molecule line is empty; it must name the molecule's file\n"),
    ("h2_cation", [],
     "fragmerge-psi4: the fragments of h2_cation's mergelist have 2 "
     "electrons, its molecule file h2.fchk has 1\n"),
    ("h2", ["--method", "nonsense"],
     "fragmerge-psi4: unknown method nonsense: neither hf nor a functional "
     "Psi4 knows (for example b3lyp, pbe0, tpssh, pbe)\n"),
    ("h2", ["--patterns", "uu,du"],
     "fragmerge-psi4: --patterns du: the first centre points up in every "
     "pattern (its all-flipped twin ud has the same energy)\n"),
    ("h2", ["--pairs", "1-3"],
     "fragmerge-psi4: --pairs '1-3': a pair is two different spin centres "
     "i-j, each 1 to 2\n"),
])
def test_refusals(psi4, launcher, work, where, args, message):
    sources = {"wrong_letter": os.path.join(SOURCE, "tests", "setups",
                                            "wrong_letter"),
               "h2": os.path.join(SOURCE, "examples", "h2_stretched"),
               "no_molecule_line": os.path.join(SOURCE, "examples",
                                                "h2_stretched"),
               "h2_cation": os.path.join(SOURCE, "examples", "h2_stretched")}
    run_dir = os.path.join(work, where)
    if not os.path.isdir(run_dir):
        shutil.copytree(sources[where], run_dir)
    if where == "no_molecule_line":
        open(os.path.join(run_dir, "mergelist"), "w").write(
            "ahA.fchk\nbhB.fchk\n\n\n")
    if where == "h2_cation":   # one electron fewer in the molecule's file
        path = os.path.join(run_dir, "h2.fchk")
        text = open(path).read()
        for label, old, new in (("Charge", 0, 1), ("Multiplicity", 1, 2),
                                ("Number of electrons", 2, 1),
                                ("Number of beta electrons", 1, 0)):
            line = f"{label:<43s}I{old:17d}\n"
            if line in text:
                text = text.replace(line, f"{label:<43s}I{new:17d}\n")
        open(path, "w").write(text)
    before = snapshot(run_dir)
    proc = run([launcher, "coupling", os.path.basename(run_dir)] + args, work)
    assert (proc.returncode, proc.stdout, proc.stderr) == (1, "", message)
    assert snapshot(run_dir) == before


def test_help_and_usage(launcher, work):
    proc = run([launcher, "coupling", "--help"], work)
    assert proc.returncode == 0 and proc.stdout.startswith(
        "usage: fragmerge-psi4 coupling [-h] [--method NAME] [--basis NAME]")
    assert "exit status:\n" in proc.stdout
    proc = run([launcher, "coupling", "--jsn"], work)
    assert proc.returncode == 2 and proc.stdout == ""


def test_cu2cl6_inputs(psi4, fragmerge, work):
    """The example's files without its SCF runs (those take minutes)."""
    import fragmerge_psi4 as fp
    run_dir = os.path.join(work, "cu2cl6")
    shutil.copytree(os.path.join(SOURCE, "examples", "cu2cl6"), run_dir)
    assert run([fragmerge], run_dir).returncode == 0
    for name in ("cuA.fchk", "cuB.fchk"):
        elements, spin = fp.fragment_spin(psi4, os.path.join(run_dir, name))
        assert elements == ["Cu", "Cl", "Cl", "Cl"] and spin[0] > 0.5
        assert abs(sum(spin) - 1.0) < 1e-6
    _, spin = fp.fragment_spin(psi4, os.path.join(run_dir, "merged.fchk"))
    assert spin[0] > 0.5 and spin[4] < -0.5 and abs(sum(spin)) < 1e-6
