"""The orbital Hessian of UHF and UKS states (fragmerge_psi4.stability)
against independent computations, with Psi4.

- UHF: the lowest eigenvalues are those of Psi4's own UHF stability
  analysis (STABILITY_ANALYSIS CHECK) on the same wavefunction, and all
  of them those of the matrix Psi4's own Hessian-vector product
  (HF.cphf_Hx) builds column by column.
- UHF and UKS (LDA, GGA, hybrid, range-separated, VV10): the
  Hessian-vector product is the finite difference of the orbital gradient
  along random rotations, and the lowest eigenvalue the finite-difference
  second derivative of the energy along its eigenvector; gradient and
  energy from a Fock build written here from Psi4's SCF pieces (J and K
  of the density, the XC potential), checked against Psi4's SCF energy.
- H2 at 3 Angstrom in 6-31G from its restricted start (examples/
  h2_stretched/h2.fchk) is a saddle point in UHF and in B3LYP; following
  reaches the broken-symmetry state; the state from fragmerge's merged
  guess has no negative eigenvalue.  OH from the core guess: an open-shell
  saddle point followed to Psi4's ground state.
- The command's --stability: the printed eigenvalues against Psi4's own
  analysis (UHF) and the energy's curvature (B3LYP), the saddle point's
  line and exit status 4, following, the meta-GGA refusal, and coupling's
  table and --json.

Fixtures psi4, fragmerge, launcher, source_dir: conftest.py.
"""

import contextlib
import io
import json
import os
import shutil
import subprocess
import types

import numpy as np
import pytest

from fragmerge_psi4 import stability as stability_module
from fragmerge_psi4.methods import UHF, resolve_method
from fragmerge_psi4.scf_state import scf_from_fchk, scf_from_orbitals

H2 = "0 1\nH 0 0 0\nH 0 0 3.0"
OH = "0 2\nO 0 0 0\nH 0 0 0.97"
H3 = "0 2\nH 0 0 0\nH 0 0 1.5\nH 0 0 3.0"
FIXED = "\nsymmetry c1\nno_com\nno_reorient\nunits angstrom"
TIGHT = {"basis": "6-31G", "scf_type": "pk", "e_convergence": 1e-10,
         "d_convergence": 1e-8}


@pytest.fixture(scope="module")
def stability():
    return stability_module


@pytest.fixture(scope="module")
def h2_example(source_dir):
    return os.path.join(source_dir, "examples", "h2_stretched")


def converged(psi4, geometry, method="scf", **options):
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(geometry + FIXED)
    psi4.set_options(dict(TIGHT, reference="uhf" if method == "scf" else "uks",
                          **options))
    energy, wfn = psi4.energy(method, return_wfn=True)
    return energy, wfn


def psi4_hessian_matrix(psi4, hessian, wfn):
    """The matrix of Psi4's own UHF Hessian-vector product, cphf_Hx, which
    returns -(A + B) x (needs SAVE_JK)."""
    columns = []
    for k in range(hessian.dimension):
        unit = np.zeros(hessian.dimension)
        unit[k] = 1.0
        blocks = [psi4.core.Matrix.from_array(np.ascontiguousarray(b))
                  for b in hessian.split(unit)]
        out = wfn.cphf_Hx(blocks)
        columns.append(-hessian.join(out[0].to_array(), out[1].to_array()))
    return np.array(columns).T


# (case, molecule, options, roots Psi4's own analysis converges); with
# more roots, or its default subspace, Psi4's solver stops unconverged or
# leaves roots out (H3: 2 roots give 0.2222 and 0.3729, without 0.2565)
UHF_CASES = [
    ("H2 3 A, restricted start", H2, {"guess": "core"}, 2),
    ("OH radical", OH, {"guess": "core", "solver_max_subspace": 30}, 3),
    ("H3 linear", H3, {"guess": "core"}, 1),
]


@pytest.mark.parametrize("case, molecule, options, roots", UHF_CASES,
                         ids=[c[0] for c in UHF_CASES])
def test_uhf_eigenvalues_are_psi4s(psi4, stability, case, molecule, options,
                                   roots):
    _, wfn = converged(psi4, molecule, stability_analysis="check",
                       solver_n_root=roots, save_jk=True, **options)
    own = np.sort(np.ravel(psi4.core.get_array_variable(
        "SCF STABILITY EIGENVALUES").to_array()))
    hessian = stability.OrbitalHessian(psi4, wfn)
    found = stability.lowest_eigenvalues(hessian, roots=4)
    print(f"{case}: Psi4 {own}, here {found.eigenvalues}")
    np.testing.assert_allclose(found.eigenvalues[:roots], own, atol=1e-7)
    full = np.linalg.eigvalsh(psi4_hessian_matrix(psi4, hessian, wfn))
    np.testing.assert_allclose(found.eigenvalues, full[:4], atol=1e-7)


def fock_builder(psi4, wfn):
    """(energy, orbital gradient 2 F_ov) at given orbitals (all MOs, alpha
    and beta), from Psi4's SCF pieces: the core Hamiltonian, J and K (and
    long-range K) of the occupied orbitals' densities, the XC potential
    and energy (with VV10) of the densities."""
    functional = wfn.functional()
    basis = wfn.basisset()
    mints = psi4.core.MintsHelper(basis)
    core_h = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
    nuclear = wfn.molecule().nuclear_repulsion_energy()
    alpha, lrc = functional.x_alpha(), functional.is_x_lrc()
    jk = psi4.core.JK.build(basis, aux=wfn.get_basisset("DF_BASIS_SCF"),
                            do_wK=lrc)
    jk.set_do_K(alpha != 0.0)
    jk.set_do_wK(lrc)
    if lrc:
        jk.set_omega(functional.x_omega())
    jk.initialize()
    potential = wfn.V_potential() if functional.needs_xc() else None
    counts = (wfn.nalpha(), wfn.nbeta())

    def at(ca, cb):
        occupied = [ca[:, :counts[0]], cb[:, :counts[1]]]
        density = [c @ c.T for c in occupied]
        jk.C_clear()
        for c in occupied:
            jk.C_add(psi4.core.Matrix.from_array(c))
        jk.compute()
        coulomb = sum(m.to_array() for m in jk.J())
        fock = [core_h + coulomb, core_h + coulomb]
        energy = nuclear + sum(np.vdot(core_h + 0.5 * coulomb, d)
                               for d in density)
        for scale, matrices in ((alpha, jk.K() if alpha else []),
                                (functional.x_beta(), jk.wK() if lrc else [])):
            for s, m in enumerate(matrices):
                fock[s] -= scale * m.to_array()
                energy -= 0.5 * scale * np.vdot(m.to_array(), density[s])
        if potential is not None:
            potential.set_D([psi4.core.Matrix.from_array(d) for d in density])
            nbf = core_h.shape[0]
            v = [psi4.core.Matrix(nbf, nbf), psi4.core.Matrix(nbf, nbf)]
            potential.compute_V(v)
            for s in (0, 1):
                fock[s] += v[s].to_array()
            values = potential.quadrature_values()
            energy += values["FUNCTIONAL"] + values.get("VV10", 0.0)
        gradient = [2.0 * c[:, :n].T @ f @ c[:, n:]
                    for c, f, n in zip((ca, cb), fock, counts)]
        return energy, np.concatenate([g.ravel() for g in gradient])

    return at


def rotated(stability, wfn, blocks, angle):
    return (stability.rotated_orbitals(wfn.Ca().to_array(), wfn.nalpha(),
                                       angle * blocks[0]),
            stability.rotated_orbitals(wfn.Cb().to_array(), wfn.nbeta(),
                                       angle * blocks[1]))


FUNCTIONALS = ["scf", "svwn", "pbe", "b3lyp", "wb97x", "cam-b3lyp", "wb97x-v"]


@pytest.mark.parametrize("method", FUNCTIONALS)
def test_hessian_is_the_derivative_of_gradient_and_energy(psi4, stability,
                                                          method):
    energy, wfn = converged(psi4, H3, method)
    hessian = stability.OrbitalHessian(psi4, wfn)
    at = fock_builder(psi4, wfn)
    c = (wfn.Ca().to_array(), wfn.Cb().to_array())
    e0, g0 = at(*c)
    assert abs(e0 - energy) < 1e-8, "the Fock build is not Psi4's SCF"
    assert np.linalg.norm(g0) < 1e-6

    rng = np.random.default_rng(28)
    step = 1e-4
    for _ in range(2):
        x = rng.standard_normal(hessian.dimension)
        x /= np.linalg.norm(x)
        blocks = hessian.split(x)
        plus = at(*rotated(stability, wfn, blocks, step))[1]
        minus = at(*rotated(stability, wfn, blocks, -step))[1]
        # the gradient is 2 (A + B) x to first order
        difference = (plus - minus) / (2.0 * step) / 2.0
        product = hessian.product(x)
        error = np.linalg.norm(difference - product) / np.linalg.norm(product)
        print(f"{method}: relative error of H x {error:.1e}")
        assert error < 1e-5

    found = stability.lowest_eigenvalues(hessian)
    step = 5e-4
    e_plus = at(*rotated(stability, wfn, found.vectors[0], step))[0]
    e_minus = at(*rotated(stability, wfn, found.vectors[0], -step))[0]
    # E(t v) = E + h t^2
    curvature = (e_plus + e_minus - 2.0 * e0) / (2.0 * step ** 2)
    print(f"{method}: lowest eigenvalue {found.lowest:.8f}, from the "
          f"energy {curvature:.8f}")
    assert abs(curvature - found.lowest) < 1e-5 * abs(found.lowest)


def test_meta_gga_is_refused_in_one_line(psi4, stability):
    _, wfn = converged(psi4, H3, "tpss")
    with pytest.raises(stability.StabilityRefused) as refused:
        stability.OrbitalHessian(psi4, wfn)
    assert str(refused.value) == (
        "no stability analysis for TPSS: Psi4 gives no exchange-correlation "
        "kernel for a meta-GGA functional")


def from_file(psi4, path, method_name):
    method = resolve_method(method_name)
    return method, scf_from_fchk(psi4, path, method)


# (method, energy of the broken-symmetry state, as in the example's README)
H2_STATES = [("hf", -0.99670402), ("b3lyp", -1.00177035)]


@pytest.mark.parametrize("method_name, bs_energy", H2_STATES)
def test_h2_saddle_point_followed_to_broken_symmetry(psi4, stability,
                                                     h2_example, method_name,
                                                     bs_energy):
    method, state = from_file(psi4, os.path.join(h2_example, "h2.fchk"),
                              method_name)
    assert np.allclose(state.spin, 0.0, atol=1e-6)

    def converge(last, ca, cb):
        return scf_from_orbitals(psi4, last, method, ca, cb)

    run = stability.follow(psi4, state, converge)
    first, final = run.states[0], run.final
    print(f"{method.label}: restricted start {first.state.energy:.8f} Eh, "
          f"eigenvalues {first.stability.eigenvalues}; followed "
          f"{len(run.states) - 1} time(s) to {final.state.energy:.8f} Eh, "
          f"<S^2> {final.state.s_squared:.3f}, spins {final.state.spin}, "
          f"eigenvalues {final.stability.eigenvalues}")
    assert first.stability.lowest < -0.05
    assert not first.stability.is_minimum
    # the lowest root is the triplet one: alpha and beta rotate oppositely
    xa, xb = first.stability.vectors[0]
    np.testing.assert_allclose(xa, -xb, atol=1e-6)
    assert final.stability.is_minimum
    assert abs(final.state.energy - bs_energy) < 1e-7
    assert abs(abs(final.state.spin[0]) - abs(final.state.spin[1])) < 1e-4
    assert final.state.spin[0] * final.state.spin[1] < 0
    assert abs(final.state.spin[0]) > 0.9


def test_open_shell_saddle_point_followed_to_psi4s_ground_state(psi4,
                                                                stability):
    """OH from the core guess: a UHF saddle point with two degenerate
    negative roots; following reaches the state Psi4's SAD guess gives,
    whose lowest root is the zero of rotating the unpaired electron
    between the two pi orbitals."""
    energy, wfn = converged(psi4, OH, guess="core")
    start = types.SimpleNamespace(wavefunction=wfn, energy=energy)
    run = stability.follow(psi4, start, lambda last, ca, cb:
                           scf_from_orbitals(psi4, last, UHF, ca, cb))
    first, final = run.states[0], run.final
    print(f"OH: {energy:.8f} Eh, {first.stability.eigenvalues}; followed to "
          f"{final.state.energy:.8f} Eh, {final.stability.eigenvalues}")
    np.testing.assert_allclose(first.stability.eigenvalues[:2],
                               [-0.14662929] * 2, atol=1e-7)
    assert len(run.states) == 2 and final.stability.is_minimum
    assert abs(final.stability.lowest) < 1e-6
    ground, _ = converged(psi4, OH, guess="sad")
    assert abs(final.state.energy - ground) < 1e-7
    assert final.state.energy < energy - 0.1


def test_merged_guess_state_is_a_minimum(psi4, stability, fragmerge,
                                        h2_example, tmp_path):
    run_dir = tmp_path / "h2_stretched"
    shutil.copytree(h2_example, run_dir)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True,
                          text=True)
    assert proc.returncode == 0, proc.stderr
    for method_name, bs_energy in H2_STATES:
        _, state = from_file(psi4, str(run_dir / "merged.fchk"), method_name)
        found = stability.analyse(psi4, state.wavefunction)
        print(f"{state.method_label} from merged.fchk: {state.energy:.8f} "
              f"Eh, eigenvalues {found.eigenvalues}")
        assert abs(state.energy - bs_energy) < 1e-7
        assert found.is_minimum and found.lowest > 0.01


def run_command(launcher, args, cwd):
    return subprocess.run([launcher] + args, cwd=cwd, capture_output=True,
                          text=True, timeout=600)


def printed_eigenvalues(stdout):
    line = next(x for x in stdout.splitlines() if x.startswith("stability"))
    return [float(x) for x in line.split()[1:line.split().index("Eh")]]


def psi4s_own(psi4, state, roots):
    """Psi4's own UHF stability analysis of a converged UHF state."""
    psi4.set_options({"stability_analysis": "check", "solver_n_root": roots})
    with contextlib.redirect_stdout(io.StringIO()):
        state.wavefunction.stability_analysis()
    psi4.set_options({"stability_analysis": "none"})
    return np.sort(np.ravel(psi4.core.get_array_variable(
        "SCF STABILITY EIGENVALUES").to_array()))


@pytest.fixture(scope="module")
def h2_run_dir(fragmerge, h2_example, tmp_path_factory):
    run_dir = tmp_path_factory.mktemp("stability") / "h2_stretched"
    shutil.copytree(h2_example, run_dir)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True,
                          text=True)
    assert proc.returncode == 0, proc.stderr
    return run_dir


def test_command_reports_a_saddle_point_with_exit_4(psi4, launcher,
                                                    h2_run_dir):
    proc = run_command(launcher, ["h2.fchk", "--stability", "check"],
                       h2_run_dir)
    assert proc.returncode == 4
    assert "energy      -0.81559177 Eh\n" in proc.stdout
    _, state = from_file(psi4, str(h2_run_dir / "h2.fchk"), "hf")
    own = psi4s_own(psi4, state, 2)
    shown = printed_eigenvalues(proc.stdout)
    print(f"printed {shown}, Psi4's own {own}")
    np.testing.assert_allclose(shown[:2], own, atol=1e-6)
    assert proc.stdout.splitlines()[4] == (
        "stability   -0.381359 0.403369 0.783315 Eh (a saddle point; lowest "
        "eigenvalues of the orbital Hessian)")
    assert proc.stderr == (
        "fragmerge-psi4: the converged state is not a minimum: its orbital "
        "Hessian has the eigenvalue -0.381359 Eh; follow it with "
        "--stability follow\n")


# (method, lines after the iterations up to the spin table, spins)
FOLLOWED = [
    ("hf", "-0.99670402", [
        "stability   0.415127 0.419009 0.960404 Eh (a minimum; lowest "
        "eigenvalues of the orbital Hessian)",
        "saddle      -0.81559177 Eh, <S^2> 0.000, iterations 1, eigenvalues "
        "-0.381359 0.403369 0.783315 Eh; left by a rotation of 0.50 pi/2 "
        "along the lowest"]),
    ("b3lyp", "-1.00177035", [
        "stability   0.204412 0.214913 0.984630 Eh (a minimum; lowest "
        "eigenvalues of the orbital Hessian)",
        "saddle      -0.92809868 Eh, <S^2> 0.000, iterations 4, eigenvalues "
        "-0.179647 0.556301 0.742316 Eh; left by a rotation of 0.50 pi/2 "
        "along the lowest"]),
]


@pytest.mark.parametrize("method_name, energy, lines", FOLLOWED,
                         ids=[c[0] for c in FOLLOWED])
def test_command_follows_the_saddle_point(psi4, launcher, h2_run_dir,
                                          method_name, energy, lines):
    proc = run_command(launcher, ["h2.fchk", "--method", method_name,
                                  "--stability", "follow"], h2_run_dir)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout.splitlines()
    assert out[1] == f"energy      {energy} Eh"
    assert out[4:6] == lines
    assert out[6:8] == ["Mulliken spin populations (alpha - beta electrons):",
                        "  atom          guess     saddle  converged"]
    # the followed state is the merged guess's: its figures as that run's
    from_merged = run_command(launcher, ["merged.fchk", "--method",
                                         method_name, "--stability", "check"],
                              h2_run_dir)
    assert from_merged.returncode == 0
    assert from_merged.stdout.splitlines()[4] == lines[0]


def test_printed_uks_eigenvalue_is_the_energys_curvature(psi4, stability,
                                                         launcher, h2_run_dir):
    proc = run_command(launcher, ["merged.fchk", "--method", "b3lyp",
                                  "--stability", "check"], h2_run_dir)
    assert proc.returncode == 0
    lowest = printed_eigenvalues(proc.stdout)[0]
    _, state = from_file(psi4, str(h2_run_dir / "merged.fchk"), "b3lyp")
    wfn = state.wavefunction
    vector = stability.analyse(psi4, wfn).vectors[0]
    at = fock_builder(psi4, wfn)
    e0 = at(wfn.Ca().to_array(), wfn.Cb().to_array())[0]
    step = 5e-4
    curvature = (at(*rotated(stability, wfn, vector, step))[0]
                 + at(*rotated(stability, wfn, vector, -step))[0]
                 - 2.0 * e0) / (2.0 * step ** 2)
    print(f"printed {lowest}, from the energy {curvature:.8f}")
    assert abs(curvature - lowest) < 1e-6


def test_command_refuses_a_meta_gga_before_its_scf(launcher, h2_run_dir):
    for mode in ("check", "follow"):
        asked = run_command(launcher, ["merged.fchk", "--method", "tpssh",
                                       "--stability", mode], h2_run_dir)
        assert (asked.returncode, asked.stdout) == (1, "")
        assert asked.stderr == (
            "fragmerge-psi4: no stability analysis for TPSSH: Psi4 gives no "
            "exchange-correlation kernel for a meta-GGA functional\n")
    default = run_command(launcher, ["merged.fchk", "--method", "tpssh"],
                          h2_run_dir)
    assert default.returncode == 0
    assert "stability" not in default.stdout


def test_coupling_reports_both_states_eigenvalues(psi4, launcher, fragmerge,
                                                  h2_example, tmp_path):
    run_dir = tmp_path / "h2_stretched"
    shutil.copytree(h2_example, run_dir)
    proc = run_command(launcher, ["coupling", "--stability", "check",
                                  "--json"], run_dir)
    assert (proc.returncode, proc.stderr) == (0, "")
    doc = json.loads(proc.stdout)
    assert doc["units"]["stability"].startswith("hartree (Eh): the lowest "
                                                "eigenvalues")
    states = {s["label"]: s for s in doc["states"]}
    bs = states["BS"]["stability"]
    hs = states["HS"]["stability"]
    assert bs["mode"] == hs["mode"] == "check"
    assert bs["minimum"] and hs["minimum"]
    assert doc["coupling"] is not None
    # Psi4's own analysis of the same two states (the BS state's from
    # fragmerge's merged guess in the directory)
    assert subprocess.run([fragmerge], cwd=run_dir).returncode == 0
    _, state = from_file(psi4, str(run_dir / "merged.fchk"), "hf")
    assert abs(state.energy - states["BS"]["energy"]) < 1e-7
    np.testing.assert_allclose(bs["eigenvalues"], psi4s_own(psi4, state, 3),
                               atol=1e-6)
    # (with 3 roots Psi4's solver gives 1.262540 for the third, leaving
    # out 1.253241, which the full matrix of its own cphf_Hx has)
    _, triplet = converged(psi4, H2.replace("0 1", "0 3"),
                           stability_analysis="check", solver_n_root=2,
                           save_jk=True)
    own = np.sort(np.ravel(psi4.core.get_array_variable(
        "SCF STABILITY EIGENVALUES").to_array()))
    assert abs(triplet.energy() - states["HS"]["energy"]) < 1e-7
    np.testing.assert_allclose(hs["eigenvalues"][:2], own, atol=1e-6)
    full = np.linalg.eigvalsh(psi4_hessian_matrix(
        psi4, stability_module.OrbitalHessian(psi4, triplet), triplet))
    np.testing.assert_allclose(hs["eigenvalues"], full[:3], atol=1e-6)
    print(f"BS {bs['eigenvalues']}, HS {hs['eigenvalues']}, Psi4's own "
          f"for HS {own}")
    table = run_command(launcher, ["coupling", "--stability", "check"],
                        run_dir)
    assert table.returncode == 0
    lines = table.stdout.splitlines()
    at = lines.index("stability: lowest eigenvalues of the orbital Hessian "
                     "(Eh; negative: not a minimum)")
    assert lines[at + 1:at + 3] == [
        "  HS   0.949792 0.957591 1.253241  a minimum",
        "  BS   0.415127 0.419009 0.960404  a minimum"]
    assert lines[at + 3].startswith("J (H = -2J S_A.S_B")
