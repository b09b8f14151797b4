"""Closing the loop with Psi4: the merged guess leads UHF to the
broken-symmetry state.

basis order     Psi4 writes fchk files of water in bases with pure and
                Cartesian p, d and f shells; the coefficients read back and
                put in Psi4's basis-function order must be Psi4's own.
h2_stretched,   fragmerge runs on the example in a temporary copy.
o2_dimer_water  merged.fchk must hold the molecule's header and the
                fragments' orbitals placed as the mergelist says.  Psi4 then
                reads the molecule's own orbitals back (round trip of the
                basis order: its energy must be the file's), and runs UHF
                from the merged guess and from its default guess.  From the
                merged guess UHF must converge to the broken-symmetry state:
                <S^2> as expected, the energy close to the sum of the
                fragments' energies and below the restricted one, the spin
                on each fragment as the mergelist letters put it.
"""

import os
import shutil
import subprocess
from dataclasses import dataclass

import numpy as np
import pytest

import fragmerge_psi4 as fp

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


def fragments_spin_contamination(ints, basis, fragments, blocks):
    """Sum over fragments of <S^2> - S(S+1) of their own determinants."""
    total = 0.0
    for (_, frag), (lo, hi) in zip(fragments, blocks):
        ca, cb = [fp.to_psi4_order_block(basis, c[:, :n], lo, hi)
                  for c, n in fragment_spin_sets(frag, "a")]
        sz = 0.5 * abs(ca.shape[1] - cb.shape[1])
        total += fp.s_squared(ca, cb, ints.s[lo:hi, lo:hi]) - sz * (sz + 1)
    return total


def build_wavefunction(psi4, mol):
    return psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))


def occupied(wfn):
    return (wfn.Ca_subset("SO", "OCC").to_array(),
            wfn.Cb_subset("SO", "OCC").to_array())


# --------------------------------------------------------------------------
# basis order

@pytest.mark.parametrize("basis, puream", BASIS_ORDER_CASES,
                         ids=[f"{b}{'' if p is None else f' puream={p}'}"
                              for b, p in BASIS_ORDER_CASES])
def test_orbitals_read_back_in_psi4s_order(psi4, tmp_path, basis, puream):
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(WATER)
    options = dict(SCF_OPTIONS, basis=basis, reference="uhf")
    if puream is not None:
        options["puream"] = puream
    psi4.set_options(options)
    _, wfn = psi4.energy("scf", return_wfn=True, write_orbitals=False)
    name = str(tmp_path / "water.fchk")
    psi4.fchk(wfn, name)
    f = fp.Fchk(name)
    fp.check_basis_matches(f, wfn.basisset())    # shells as Psi4's
    for label, ref in (("Alpha MO coefficients", wfn.Ca()),
                       ("Beta MO coefficients", wfn.Cb())):
        c = fp.to_psi4_order(wfn.basisset(), f.mo_coefficients(label))
        np.testing.assert_allclose(c, ref.to_array(), rtol=1e-7, atol=1e-8, err_msg=label)


# --------------------------------------------------------------------------
# the examples

@dataclass
class Merged:
    """An example merged by fragmerge in a temporary copy, as read back."""
    case: GuessCase
    run_dir: str
    fragments: list       # [(letter, Fchk)]
    molecule_name: str
    molecule: object      # Fchk
    merged: object        # Fchk of merged.fchk


@pytest.fixture(scope="module", params=list(GUESS_CASES.values()), ids=list(GUESS_CASES))
def merged(request, fragmerge, source_dir, tmp_path_factory):
    case = request.param
    run_dir = str(tmp_path_factory.mktemp(case.example))
    shutil.copytree(os.path.join(source_dir, "examples", case.example), run_dir,
                    dirs_exist_ok=True)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    names, molecule_name = read_mergelist(os.path.join(run_dir, "mergelist"))
    fragments = [(letter, fp.Fchk(os.path.join(run_dir, name))) for letter, name in names]
    return Merged(case, run_dir, fragments, os.path.join(run_dir, molecule_name),
                  fp.Fchk(os.path.join(run_dir, molecule_name)),
                  fp.Fchk(os.path.join(run_dir, "merged.fchk")))


def test_merged_file_starts_with_the_molecules_records(merged):
    """Up to Alpha MO coefficients, unchanged but for trailing blanks."""
    assert (header_lines(os.path.join(merged.run_dir, "merged.fchk"))
            == header_lines(merged.molecule_name))


def test_then_only_the_coefficient_sections(merged):
    """With at most the molecule's Beta Orbital Energies between them."""
    n_header = merged.molecule.labels.index("Alpha MO coefficients")
    sections = merged.merged.labels[n_header:]
    between = "Beta Orbital Energies"
    assert sections in (["Alpha MO coefficients", "Beta MO coefficients"],
                        ["Alpha MO coefficients", between, "Beta MO coefficients"])
    if between in sections:
        np.testing.assert_array_equal(merged.merged[between], merged.molecule[between])


def test_fragments_orbitals_placed_as_the_mergelist_says(merged):
    expected, (na, nb), _ = expected_merge(merged.fragments, merged.molecule.nbf)
    for label, exp in zip(("Alpha MO coefficients", "Beta MO coefficients"), expected):
        got = merged.merged.mo_coefficients(label)
        assert got.shape == exp.shape, label
        np.testing.assert_allclose(got, exp, rtol=1e-7, atol=1e-12, err_msg=label)
    assert (na, nb) == (merged.molecule["Number of alpha electrons"],
                        merged.molecule["Number of beta electrons"])


@dataclass
class Runs:
    """Psi4 on a merged example: the integrals and the SCF runs' figures."""
    ints: object          # Integrals
    basis: object         # Psi4 basis set
    na: int
    nb: int
    blocks: list          # each fragment's rows
    figures: dict         # {"merged guess" / "default guess": (E, <S^2>, iterations, spins)}
    e_rhf: float
    s2_expected: float
    contamination: float
    spin_expected: list   # spin on each fragment as the letters put it


@pytest.fixture(scope="module")
def runs(psi4, merged):
    molecule = merged.molecule
    _, (na, nb), blocks = expected_merge(merged.fragments, molecule.nbf)
    mol = fp.set_up(psi4, molecule)
    basis = build_wavefunction(psi4, mol).basisset()
    fp.check_basis_matches(molecule, basis)
    ints = Integrals(psi4, mol, basis)

    # the merged occupied orbitals, orthonormalised (the same determinant),
    # are Psi4's starting guess
    ca, cb = fp.orbitals_from_fchk(merged.merged, basis)
    ca_occ = fp.orthonormal_occupied(ca[:, :na], ints.s)
    cb_occ = fp.orthonormal_occupied(cb[:, :nb], ints.s)
    e_guess = ints.energy(ca_occ, cb_occ)
    s2_guess = ints.s_squared(ca_occ, cb_occ)

    result = fp.uhf_from_fchk(psi4, merged.merged)
    scf = {"merged guess": (result.energy, result.wavefunction)}
    mol = fp.set_up(psi4, molecule)
    scf["default guess"] = psi4.energy("scf", molecule=mol, return_wfn=True,
                                       write_orbitals=False)
    mol = fp.set_up(psi4, molecule)
    psi4.set_options({"reference": "rhf"})
    e_rhf = psi4.energy("scf", molecule=mol, write_orbitals=False)
    figures = {}
    for name, (e, wfn) in scf.items():
        a, b = occupied(wfn)
        figures[name] = (e, ints.s_squared(a, b), wfn.iteration_,
                         ints.spin_populations(a, b, blocks))

    contamination = fragments_spin_contamination(ints, basis, merged.fragments, blocks)
    spin_expected = []
    for letter, frag in merged.fragments:
        d = frag["Number of alpha electrons"] - frag["Number of beta electrons"]
        spin_expected.append(d if letter in "aA" else -d)
    case = merged.case
    e_fragments = sum(frag["Total Energy"] for _, frag in merged.fragments)

    def spins(values):
        return " ".join(f"{p:+.3f}" for p in values)

    row = "  {:24s} {:>16s} {:>8s} {:>10s}   {}"
    print(f"\n  {case.example}: {len(merged.fragments)} fragments, {molecule.nbf} basis "
          f"functions ({molecule.basis_name}), {na} alpha + {nb} beta electrons")
    print(row.format("", "energy", "<S^2>", "iterations", "spin on fragments").rstrip())
    print(row.format("fragments (expected)", f"{e_fragments:.8f}",
                     f"{case.s2 + contamination:.4f}", "", spins(spin_expected)))
    print(row.format("merged guess itself", f"{e_guess:.8f}", f"{s2_guess:.4f}", "", "").rstrip())
    for name, (e, s2, it, pops) in figures.items():
        print(row.format(f"UHF from {name}", f"{e:.8f}", f"{s2:.4f}", str(it), spins(pops)))
    print(row.format("RHF", f"{e_rhf:.8f}", "", "", "").rstrip())
    print(f"  (expected <S^2>: {case.s2} + the fragments' own spin contamination "
          f"{contamination:.4f})")
    return Runs(ints, basis, na, nb, blocks, figures, e_rhf, case.s2 + contamination,
                contamination, spin_expected)


def test_molecules_own_orbitals_read_back(merged, runs):
    """The molecule's own orbitals, read from its file into Psi4's order, are
    orthonormal and give the energy the file records."""
    molecule = merged.molecule
    c = [fp.to_psi4_order(runs.basis, molecule.mo_coefficients(label))
         for label in ("Alpha MO coefficients", "Beta MO coefficients")]
    for ci in c:
        np.testing.assert_allclose(ci.T @ runs.ints.s @ ci, np.eye(ci.shape[1]), atol=1e-6)
    e_back = runs.ints.energy(c[0][:, :runs.na], c[1][:, :runs.nb])
    assert e_back == pytest.approx(molecule["Total Energy"], abs=1e-6)


def test_s_squared_of_the_broken_symmetry_state(runs):
    """<S^2>: the case's, plus the fragments' own spin contamination."""
    _, s2, _, _ = runs.figures["merged guess"]
    assert s2 == pytest.approx(runs.s2_expected, abs=S2_TOL)


def test_energy_near_the_fragments_and_below_the_others(merged, runs):
    e, _, _, _ = runs.figures["merged guess"]
    e_fragments = sum(frag["Total Energy"] for _, frag in merged.fragments)
    assert e == pytest.approx(e_fragments, abs=merged.case.e_tol)
    assert e < runs.e_rhf - 1e-3
    assert e <= runs.figures["default guess"][0] + 1e-6


def test_spin_on_each_fragment_as_the_letters_put_it(runs):
    _, _, _, pops = runs.figures["merged guess"]
    assert pops == pytest.approx(runs.spin_expected, abs=0.1)
