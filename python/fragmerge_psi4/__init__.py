"""fragmerge_psi4: fragmerge's merged.fchk (or any fchk file) read into Psi4.

For scripts:

    import psi4
    from fragmerge_psi4 import orbitals_from_fchk
    ca, cb = orbitals_from_fchk("merged.fchk", wfn.basisset())

gives the file's alpha and beta MO coefficients as numpy arrays (basis
functions x MOs) in the Psi4 basis set's order and normalisation, after
checking that the basis set is the file's (BasisMismatch otherwise).
uhf_from_fchk(psi4, "merged.fchk") runs the whole UHF from the file;
scf_from_fchk(psi4, "merged.fchk", resolve_method("b3lyp")) runs UHF or
UKS as the command fragmerge-psi4 does, with the Mulliken spin
populations of guess and result (spin_per_atom, lost_spins); estimates()
gives J from the high-spin and broken-symmetry energies; analyse(psi4,
state.wavefunction) the lowest eigenvalues of a state's orbital Hessian,
follow() the states reached from a saddle point (stability.py).

The reader (Fchk) and the basis-order mapping need numpy only; the rest
needs Psi4.  Every record of a file is read wherever it stands, so extra
sections (e.g. "Beta Orbital Energies" between the alpha and beta
coefficients) change nothing.
"""

import importlib

from .cli import VERSION as __version__  # noqa: F401  (fragmerge's version too)

# Where each name lives.  Everything is imported on first use, so that
# `import fragmerge_psi4` works without numpy (the command then says what
# is missing) and the reader works without Psi4.
_HOME = {
    "BasisMismatch": "basis_order", "check_basis_matches": "basis_order",
    "psi4_rows_from_fchk": "basis_order", "to_psi4_order": "basis_order",
    "to_psi4_order_block": "basis_order",
    "Fchk": "fchk", "FchkError": "fchk",
    "file_is_pure": "psi4_uhf", "import_psi4": "psi4_uhf",
    "molecule_from_fchk": "psi4_uhf", "set_up": "psi4_uhf",
    "occupied_guess": "psi4_uhf", "orbitals_from_fchk": "psi4_uhf",
    "orthonormal_occupied": "psi4_uhf", "s_squared": "psi4_uhf",
    "uhf_from_fchk": "psi4_uhf", "UhfResult": "psi4_uhf",
    "estimates": "coupling",
    "Method": "methods", "resolve_method": "methods",
    "UnknownMethod": "methods",
    "GuessNotTaken": "scf_state", "ScfState": "scf_state",
    "fragment_spin": "scf_state", "scf_from_fchk": "scf_state",
    "scf_from_orbitals": "scf_state",
    "OrbitalHessian": "stability", "StabilityRefused": "stability",
    "analyse": "stability", "follow": "stability",
    "lost_spins": "spin_populations", "spin_per_atom": "spin_populations",
}

__all__ = sorted(_HOME)


def __getattr__(name):
    if name not in _HOME:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    module = importlib.import_module(f".{_HOME[name]}", __name__)
    return getattr(module, name)
