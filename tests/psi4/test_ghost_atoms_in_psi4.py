"""fragmerge-psi4 on files with ghost atoms (nuclear charge 0), against Psi4's
own energy of the same molecule with the same ghosts.

Psi4 computes H...H with two ghost hydrogens between them (STO-3G) and water
beside a ghost water (cc-pVDZ, pure d), and writes their fchk files (its
ghosts have atomic number 0).  fragmerge-psi4 must build the same molecules:
on Psi4's files, on copies in the other writers' convention (the element's
atomic number, nuclear charge 0), and it must print Psi4's own energy.  A copy
without "Nuclear charges" (then every atom is real) must be refused because
the file's electron counts are not the molecule's, and so must a ghost of
atomic number 0 whose functions are no element's in the basis set given.
"""

import subprocess
from dataclasses import dataclass

import pytest

OPTIONS = {"scf_type": "pk", "reference": "uhf", "e_convergence": 1e-10,
           "d_convergence": 1e-8}
# Psi4's energy and fragmerge-psi4's (converged to 1e-8 Eh, printed to 8 decimals)
ENERGY_TOLERANCE = 1e-7


@dataclass
class GhostCase:
    name: str
    basis: str
    geometry: str      # Psi4's molecule
    nbf: int
    alpha: int
    beta: int


CASES = [
    GhostCase("h4", "sto-3g", """0 1
H 0 0 0
Gh(H) 0 0 1.0
Gh(H) 0 0 2.0
H 0 0 3.0""", 4, 1, 1),
    GhostCase("water_ghost_water", "cc-pvdz", """0 1
O  0.000  0.000  0.000
H  0.757  0.586  0.000
H -0.757  0.586  0.000
Gh(O)  0.000  0.000  2.900
Gh(H)  0.757  0.586  3.400
Gh(H) -0.757  0.586  3.400""", 48, 5, 5),
]


def record_span(lines, label):
    """(first, end) of one record's lines: its label line and data lines."""
    start = next(i for i, line in enumerate(lines) if line.startswith(label))
    end = start + 1
    while end < len(lines) and lines[end][:1] == " ":
        end += 1
    return start, end


def gaussian_convention(lines, atomic_numbers):
    """The file with its ghosts' elements in "Atomic numbers"."""
    start, end = record_span(lines, "Atomic numbers")
    data = [atomic_numbers[k:k + 6] for k in range(0, len(atomic_numbers), 6)]
    return (lines[:start + 1] + ["".join(f"{z:12d}" for z in row) + "\n" for row in data]
            + lines[end:])


def without(lines, label):
    start, end = record_span(lines, label)
    return lines[:start] + lines[end:]


@dataclass
class GhostFiles:
    case: GhostCase
    directory: object     # pathlib.Path holding the files
    energy: float         # Psi4's own
    elements: list        # each atom's element, ghosts too
    charges: list         # each atom's nuclear charge (0: ghost)
    written_numbers: list  # "Atomic numbers" as Psi4 wrote them


@pytest.fixture(scope="module", params=CASES, ids=lambda c: c.name)
def ghost_files(request, psi4, tmp_path_factory):
    """Psi4's run of the case and its fchk file, with the copies in the other
    convention ({name}_gaussian.fchk) and without nuclear charges
    ({name}_no_charges.fchk)."""
    case = request.param
    directory = tmp_path_factory.mktemp(case.name)
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry(case.geometry + "\nsymmetry c1\nno_com\nno_reorient")
    psi4.set_options(dict(OPTIONS, basis=case.basis))
    energy, wfn = psi4.energy("scf", return_wfn=True)
    path = directory / f"{case.name}.fchk"
    psi4.fchk(wfn, str(path))
    elements = [int(mol.true_atomic_number(k)) for k in range(mol.natom())]
    charges = [int(mol.Z(k)) for k in range(mol.natom())]
    lines = path.read_text().splitlines(keepends=True)
    start, end = record_span(lines, "Atomic numbers")
    written = [int(x) for line in lines[start + 1:end] for x in line.split()]
    gaussian = gaussian_convention(lines, elements)
    (directory / f"{case.name}_gaussian.fchk").write_text("".join(gaussian))
    (directory / f"{case.name}_no_charges.fchk").write_text(
        "".join(without(gaussian, "Nuclear charges")))
    return GhostFiles(case, directory, energy, elements, charges, written)


def run(launcher, directory, *args):
    return subprocess.run([launcher, *args], cwd=directory, capture_output=True, text=True,
                          timeout=600)


def test_psi4_writes_its_ghosts_with_atomic_number_0(ghost_files):
    expected = [0 if q == 0 else z for z, q in zip(ghost_files.elements, ghost_files.charges)]
    assert ghost_files.written_numbers == expected


@pytest.mark.parametrize("suffix", ["", "_gaussian"], ids=["psi4", "gaussian"])
def test_the_ghosts_molecule_gives_psi4s_energy(launcher, ghost_files, suffix):
    case = ghost_files.case
    fchk = f"{case.name}{suffix}.fchk"
    proc = run(launcher, ghost_files.directory, fchk)
    assert proc.returncode == 0 and proc.stderr == "", proc.stdout + proc.stderr
    out = proc.stdout.splitlines()
    assert out[0] == (f"UHF from {fchk}: {case.basis.upper()}, {case.nbf} basis functions, "
                      f"{case.alpha} alpha + {case.beta} beta electrons, SCF type PK")
    assert out[1].startswith("energy ")
    assert float(out[1].split()[1]) == pytest.approx(ghost_files.energy, abs=ENERGY_TOLERANCE)
    # the spin table names a ghost Gh(element)
    symbols = {1: "H", 8: "O"}
    rows = out[out.index(next(x for x in out if x.startswith("  atom"))) + 1:-1]
    assert [row.split()[1] for row in rows] == [
        f"Gh({symbols[z]})" if q == 0 else symbols[z]
        for z, q in zip(ghost_files.elements, ghost_files.charges)]


def test_without_nuclear_charges_the_electron_counts_are_refused(launcher, ghost_files):
    case = ghost_files.case
    fchk = f"{case.name}_no_charges.fchk"
    real_alpha = case.alpha + (sum(ghost_files.elements) - sum(ghost_files.charges)) // 2
    proc = run(launcher, ghost_files.directory, fchk)
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == (f"fragmerge-psi4: {fchk}: {case.alpha} alpha and {case.beta} beta "
                           f"electrons in the file, {real_alpha} and {real_alpha} in the "
                           f"molecule Psi4 builds from its atoms, charge and multiplicity\n")


@pytest.mark.parametrize("ghost_files", CASES[:1], indirect=True, ids=lambda c: c.name)
def test_a_ghost_that_is_no_elements_in_the_basis_is_refused(launcher, ghost_files):
    proc = run(launcher, ghost_files.directory, "h4.fchk", "--basis", "6-31G")
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == ("fragmerge-psi4: h4.fchk: atom 2 is a ghost atom (atomic number 0) "
                           "whose basis functions are no element's in 6-31G\n")
