"""The Psi4 side of the coupling's states: the Mulliken spin of a merged
guess per basis function, per atom and per fragment (the fragments' rows
as fragmerge's plan gives them), before any SCF, and the same for a
converged state.

A basis function belongs to the fragment whose rows hold it in the
molecule's file (Psi4's order mapped back to the file's); an atom to the
fragment of its first function.  Needs Psi4 and numpy.
"""

import contextlib
from dataclasses import dataclass

import numpy as np

from .basis_order import psi4_rows_from_fchk
from .psi4_uhf import check_electron_counts, orbitals_from_fchk, \
    orthonormal_occupied, set_up
from .spin_populations import element_label, spin_per_function, \
    sum_per_site


@dataclass
class Sites:
    fragment_of_function: list   # Psi4's order; -1: no fragment's row
    atom_of_function: list
    fragment_of_atom: list
    num_fragments: int
    num_atoms: int

    def per_fragment(self, per_function):
        return sum_per_site(per_function, self.fragment_of_function,
                            self.num_fragments)

    def per_atom(self, per_function):
        return np.bincount(np.asarray(self.atom_of_function, np.int64),
                           weights=per_function, minlength=self.num_atoms)


def sites(basisset, row_owner, num_fragments, num_atoms):
    """Sites of a Psi4 basis set; row_owner: each row of the molecule's
    file (its order), the 0-based fragment holding it or -1."""
    index, _ = psi4_rows_from_fchk(basisset)
    of_function = [row_owner[i] if i < len(row_owner) else -1 for i in index]
    atom_of_function = [basisset.function_to_center(i)
                        for i in range(basisset.nbf())]
    of_atom = [-1] * num_atoms
    seen = set()
    for fragment, atom in zip(of_function, atom_of_function):
        if atom not in seen:
            seen.add(atom)
            of_atom[atom] = fragment
    return Sites(of_function, atom_of_function, of_atom, num_fragments,
                 num_atoms)


@dataclass
class GuessSpins:
    elements: list
    per_function: np.ndarray
    basisset: object


def guess_spins(psi4, fchk, basis=None):
    """The Mulliken spin per basis function (Psi4's order) of a file's
    occupied orbitals in its own molecule, nothing iterated."""
    mol = set_up(psi4, fchk, basis)
    base = psi4.core.Wavefunction.build(mol,
                                        psi4.core.get_global_option("BASIS"))
    basisset = base.basisset()
    s = psi4.core.MintsHelper(basisset).ao_overlap().to_array()
    ca, cb = orbitals_from_fchk(fchk, basisset)
    n_alpha, n_beta = base.nalpha(), base.nbeta()
    check_electron_counts(fchk, n_alpha, n_beta)
    ca_occ = orthonormal_occupied(ca[:, :n_alpha], s)
    cb_occ = orthonormal_occupied(cb[:, :n_beta], s)
    elements = [element_label(mol.symbol(i), mol.Z(i) == 0)
                for i in range(mol.natom())]
    return GuessSpins(elements, spin_per_function(ca_occ, cb_occ, s),
                      basisset)


def converged_per_function(state):
    """The Mulliken spin per basis function of a converged ScfState."""
    wfn = state.wavefunction
    return spin_per_function(wfn.Ca_subset("SO", "OCC").to_array(),
                             wfn.Cb_subset("SO", "OCC").to_array(),
                             wfn.S().to_array())


def _integrals_key(psi4, wfn):
    """What a JK object's integrals depend on: the basis set on the
    molecule's geometry, and which exchange terms the method needs."""
    basis, mol, functional = wfn.basisset(), wfn.molecule(), wfn.functional()
    geometry = np.round(mol.geometry().to_array(), 10).tobytes()
    atoms = tuple((mol.Z(i), mol.label(i)) for i in range(mol.natom()))
    return (basis.name(), basis.nbf(), basis.has_puream(), geometry, atoms,
            functional.is_x_hybrid(), functional.is_x_lrc(),
            functional.x_omega(), psi4.core.get_global_option("SCF_TYPE"))


# Psi4's scratch unit of the PK supermatrix (psifiles.h, PSIF_SO_PK) where
# it does not fit in memory: kept through psi4.core.clean() between states
PK_UNIT = 34


@contextlib.contextmanager
def shared_integrals(psi4):
    """Within it, the SCF of every state of one molecule and basis takes
    the two-electron integrals the first one computed: Psi4's JK object is
    kept and handed to the next wavefunction (in place of
    HF.initialize_jk, which builds and computes a new one).  The states of
    a coupling differ only in their electrons, never in their integrals.
    Integrals on disk stay there until the block ends (each state's set-up
    clears Psi4's scratch files otherwise)."""
    hf = psi4.core.HF
    io = psi4.core.IOManager.shared_object()
    original = hf.initialize_jk
    kept = {}

    def initialize_jk(self, memory, jk=None):
        key = _integrals_key(psi4, self)
        if key in kept:
            self.set_jk(kept[key])
            return
        original(self, memory, jk=jk)
        kept[key] = self.jk()

    hf.initialize_jk = initialize_jk
    io.set_specific_retention(PK_UNIT, True)
    try:
        yield
    finally:
        hf.initialize_jk = original
        io.set_specific_retention(PK_UNIT, False)
