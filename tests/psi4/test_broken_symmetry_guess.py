#!/usr/bin/env python3
"""Closing the loop with Psi4: the merged guess leads UHF to the
broken-symmetry state.

    test_broken_symmetry_guess.py FRAGMERGE SOURCE_DIR [CASE ...]

CASE is one of basis_order, h2_stretched, o2_dimer_water (all by default).

basis_order    Psi4 writes fchk files of water in bases with pure and
               Cartesian p, d and f shells; the coefficients read back and
               put in Psi4's basis-function order must be Psi4's own.
h2_stretched,  fragmerge runs on the example in a temporary copy.  merged.fchk
o2_dimer_water must hold the molecule's header and the fragments' orbitals
               placed as the mergelist says.  Psi4 then reads the molecule's
               own orbitals back (round trip of the basis order: its energy
               must be the file's), and runs UHF from the merged guess and
               from its default guess.  From the merged guess UHF must
               converge to the broken-symmetry state: <S^2> as expected,
               the energy close to the sum of the fragments' energies and
               below the restricted one, the spin on each fragment as the
               mergelist letters put it.

Exit status 0: all checks passed; 1: some failed; 77: psi4 cannot be
imported (the test is skipped).  Run with the Python Psi4 was built for
(/usr/bin/python3 on Debian).
"""

import os
import shutil
import subprocess
import sys
from dataclasses import dataclass

from psi4_support import SKIP, Checks, configure, fp, import_psi4, work_directory

try:
    import numpy as np
    IMPORT_ERROR = None
except ImportError as e:   # no numpy for this Python: no psi4 either
    IMPORT_ERROR = e


@dataclass
class GuessCase:
    example: str       # directory under examples/
    s2: float          # <S^2> of the broken-symmetry state of spin-pure
                       # fragments; the fragments' own spin contamination
                       # (UHF) is added to it
    e_tol: float       # |E(UHF from merged guess) - sum of fragment energies|


GUESS_CASES = {
    # two doublet H atoms coupled to a singlet: <S^2> = 1
    "h2_stretched": GuessCase("h2_stretched", s2=1.0, e_tol=0.002),
    # two triplet O2 coupled to a singlet, next to closed-shell water: 2
    "o2_dimer_water": GuessCase("o2_dimer_water", s2=2.0, e_tol=0.010),
}
S2_TOL = 0.02

# (basis, puream); None keeps the basis set's own choice
BASIS_ORDER_CASES = [
    ("cc-pVDZ", None),     # pure p, d
    ("6-31G*", None),      # Cartesian d
    ("cc-pVTZ", None),     # pure f
    ("cc-pVTZ", False),    # Cartesian d, f
]

WATER = """0 1
O  0.10 -0.05 0.02
H  0.10  0.757 0.587
H -0.05 -0.757 0.587
symmetry c1
no_com
no_reorient"""

SCF_OPTIONS = {
    "scf_type": "pk",
    "e_convergence": 1e-8,
    "d_convergence": 1e-7,
    "maxiter": 100,
}


# --------------------------------------------------------------------------
# determinants: energy and spin populations

class Integrals:
    """One- and two-electron integrals of a molecule in a Psi4 basis."""

    def __init__(self, psi4, molecule, basis):
        self.psi4 = psi4
        self.basis = basis
        mints = psi4.core.MintsHelper(basis)
        self.s = mints.ao_overlap().to_array()
        self.h = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
        self.e_nuc = molecule.nuclear_repulsion_energy()
        self.jk = psi4.core.JK.build(basis, jk_type="PK", memory=200_000_000)
        self.jk.initialize()

    def energy(self, ca_occ, cb_occ):
        """UHF energy of the determinant of the given occupied orbitals."""
        M = self.psi4.core.Matrix
        ca = fp.orthonormal_occupied(ca_occ, self.s)
        cb = fp.orthonormal_occupied(cb_occ, self.s)
        self.jk.C_clear()
        for c in (ca, cb):
            # an empty spin set as one zero column: the JK object wants one
            self.jk.C_left_add(M.from_array(c if c.shape[1] else np.zeros((c.shape[0], 1))))
        self.jk.compute()
        j = [x.to_array() for x in self.jk.J()]
        k = [x.to_array() for x in self.jk.K()]
        da, db = ca @ ca.T, cb @ cb.T
        dt = da + db
        jt = j[0] + j[1]
        return (self.e_nuc + np.sum(dt * self.h)
                + 0.5 * (np.sum(dt * jt) - np.sum(da * k[0]) - np.sum(db * k[1])))

    def s_squared(self, ca_occ, cb_occ):
        return fp.s_squared(ca_occ, cb_occ, self.s)

    def spin_populations(self, ca_occ, cb_occ, blocks):
        """Mulliken spin population (alpha - beta) on each block of rows."""
        ca = fp.orthonormal_occupied(ca_occ, self.s)
        cb = fp.orthonormal_occupied(cb_occ, self.s)
        ps = np.diag((ca @ ca.T - cb @ cb.T) @ self.s)
        return [float(np.sum(ps[lo:hi])) for lo, hi in blocks]


# --------------------------------------------------------------------------
# mergelist and the expected merged orbitals

def read_mergelist(path):
    """[(letter, fragment file)], molecule file."""
    with open(path) as f:
        lines = f.read().splitlines()
    fragments = []
    i = 0
    while lines[i][1:].strip():
        fragments.append((lines[i][0], lines[i][1:].strip()))
        i += 1
    return fragments, lines[i + 1].split()[0]


def fragment_spin_sets(frag, letter):
    """(alpha C, n alpha), (beta C, n beta) that go to the merged alpha and
    beta sets."""
    ca = frag.mo_coefficients("Alpha MO coefficients")
    cb = (frag.mo_coefficients("Beta MO coefficients")
          if "Beta MO coefficients" in frag else ca)
    na = frag["Number of alpha electrons"]
    nb = frag["Number of beta electrons"]
    if letter in "aA":
        return (ca, na), (cb, nb)
    return (cb, nb), (ca, na)


def expected_merge(fragments, nbf):
    """Merged alpha and beta matrices (fchk order), occupied counts, and the
    rows of each fragment."""
    merged = []
    occupied = []
    for spin in (0, 1):
        occ, virt = [], []
        row = 0
        for letter, frag in fragments:
            c, n = fragment_spin_sets(frag, letter)[spin]
            n_indep = frag["Number of independent functions"]
            block = np.zeros((nbf, n_indep))
            block[row:row + frag.nbf, :] = c[:, :n_indep]
            occ.append(block[:, :n])
            virt.append(block[:, n:])
            row += frag.nbf
        merged.append(np.hstack(occ + virt))
        occupied.append(sum(o.shape[1] for o in occ))
    blocks = []
    row = 0
    for _, frag in fragments:
        blocks.append((row, row + frag.nbf))
        row += frag.nbf
    return merged, occupied, blocks


def header_lines(path):
    """The lines before the Alpha MO coefficients record, without trailing
    blanks (fixed-column records may come blank-padded)."""
    with open(path) as f:
        lines = [line.rstrip() for line in f.read().splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("Alpha MO coefficients"):
            return lines[:i]
    raise ValueError(f"{path}: no Alpha MO coefficients record")


# --------------------------------------------------------------------------
# Psi4 runs

def setup_psi4(psi4, fchk):
    return fp.set_up(psi4, fchk)


def build_wavefunction(psi4, mol):
    return psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))


def occupied(wfn):
    return (wfn.Ca_subset("SO", "OCC").to_array(),
            wfn.Cb_subset("SO", "OCC").to_array())


# --------------------------------------------------------------------------
# cases

def run_basis_order(psi4, checks, work):
    os.chdir(work)
    for basis, puream in BASIS_ORDER_CASES:
        psi4.core.clean()
        psi4.core.clean_options()
        psi4.geometry(WATER)
        options = dict(SCF_OPTIONS, basis=basis, reference="uhf")
        if puream is not None:
            options["puream"] = puream
        psi4.set_options(options)
        _, wfn = psi4.energy("scf", return_wfn=True, write_orbitals=False)
        name = f"water_{basis}_{puream}.fchk".replace("*", "s")
        psi4.fchk(wfn, name)
        f = fp.Fchk(name)
        what = f"{basis}{'' if puream is None else f' puream={puream}'}"
        try:
            fp.check_basis_matches(f, wfn.basisset())
        except ValueError as e:
            checks.check(False, f"{what}: shells as Psi4's: {e}")
            continue
        for label, ref in (("Alpha MO coefficients", wfn.Ca()),
                           ("Beta MO coefficients", wfn.Cb())):
            c = fp.to_psi4_order(wfn.basisset(), f.mo_coefficients(label))
            ref = ref.to_array()
            err = np.max(np.abs(c - ref))
            checks.check(c.shape == ref.shape and
                         np.allclose(c, ref, rtol=1e-7, atol=1e-8),
                         f"{what}: {label} read back in Psi4's order "
                         f"(max deviation {err:.1e})")


def check_merged_file(checks, fragments, molecule_name, molecule, merged):
    """merged.fchk: the molecule's header, then the fragments' orbitals as
    the mergelist places them.  Returns the occupied counts and the rows of
    each fragment, or None when the file cannot be used further."""
    checks.check(header_lines("merged.fchk") == header_lines(molecule_name),
                 "merged.fchk starts with the molecule's records up to "
                 "Alpha MO coefficients, unchanged but for trailing blanks")
    n_header = molecule.labels.index("Alpha MO coefficients")
    sections = merged.labels[n_header:]
    between = "Beta Orbital Energies"
    checks.check(sections in (["Alpha MO coefficients", "Beta MO coefficients"],
                              ["Alpha MO coefficients", between,
                               "Beta MO coefficients"]),
                 f"then only Alpha and Beta MO coefficients, with at most "
                 f"the molecule's {between} between them (found {sections})")
    if between in sections:
        checks.check(between in molecule and
                     np.array_equal(merged[between], molecule[between]),
                     f"{between} of merged.fchk are the molecule's")
    expected, (na, nb), blocks = expected_merge(fragments, molecule.nbf)
    usable = True
    for label, exp in zip(("Alpha MO coefficients", "Beta MO coefficients"),
                          expected):
        try:
            got = merged.mo_coefficients(label)
        except (KeyError, ValueError) as e:
            checks.check(False, f"{label} of merged.fchk: {e}")
            usable = False
            continue
        checks.check(got.shape == exp.shape and
                     np.allclose(got, exp, rtol=1e-7, atol=1e-12),
                     f"{label}: fragments' orbitals placed as the mergelist "
                     f"says ({got.shape[1]} MOs of {got.shape[0]} functions)")
    usable &= checks.check(
        (na, nb) == (molecule["Number of alpha electrons"],
                     molecule["Number of beta electrons"]),
        f"fragments' electrons ({na} alpha, {nb} beta) are the molecule's")
    return ((na, nb), blocks) if usable else None


def check_round_trip(checks, ints, basis, molecule, na, nb):
    """The molecule's own orbitals, read from its file into Psi4's order,
    must be orthonormal and give the energy the file records."""
    c = [fp.to_psi4_order(basis, molecule.mo_coefficients(label))
         for label in ("Alpha MO coefficients", "Beta MO coefficients")]
    for ci, spin in zip(c, ("alpha", "beta")):
        err = np.max(np.abs(ci.T @ ints.s @ ci - np.eye(ci.shape[1])))
        checks.check(err < 1e-6, f"molecule's {spin} orbitals in Psi4's "
                     f"order are orthonormal (max deviation {err:.1e})")
    e_file = molecule["Total Energy"]
    e_back = ints.energy(c[0][:, :na], c[1][:, :nb])
    checks.check(abs(e_back - e_file) < 1e-6,
                 f"molecule's orbitals read back give its energy "
                 f"({e_back:.8f} vs {e_file:.8f})")


def fragments_spin_contamination(ints, basis, fragments, blocks):
    """Sum over fragments of <S^2> - S(S+1) of their own determinants."""
    total = 0.0
    for (_, frag), (lo, hi) in zip(fragments, blocks):
        ca, cb = [fp.to_psi4_order_block(basis, c[:, :n], lo, hi)
                  for c, n in fragment_spin_sets(frag, "a")]
        sz = 0.5 * abs(ca.shape[1] - cb.shape[1])
        total += fp.s_squared(ca, cb, ints.s[lo:hi, lo:hi]) - sz * (sz + 1)
    return total


def run_guess_case(psi4, checks, case, fragmerge, source_dir, work):
    run_dir = os.path.join(work, case.example)
    shutil.copytree(os.path.join(source_dir, "examples", case.example),
                    run_dir)
    os.chdir(run_dir)

    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True,
                          text=True, timeout=120)
    if not checks.check(proc.returncode == 0 and os.path.exists("merged.fchk"),
                        f"fragmerge exits 0 and writes merged.fchk "
                        f"(exit {proc.returncode})"):
        print(proc.stdout + proc.stderr)
        return

    names, molecule_name = read_mergelist("mergelist")
    fragments = [(letter, fp.Fchk(name)) for letter, name in names]
    molecule = fp.Fchk(molecule_name)
    merged = fp.Fchk("merged.fchk")
    layout = check_merged_file(checks, fragments, molecule_name, molecule,
                               merged)
    if layout is None:
        return
    (na, nb), blocks = layout

    mol = setup_psi4(psi4, molecule)
    basis = build_wavefunction(psi4, mol).basisset()
    try:
        fp.check_basis_matches(molecule, basis)
    except ValueError as e:
        checks.check(False, f"Psi4 builds the molecule's basis: {e}")
        return
    ints = Integrals(psi4, mol, basis)
    check_round_trip(checks, ints, basis, molecule, na, nb)

    # The merged occupied orbitals, orthonormalised (the determinant stays
    # the same), are Psi4's starting guess.
    ca, cb = fp.orbitals_from_fchk(merged, basis)
    ca_occ = fp.orthonormal_occupied(ca[:, :na], ints.s)
    cb_occ = fp.orthonormal_occupied(cb[:, :nb], ints.s)
    e_guess = ints.energy(ca_occ, cb_occ)
    s2_guess = ints.s_squared(ca_occ, cb_occ)

    e_fragments = sum(frag["Total Energy"] for _, frag in fragments)
    contamination = fragments_spin_contamination(ints, basis, fragments, blocks)
    s2_expected = case.s2 + contamination
    # spin (alpha - beta) each fragment carries once the letters are applied
    spin_expected = []
    for letter, frag in fragments:
        d = frag["Number of alpha electrons"] - frag["Number of beta electrons"]
        spin_expected.append(d if letter in "aA" else -d)

    runs = {}
    try:
        result = fp.uhf_from_fchk(psi4, merged)
        runs["merged guess"] = (result.energy, result.wavefunction)
    except Exception as ex:  # SCFConvergenceError and the like
        checks.check(False, f"UHF from the merged guess converges: {ex}")
    mol = setup_psi4(psi4, molecule)
    runs["default guess"] = psi4.energy("scf", molecule=mol, return_wfn=True,
                                        write_orbitals=False)
    mol = setup_psi4(psi4, molecule)
    psi4.set_options({"reference": "rhf"})
    e_rhf = psi4.energy("scf", molecule=mol, write_orbitals=False)

    figures = {}
    for name, (e, wfn) in runs.items():
        a, b = occupied(wfn)
        figures[name] = (e, ints.s_squared(a, b), wfn.iteration_,
                         ints.spin_populations(a, b, blocks))

    def spins(values):
        return " ".join(f"{p:+.3f}" for p in values)

    row = "  {:24s} {:>16s} {:>8s} {:>10s}   {}"
    print()
    print(f"  {case.example}: {len(fragments)} fragments, {molecule.nbf} "
          f"basis functions ({molecule.basis_name}), {na} alpha + {nb} beta "
          f"electrons")
    print(row.format("", "energy", "<S^2>", "iterations", "spin on fragments").rstrip())
    print(row.format("fragments (expected)", f"{e_fragments:.8f}",
                     f"{s2_expected:.4f}", "", spins(spin_expected)))
    print(row.format("merged guess itself", f"{e_guess:.8f}",
                     f"{s2_guess:.4f}", "", "").rstrip())
    for name, (e, s2, it, pops) in figures.items():
        print(row.format(f"UHF from {name}", f"{e:.8f}", f"{s2:.4f}",
                         str(it), spins(pops)))
    print(row.format("RHF", f"{e_rhf:.8f}", "", "", "").rstrip())
    print(f"  (expected <S^2>: {case.s2} + the fragments' own spin "
          f"contamination {contamination:.4f})")
    print()

    if "merged guess" not in figures:
        return
    e, s2, _, pops = figures["merged guess"]
    e_default = figures["default guess"][0]
    checks.check(abs(s2 - s2_expected) < S2_TOL,
                 f"<S^2> from the merged guess {s2:.4f} is {case.s2} + the "
                 f"fragments' spin contamination {contamination:.4f}")
    checks.check(abs(e - e_fragments) < case.e_tol,
                 f"energy from the merged guess {e:.8f} is within "
                 f"{case.e_tol} of the fragments' {e_fragments:.8f}")
    checks.check(e < e_rhf - 1e-3,
                 f"energy from the merged guess is below the restricted "
                 f"one ({e - e_rhf:+.6f})")
    checks.check(e <= e_default + 1e-6,
                 f"energy from the merged guess is not above the default "
                 f"guess's ({e - e_default:+.6f})")
    checks.check(all(abs(p - x) < 0.1 for p, x in zip(pops, spin_expected)),
                 "spin on each fragment as the mergelist letters put it")


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    fragmerge = os.path.abspath(argv[1])
    source_dir = os.path.abspath(argv[2])
    cases = argv[3:] or ["basis_order"] + list(GUESS_CASES)
    for name in cases:
        if name != "basis_order" and name not in GUESS_CASES:
            print(f"unknown case {name}")
            return 2

    work = work_directory("fragmerge-psi4-test-")
    psi4 = import_psi4(IMPORT_ERROR, advice="; Debian: apt-get install psi4, and run with /usr/bin/python3")
    if psi4 is None:
        return SKIP
    configure(psi4, work, memory="1 GB", threads=1)

    checks = Checks()
    for name in cases:
        print(f"== {name}")
        if name == "basis_order":
            run_basis_order(psi4, checks, work)
        else:
            run_guess_case(psi4, checks, GUESS_CASES[name], fragmerge,
                           source_dir, work)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
