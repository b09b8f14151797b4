"""SCF methods by name: `hf` (UHF) or one of Psi4's functionals (UKS).

resolve_method() turns a --method NAME into a Method, or raises
UnknownMethod with a one-line reason: a name Psi4 does not know, a double
hybrid (its MP2 part is no SCF) or a functional with an empirical
dispersion correction (-D2, -D3, -CHG, ...), which Psi4 adds to the energy
apart from the SCF (its driver computes it from the geometry alone) and so
is not in the SCF this package runs; at one geometry it is the same for
every spin state and drops out of a coupling constant.  A nonlocal VV10
term (-NL, the -V functionals) is part of the UKS SCF itself and is run.
Needs Psi4 for the functionals' names.
"""

from dataclasses import dataclass

HF_NAMES = ("hf", "uhf", "scf")


class UnknownMethod(ValueError):
    """A --method NAME that cannot be run."""


@dataclass(frozen=True)
class Method:
    psi4_name: str    # the name Psi4's wavefunction factory takes
    reference: str    # "UHF" or "UKS"
    label: str        # as printed: "UHF", "UKS B3LYP"


UHF = Method("scf", "UHF", "UHF")


def resolve_method(name):
    key = name.strip().lower()
    if key in HF_NAMES:
        return UHF
    from psi4.driver.procrouting import dft
    entry = dft.functionals.get(key)
    if entry is None:
        raise UnknownMethod(f"unknown method {name}: neither hf nor a "
                            f"functional Psi4 knows (for example b3lyp, "
                            f"pbe0, tpssh, pbe)")
    if entry.get("c_mp2"):
        raise UnknownMethod(f"{name} is a double hybrid, whose MP2 part is "
                            f"no SCF; name a functional without one")
    dispersion = entry.get("dispersion")
    # type "nl": VV10 nonlocal correlation, computed on the grid in the SCF
    if dispersion and dispersion.get("type") != "nl":
        raise UnknownMethod(f"{name} adds an empirical dispersion correction "
                            f"({dispersion.get('type')}), which Psi4 computes "
                            f"from the geometry apart from the SCF and which "
                            f"this command does not add; name the functional "
                            f"without it (at one geometry the correction is "
                            f"the same for every spin state)")
    return Method(key, "UKS", f"UKS {entry['name']}")
