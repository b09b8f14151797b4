"""Psi4 from an fchk file: molecule, orbitals in Psi4's order, UHF.

orbitals_from_fchk() reads a file's alpha and beta MO coefficients into a
Psi4 basis set's order and normalisation; uhf_from_fchk() builds the
molecule the file describes and runs its UHF in Psi4, starting from the
file's occupied orbitals (for merged.fchk: the merged guess).

Needs Psi4 and numpy.  import_psi4() finds Psi4 also where Debian puts it
(/usr/lib/<multiarch>/psi4), which is not on Python's default path.
"""

import contextlib
import glob
import io
import os
import sys
from dataclasses import dataclass

import numpy as np

from .basis_order import (atom_mismatch, check_basis_matches, file_shells,
                          psi4_shells, to_psi4_order)
from .fchk import Fchk, FchkError

# Tight enough that the energy is converged to its 8th decimal.
SCF_OPTIONS = {
    "scf_type": "pk",
    "e_convergence": 1e-8,
    "d_convergence": 1e-7,
    "maxiter": 100,
}


def _forget_psi4():
    """Drops what a failed import of psi4 left (an entry of None is a block
    someone put there: it stays)."""
    for name in [m for m, module in sys.modules.items()
                 if (m == "psi4" or m.startswith("psi4.")) and module is not None]:
        del sys.modules[name]


def _try_psi4():
    """(psi4, "") or (None, why not).  A folder named psi4 on the path
    imports as an empty namespace package: that is not Psi4."""
    try:
        import psi4
    except Exception as e:  # ImportError, or a module built for another Python
        _forget_psi4()
        return None, f"{type(e).__name__}: {e}"
    if getattr(psi4, "core", None) is None:
        where = getattr(psi4, "__file__", None) or list(getattr(psi4, "__path__", []))
        _forget_psi4()
        return None, f"the psi4 found ({where}) is not Psi4"
    return psi4, ""


def pk_thread_limit(nbf):
    """The most threads with which Psi4 1.3.2's PK integrals come out right
    for `nbf` basis functions: one per unique quartet of functions.  With
    more it computes wrong energies (H2 in STO-3G, 2 functions and 6
    quartets: -19.14 Eh at 7 threads; 6-31G, 55 quartets: wrong at 56;
    water in STO-3G, 406: wrong at 407).  Needs nothing."""
    pairs = nbf * (nbf + 1) // 2
    return pairs * (pairs + 1) // 2


def limit_threads(psi4, basisset):
    """Fewer threads for a basis set too small for them (pk_thread_limit);
    threads beyond that limit would have no quartet to compute."""
    limit = pk_thread_limit(basisset.nbf())
    if psi4.core.get_num_threads() > limit:
        psi4.set_num_threads(limit, quiet=True)


def import_psi4():
    """Returns (psi4 module or None, why not)."""
    psi4, why = _try_psi4()
    if psi4 is not None:
        return psi4, ""
    for init in sorted(glob.glob("/usr/lib/*/psi4/__init__.py")):
        sys.path.insert(0, os.path.dirname(os.path.dirname(init)))
        psi4, why_here = _try_psi4()
        if psi4 is not None:
            return psi4, ""
        why = f"{init}: {why_here}"
        sys.path.pop(0)
    return None, why


def as_fchk(path_or_fchk):
    """An Fchk as it is, or the Fchk of a file name."""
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
    fchk = as_fchk(path)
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


MAX_ATOMIC_NUMBER = 118


def file_atoms(fchk):
    """[(atomic number, ghost)] of the file's atoms.  An atom whose nuclear
    charge is 0 is a ghost atom: its basis functions without nucleus or
    electrons.  Gaussian writes a ghost with its element's atomic number
    (and nuclear charge 0), Psi4 with atomic number 0: then its element is
    known only from its basis functions (ghost_element), and 0 stands here.
    Needs numpy only."""
    z = [int(v) for v in np.atleast_1d(fchk["Atomic numbers"])]
    if "Nuclear charges" in fchk:
        charges = [float(q) for q in np.atleast_1d(fchk["Nuclear charges"])]
        if len(charges) != len(z):
            raise FchkError(f"{fchk.path}: {len(z)} atomic numbers, "
                            f"{len(charges)} nuclear charges")
    else:
        charges = [float(zk) for zk in z]
    atoms = []
    for k, (zk, charge) in enumerate(zip(z, charges)):
        ghost = charge == 0
        if not 0 <= zk <= MAX_ATOMIC_NUMBER or (zk == 0 and not ghost):
            raise FchkError(f"{fchk.path}: atom {k + 1} has atomic number "
                            f"{zk} and nuclear charge {charge:g}")
        atoms.append((zk, ghost))
    return atoms


def geometry_text(fchk, atoms, symbol):
    """Psi4's molecule text for the file: charge and multiplicity, then one
    line per atom of `atoms` ([(atomic number, ghost)], every number an
    element's), a ghost as Gh(symbol), coordinates in bohr as the file's;
    kept where it stands (no_com, no_reorient) and in C1, so that the
    orbitals come in one block.  `symbol` turns an atomic number into its
    element symbol.  Needs numpy only."""
    xyz = np.asarray(fchk["Current cartesian coordinates"]).reshape(-1, 3)
    if len(xyz) != len(atoms):
        raise FchkError(f"{fchk.path}: {len(atoms)} atomic numbers, "
                        f"{len(xyz)} sets of coordinates")
    lines = [f"{fchk['Charge']} {fchk['Multiplicity']}"]
    for (z, ghost), (x, y, zc) in zip(atoms, xyz):
        name = f"Gh({symbol(z)})" if ghost else symbol(z)
        lines.append(f"{name} {x:.10f} {y:.10f} {zc:.10f}")
    lines += ["units bohr", "symmetry c1", "no_com", "no_reorient"]
    return "\n".join(lines)


def element_of_shells(shells, candidates):
    """The first atomic number z of `candidates` ([(z, Psi4 basis set of
    one atom of element z)], any iterable) whose basis set has `shells` (one
    atom's, from basis_order.file_shells), or None.  A ghost atom is only
    its basis functions, so any element whose functions they are gives the
    same calculation.  Needs numpy only."""
    for z, basis in candidates:
        if atom_mismatch(shells, psi4_shells(basis), basis.name()) is None:
            return z
    return None


def _one_atom_basis(psi4, z, basis, puream):
    """Psi4's basis set `basis` for one atom of element z, or None when it
    has none for that element."""
    try:
        one_atom = psi4.core.Molecule.from_arrays(
            elez=[z], geom=[0.0, 0.0, 0.0], fix_com=True,
            fix_orientation=True, fix_symmetry="c1")
        # Psi4 prints a basis set it cannot find before raising
        with contextlib.redirect_stdout(io.StringIO()):
            return psi4.core.BasisSet.build(one_atom, "ORBITAL", basis,
                                            puream=puream, quiet=True)
    except Exception:  # no such element in Psi4, or not in that basis set
        return None


def ghost_element(psi4, fchk, atom, basis, built=None):
    """The element of a ghost atom the file gives as atomic number 0 (as
    Psi4 writes its ghosts): the first whose basis functions in the Psi4
    basis set `basis` are the file's on that atom (0-based `atom`).
    `built` ({atomic number: one atom's basis set or None}) keeps the basis
    sets built for one file's ghosts."""
    shells = [s for s in file_shells(fchk) if s[0] == atom]
    puream = int(file_is_pure(fchk))
    built = {} if built is None else built

    def candidates():
        for z in range(1, MAX_ATOMIC_NUMBER + 1):
            if z not in built:
                built[z] = _one_atom_basis(psi4, z, basis, puream)
            if built[z] is not None:
                yield z, built[z]

    z = element_of_shells(shells, candidates())
    if z is None:
        raise FchkError(f"{fchk.path}: atom {atom + 1} is a ghost atom "
                        f"(atomic number 0) whose basis functions are no "
                        f"element's in {basis}")
    return z


def molecule_from_fchk(psi4, fchk, basis=None):
    """The file's molecule in Psi4 (geometry_text): atomic numbers,
    ghost atoms (nuclear charge 0) as ghosts of their element, coordinates
    (bohr), charge and multiplicity.  `basis` (default: the file's) names
    the basis set in which a ghost of atomic number 0 is identified."""
    import qcelemental as qcel
    fchk = as_fchk(fchk)
    atoms = file_atoms(fchk)
    if any(z == 0 for z, _ in atoms):
        basis = basis or fchk.basis_name
        built = {}
        atoms = [(z or ghost_element(psi4, fchk, k, basis, built), ghost)
                 for k, (z, ghost) in enumerate(atoms)]
    return psi4.geometry(geometry_text(
        fchk, atoms, qcel.periodictable.to_E))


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
    fchk = as_fchk(fchk)
    basis = basis or fchk.basis_name
    if not basis:
        raise FchkError(f"{fchk.path}: no basis named on its second line; "
                        f"give one with --basis")
    psi4.core.clean()
    psi4.core.clean_options()
    mol = molecule_from_fchk(psi4, fchk, basis)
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


def check_electron_counts(fchk, n_alpha, n_beta):
    """Raises FchkError unless the file has the alpha and beta electrons of
    the molecule Psi4 built from it."""
    file_alpha = int(fchk["Number of alpha electrons"])
    file_beta = int(fchk["Number of beta electrons"])
    if (file_alpha, file_beta) != (n_alpha, n_beta):
        raise FchkError(f"{fchk.path}: {file_alpha} alpha and {file_beta} "
                        f"beta electrons in the file, {n_alpha} and "
                        f"{n_beta} in the molecule Psi4 builds from its "
                        f"atoms, charge and multiplicity")


def uhf_from_fchk(psi4, path, basis=None):
    """Runs UHF in Psi4 on the file's molecule, starting from the file's
    occupied orbitals (orthonormalised: the same determinant).  `basis` is
    a Psi4 basis-set name, by default the one on the file's second line.
    Raises BasisMismatch, FchkError, or Psi4's own errors (e.g.
    SCFConvergenceError)."""
    fchk = as_fchk(path)
    mol = set_up(psi4, fchk, basis)
    base = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
    basisset = base.basisset()
    limit_threads(psi4, basisset)
    ca, cb = orbitals_from_fchk(fchk, basisset)
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    check_electron_counts(fchk, n_alpha, n_beta)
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
