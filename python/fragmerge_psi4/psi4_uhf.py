"""Psi4 from an fchk file: molecule, orbitals in Psi4's order, UHF.

orbitals_from_fchk() reads a file's alpha and beta MO coefficients into a
Psi4 basis set's order and normalisation; uhf_from_fchk() builds the
molecule the file describes and runs its UHF in Psi4, starting from the
file's occupied orbitals (for merged.fchk: the merged guess).

Needs Psi4 and numpy.  import_psi4() finds Psi4 also where Debian puts it
(/usr/lib/<multiarch>/psi4), which is not on Python's default path.
"""

import glob
import os
import sys
from dataclasses import dataclass

import numpy as np

from .basis_order import check_basis_matches, to_psi4_order
from .fchk import Fchk, FchkError

# Tight enough that the energy is converged to its 8th decimal.
SCF_OPTIONS = {
    "scf_type": "pk",
    "e_convergence": 1e-8,
    "d_convergence": 1e-7,
    "maxiter": 100,
}


def import_psi4():
    """Returns (psi4 module or None, why not)."""
    try:
        import psi4  # noqa: F401
        return psi4, ""
    except Exception as e:  # ImportError, or a module built for another Python
        why = f"{type(e).__name__}: {e}"
    for init in sorted(glob.glob("/usr/lib/*/psi4/__init__.py")):
        sys.path.insert(0, os.path.dirname(os.path.dirname(init)))
        try:
            import psi4  # noqa: F401
            return psi4, ""
        except Exception as e:
            why = f"{init}: {type(e).__name__}: {e}"
            sys.path.pop(0)
            for name in [m for m in sys.modules
                         if m == "psi4" or m.startswith("psi4.")]:
                del sys.modules[name]
    return None, why


def _as_fchk(path_or_fchk):
    return path_or_fchk if isinstance(path_or_fchk, Fchk) else Fchk(path_or_fchk)


def orbitals_from_fchk(path, basisset):
    """(Ca, Cb): the file's alpha and beta MO coefficients as numpy arrays
    of shape (basis functions, MOs), one column per MO in the file's order,
    rows in the order and normalisation of the Psi4 basis set `basisset`.
    A file without a beta section (a restricted run) gives Cb = Ca.

    `path` is a file name or an Fchk.  Raises BasisMismatch when the file's
    basis is not `basisset`, FchkError when the file cannot be read.
    For a guess, turn the occupied columns into psi4.core.Matrix, e.g. with
    occupied_guess()."""
    fchk = _as_fchk(path)
    check_basis_matches(fchk, basisset)
    ca = to_psi4_order(basisset, fchk.mo_coefficients("Alpha MO coefficients"))
    if "Beta MO coefficients" in fchk:
        cb = to_psi4_order(basisset, fchk.mo_coefficients("Beta MO coefficients"))
    else:
        cb = ca.copy()
    return ca, cb


def orthonormal_occupied(c_occ, s):
    """Symmetric (Loewdin) orthonormalisation of occupied orbitals: the
    occupied space, and so the determinant, stays the same."""
    if c_occ.shape[1] == 0:
        return c_occ
    m = c_occ.T @ s @ c_occ
    w, v = np.linalg.eigh(m)
    return c_occ @ (v @ np.diag(w ** -0.5) @ v.T)


def s_squared(ca_occ, cb_occ, s):
    """<S^2> of the UHF determinant of the given occupied orbitals."""
    ca = orthonormal_occupied(ca_occ, s)
    cb = orthonormal_occupied(cb_occ, s)
    na, nb = ca.shape[1], cb.shape[1]
    sz = 0.5 * (na - nb)
    overlap = ca.T @ s @ cb
    return sz * (sz + 1) + nb - np.sum(overlap ** 2)


def occupied_guess(psi4, ca, cb, n_alpha, n_beta, s):
    """The first n_alpha / n_beta columns of ca / cb, orthonormalised in the
    overlap s (the determinant stays the same), as psi4.core.Matrix for
    Wavefunction.guess_Ca / guess_Cb."""
    return (psi4.core.Matrix.from_array(orthonormal_occupied(ca[:, :n_alpha], s)),
            psi4.core.Matrix.from_array(orthonormal_occupied(cb[:, :n_beta], s)))


def molecule_from_fchk(psi4, fchk):
    """The file's molecule in Psi4: atomic numbers, coordinates (bohr),
    charge and multiplicity; kept where it stands (no_com, no_reorient)
    and in C1, so that the orbitals come in one block."""
    import qcelemental as qcel
    fchk = _as_fchk(fchk)
    z = np.atleast_1d(fchk["Atomic numbers"])
    xyz = np.asarray(fchk["Current cartesian coordinates"]).reshape(-1, 3)
    if len(xyz) != len(z):
        raise FchkError(f"{fchk.path}: {len(z)} atomic numbers, "
                        f"{len(xyz)} sets of coordinates")
    lines = [f"{fchk['Charge']} {fchk['Multiplicity']}"]
    for zi, (x, y, zc) in zip(z, xyz):
        lines.append(f"{qcel.periodictable.to_E(int(zi))} "
                     f"{x:.10f} {y:.10f} {zc:.10f}")
    lines += ["units bohr", "symmetry c1", "no_com", "no_reorient"]
    return psi4.geometry("\n".join(lines))


def file_is_pure(fchk):
    """Whether the file's d shells (and higher) are pure: its
    "Pure/Cartesian d shells" record, or else its shell types."""
    if "Pure/Cartesian d shells" in fchk:
        return fchk["Pure/Cartesian d shells"] == 0
    types = np.atleast_1d(fchk["Shell types"]) if "Shell types" in fchk else []
    higher = [int(t) for t in types if abs(int(t)) >= 2]
    return not higher or higher[0] < 0


def set_up(psi4, fchk, basis=None):
    """Clears Psi4's state, builds the file's molecule and sets the options
    for its UHF: the basis (the file's own unless given), pure or Cartesian
    as the file's d shells.  Returns the molecule."""
    fchk = _as_fchk(fchk)
    basis = basis or fchk.basis_name
    if not basis:
        raise FchkError(f"{fchk.path}: no basis named on its second line; "
                        f"give one with --basis")
    psi4.core.clean()
    psi4.core.clean_options()
    mol = molecule_from_fchk(psi4, fchk)
    psi4.set_options(dict(SCF_OPTIONS, basis=basis, reference="uhf",
                          puream=file_is_pure(fchk)))
    return mol


@dataclass
class UhfResult:
    energy: float         # Hartree
    s_squared: float      # <S^2> of the converged determinant
    iterations: int
    basis_name: str
    num_basis: int
    alpha_electrons: int
    beta_electrons: int
    wavefunction: object  # the converged psi4 UHF wavefunction


def uhf_from_fchk(psi4, path, basis=None):
    """Runs UHF in Psi4 on the file's molecule, starting from the file's
    occupied orbitals (orthonormalised: the same determinant).  `basis` is
    a Psi4 basis-set name, by default the one on the file's second line.
    Raises BasisMismatch, FchkError, or Psi4's own errors (e.g.
    SCFConvergenceError)."""
    fchk = _as_fchk(path)
    mol = set_up(psi4, fchk, basis)
    base = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
    basisset = base.basisset()
    ca, cb = orbitals_from_fchk(fchk, basisset)
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    for spin, n, c in (("alpha", n_alpha, ca), ("beta", n_beta, cb)):
        if n > c.shape[1]:
            raise FchkError(f"{fchk.path}: {c.shape[1]} {spin} MOs, fewer "
                            f"than the molecule's {n} {spin} electrons")
    s = psi4.core.MintsHelper(basisset).ao_overlap().to_array()
    wfn = psi4.proc.scf_wavefunction_factory("scf", base, "UHF")
    guess_a, guess_b = occupied_guess(psi4, ca, cb, n_alpha, n_beta, s)
    wfn.guess_Ca(guess_a)
    wfn.guess_Cb(guess_b)
    energy = wfn.compute_energy()
    s2 = s_squared(wfn.Ca_subset("SO", "OCC").to_array(),
                   wfn.Cb_subset("SO", "OCC").to_array(), s)
    return UhfResult(energy, float(s2), wfn.iteration_, basisset.name(),
                     basisset.nbf(), n_alpha, n_beta, wfn)
