#!/usr/bin/env python3
"""fragmerge-psi4 on files with ghost atoms (nuclear charge 0), against Psi4's
own energy of the same molecule with the same ghosts.

    test_ghost_atoms.py LAUNCHER

Psi4 computes H...H with two ghost hydrogens between them (STO-3G) and water
beside a ghost water (cc-pVDZ, pure d), and writes their fchk files (its
ghosts have atomic number 0). fragmerge-psi4 must build the same molecules:
on Psi4's files, on copies in the other writers' convention (the element's
atomic number, nuclear charge 0), and it must print Psi4's own energy. A copy
without "Nuclear charges" (then every atom is real) must be refused because
the file's electron counts are not the molecule's, and so must a ghost of
atomic number 0 whose functions are no element's in the basis set given.

Exit status 0: all checks passed; 1: some failed; 77: psi4 cannot be
imported (skipped).
"""

import os
import subprocess
import sys

from psi4_support import SKIP, Checks, configure, import_psi4, work_directory
OPTIONS = {"scf_type": "pk", "reference": "uhf", "e_convergence": 1e-10,
           "d_convergence": 1e-8}
# Psi4's energy and fragmerge-psi4's (converged to 1e-8 Eh, printed to 8 decimals)
ENERGY_TOLERANCE = 1e-7

# (name, basis, Psi4 molecule, basis functions, alpha, beta)
MOLECULES = [
    ("h4", "sto-3g", """0 1
H 0 0 0
Gh(H) 0 0 1.0
Gh(H) 0 0 2.0
H 0 0 3.0""", 4, 1, 1),
    ("water_ghost_water", "cc-pvdz", """0 1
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


def write(path, lines):
    with open(path, "w") as f:
        f.writelines(lines)


def run(launcher, name):
    return subprocess.run([launcher, name], capture_output=True, text=True, timeout=600)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    launcher = os.path.abspath(argv[1])
    work = work_directory("fragmerge-psi4-ghosts-")
    psi4 = import_psi4()
    if psi4 is None:
        return SKIP
    configure(psi4, work, scratch=False)

    checks = Checks()
    for name, basis, geometry, nbf, alpha, beta in MOLECULES:
        psi4.core.clean()
        psi4.core.clean_options()
        mol = psi4.geometry(geometry + "\nsymmetry c1\nno_com\nno_reorient")
        psi4.set_options(dict(OPTIONS, basis=basis))
        energy, wfn = psi4.energy("scf", return_wfn=True)
        psi4.fchk(wfn, f"{name}.fchk")
        elements = [int(mol.true_atomic_number(k)) for k in range(mol.natom())]
        with open(f"{name}.fchk") as f:
            lines = f.readlines()
        zeros = lines[record_span(lines, "Atomic numbers")[0] + 1].split()
        checks.check(zeros.count("0") == sum(1 for k in range(mol.natom()) if mol.Z(k) == 0),
                     f"{name}: Psi4 writes its ghosts with atomic number 0", " ".join(zeros))
        gaussian = gaussian_convention(lines, elements)
        write(f"{name}_gaussian.fchk", gaussian)
        write(f"{name}_no_charges.fchk", without(gaussian, "Nuclear charges"))

        for fchk in (f"{name}.fchk", f"{name}_gaussian.fchk"):
            proc = run(launcher, fchk)
            out = proc.stdout.splitlines()
            first = (f"UHF from {fchk}: {basis.upper()}, {nbf} basis functions, "
                     f"{alpha} alpha + {beta} beta electrons, SCF type PK")
            printed = float(out[1].split()[1]) if len(out) > 1 else float("nan")
            checks.check(proc.returncode == 0 and out[:1] == [first] and proc.stderr == ""
                         and abs(printed - energy) < ENERGY_TOLERANCE,
                         f"{fchk}: the ghosts' molecule, Psi4's energy {energy:.8f} Eh",
                         f"exit {proc.returncode}\n{proc.stdout}{proc.stderr}")

        fchk = f"{name}_no_charges.fchk"
        real_alpha = alpha + (sum(elements) - sum(int(mol.Z(k)) for k in range(mol.natom()))) // 2
        message = (f"fragmerge-psi4: {fchk}: {alpha} alpha and {beta} beta electrons in the "
                   f"file, {real_alpha} and {real_alpha} in the molecule Psi4 builds from its "
                   f"atoms, charge and multiplicity\n")
        proc = run(launcher, fchk)
        checks.check(proc.returncode == 1 and proc.stdout == "" and proc.stderr == message,
                     f"{fchk}: other electron counts than the molecule's, refused",
                     f"exit {proc.returncode}\nwanted: {message}got:    {proc.stderr}")
    # a ghost of atomic number 0 in a basis set in which no element has its functions
    message = ("fragmerge-psi4: h4.fchk: atom 2 is a ghost atom (atomic number 0) whose "
               "basis functions are no element's in 6-31G\n")
    proc = subprocess.run([launcher, "h4.fchk", "--basis", "6-31G"], capture_output=True,
                          text=True, timeout=600)
    checks.check(proc.returncode == 1 and proc.stdout == "" and proc.stderr == message,
                 "h4.fchk --basis 6-31G: a ghost that is no element's there, refused",
                 f"exit {proc.returncode}\nwanted: {message}got:    {proc.stderr}")
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
