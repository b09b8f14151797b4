"""An unrestricted SCF (UHF or UKS) in Psi4 from the orbitals of an fchk
file, with the Mulliken spin populations of its guess and of its result.

scf_from_fchk() builds the file's molecule (psi4_uhf.set_up), puts the
file's occupied orbitals in as the guess (orthonormalised: the same
determinant), makes sure Psi4 really starts from them, and iterates.  It
raises GuessNotTaken when Psi4's starting density is not the guess's,
BasisMismatch or FchkError for a file that cannot be used, and Psi4's own
errors (SCFConvergenceError, ...).  fragment_spin() gives the spin
populations of a file's own orbitals, without any SCF.

Needs Psi4 and numpy.
"""

from dataclasses import dataclass

import numpy as np

from .fchk import FchkError
from .methods import UHF
from .psi4_uhf import as_fchk, check_electron_counts, limit_threads, \
    occupied_guess, orbitals_from_fchk, orthonormal_occupied, s_squared, set_up
from .spin_populations import element_label, spin_per_atom

# the largest difference between Psi4's starting density and the guess's
# that is still rounding
GUESS_TOLERANCE = 1e-8


class GuessNotTaken(RuntimeError):
    """Psi4 would start from other orbitals than the ones given."""


@dataclass
class ScfState:
    method_label: str     # "UHF", "UKS B3LYP"
    basis_name: str
    scf_type: str
    num_basis: int
    alpha_electrons: int
    beta_electrons: int
    multiplicity: int
    energy: float         # hartree
    s_squared: float      # <S^2> of the converged determinant
    iterations: int
    elements: list        # element symbol of each atom
    guess_spin: np.ndarray    # Mulliken spin population per atom, guess
    spin: np.ndarray          # the same, converged
    wavefunction: object


def _basis_and_overlap(psi4, mol):
    base = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
    basisset = base.basisset()
    s = psi4.core.MintsHelper(basisset).ao_overlap().to_array()
    atom_of_function = [basisset.function_to_center(i)
                        for i in range(basisset.nbf())]
    return base, basisset, s, atom_of_function


def _elements(mol):
    """Each atom's element as the tables show it; a ghost atom (nuclear
    charge 0) as Gh(element)."""
    return [element_label(mol.symbol(i), mol.Z(i) == 0) for i in range(mol.natom())]


def _occupied(fchk, ca, cb, n_alpha, n_beta):
    check_electron_counts(fchk, n_alpha, n_beta)
    for spin, n, c in (("alpha", n_alpha, ca), ("beta", n_beta, cb)):
        if n > c.shape[1]:
            raise FchkError(f"{fchk.path}: {c.shape[1]} {spin} MOs, fewer "
                            f"than the molecule's {n} {spin} electrons")


def fragment_spin(psi4, path, basis=None):
    """(elements, spin per atom) of a file's own occupied orbitals, in its
    molecule and basis; nothing is iterated."""
    fchk = as_fchk(path)
    mol = set_up(psi4, fchk, basis)
    base, basisset, s, atom_of_function = _basis_and_overlap(psi4, mol)
    ca, cb = orbitals_from_fchk(fchk, basisset)
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    _occupied(fchk, ca, cb, n_alpha, n_beta)
    ca_occ = orthonormal_occupied(ca[:, :n_alpha], s)
    cb_occ = orthonormal_occupied(cb[:, :n_beta], s)
    return _elements(mol), spin_per_atom(ca_occ, cb_occ, s, atom_of_function,
                                         mol.natom())


def scf_from_fchk(psi4, path, method=UHF, basis=None):
    """Runs the method (methods.Method) on the file's molecule from the
    file's occupied orbitals; returns an ScfState."""
    fchk = as_fchk(path)
    mol = set_up(psi4, fchk, basis)
    psi4.set_options({"reference": method.reference.lower()})
    base, basisset, s, atom_of_function = _basis_and_overlap(psi4, mol)
    limit_threads(psi4, basisset)
    ca, cb = orbitals_from_fchk(fchk, basisset)
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    _occupied(fchk, ca, cb, n_alpha, n_beta)

    guess_a, guess_b = occupied_guess(psi4, ca, cb, n_alpha, n_beta, s)
    return _converge(psi4, base, method, guess_a, guess_b, s,
                     atom_of_function, f"{fchk.path}'s orbitals")


def scf_from_orbitals(psi4, state, method, ca_occ, cb_occ):
    """Runs the method again on the state's molecule and basis (Psi4's
    options as they are) from other occupied orbitals (numpy arrays,
    basis functions x electrons of each spin); returns an ScfState whose
    guess_spin is those orbitals'."""
    old = state.wavefunction
    base = psi4.core.Wavefunction.build(old.molecule(), old.basisset())
    s, atom_of_function = _overlap(psi4, base.basisset())
    guess_a = psi4.core.Matrix.from_array(orthonormal_occupied(ca_occ, s))
    guess_b = psi4.core.Matrix.from_array(orthonormal_occupied(cb_occ, s))
    return _converge(psi4, base, method, guess_a, guess_b, s,
                     atom_of_function, "the rotated orbitals")


def _overlap(psi4, basisset):
    s = psi4.core.MintsHelper(basisset).ao_overlap().to_array()
    return s, [basisset.function_to_center(i) for i in range(basisset.nbf())]


def _converge(psi4, base, method, guess_a, guess_b, s, atom_of_function,
              source):
    """The method's SCF from the occupied orbitals guess_a, guess_b
    (psi4.core.Matrix, orthonormal), after checking Psi4 starts from them;
    `source` names them in a GuessNotTaken message."""
    mol = base.molecule()
    basisset = base.basisset()
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    wfn = psi4.proc.scf_wavefunction_factory(method.psi4_name, base,
                                             method.reference)
    wfn.guess_Ca(guess_a)
    wfn.guess_Cb(guess_b)
    # compute_energy() is initialize(), iterations(), finalize_energy();
    # between the first two, Psi4's starting densities must be the guess's,
    # and nothing may replace them in the first iteration: a SAD start
    # builds its own first Fock matrix, GUESS_MIX rotates the first
    # orbitals of a singlet
    if psi4.core.get_option("SCF", "GUESS_MIX"):
        raise GuessNotTaken(f"Psi4 would mix the HOMO and LUMO of "
                            f"{source} (GUESS_MIX is on)")
    wfn.initialize()
    if getattr(wfn, "sad_", False):
        raise GuessNotTaken(f"Psi4 would start {method.label} from its SAD "
                            f"guess, not from {source}")
    ca_occ, cb_occ = guess_a.to_array(), guess_b.to_array()
    for spin, density, c in (("alpha", wfn.Da(), ca_occ),
                             ("beta", wfn.Db(), cb_occ)):
        off = float(np.max(np.abs(density.to_array() - c @ c.T), initial=0.0))
        if not off <= GUESS_TOLERANCE:
            raise GuessNotTaken(f"Psi4 would start {method.label} from "
                                f"another guess than {source} "
                                f"(its {spin} density differs by {off:.1e})")
    wfn.iterations()
    energy = wfn.finalize_energy()

    final_a = wfn.Ca_subset("SO", "OCC").to_array()
    final_b = wfn.Cb_subset("SO", "OCC").to_array()
    natom = mol.natom()
    return ScfState(
        method_label=method.label,
        basis_name=basisset.name(),
        scf_type=psi4.core.get_global_option("SCF_TYPE"),
        num_basis=basisset.nbf(),
        alpha_electrons=n_alpha,
        beta_electrons=n_beta,
        multiplicity=mol.multiplicity(),
        energy=float(energy),
        s_squared=float(s_squared(final_a, final_b, s)),
        iterations=wfn.iteration_,
        elements=_elements(mol),
        guess_spin=spin_per_atom(ca_occ, cb_occ, s, atom_of_function, natom),
        spin=spin_per_atom(final_a, final_b, s, atom_of_function, natom),
        wavefunction=wfn)
