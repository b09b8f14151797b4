"""Writes the fchk files and the mergelist of an example with Psi4.

Each example's make_inputs.py describes its molecule as a list of fragments
and calls generate().  Every fragment is computed on its own atoms only, at
the molecule's geometry and in the molecule's basis, so that its fchk file
holds exactly the basis functions of those atoms; the molecule's atoms are
the fragments' atoms in mergelist order.  The molecule itself is an
unrestricted (UHF) run, so its fchk file has a "Beta MO coefficients"
section.

Psi4 is used through its Python module; when `import psi4` fails, the usual
Debian location (/usr/lib/<multiarch>/psi4) is tried.  Run the scripts with
the Python that Psi4 was built for, e.g. /usr/bin/python3 on Debian.
"""

import atexit
import glob
import os
import shutil
import sys
import tempfile
from dataclasses import dataclass

import numpy as np


def import_psi4():
    """Returns the psi4 module, or None when it cannot be imported."""
    try:
        import psi4  # noqa: F401
        return psi4
    except Exception:  # ImportError, or a module built for another Python
        pass
    for init in sorted(glob.glob("/usr/lib/*/psi4/__init__.py")):
        sys.path.insert(0, os.path.dirname(os.path.dirname(init)))
        try:
            import psi4  # noqa: F401
            return psi4
        except Exception:
            sys.path.pop(0)
    return None


@dataclass
class Fragment:
    fchk: str          # file name written into the example directory
    letter: str        # mergelist spin letter: 'a' keeps, 'b' flips the spins
    atoms: list        # [(symbol, x, y, z)] in Angstrom, molecule's frame
    charge: int = 0
    multiplicity: int = 1
    reference: str = "uhf"   # "rhf" gives a file without a beta section


def geometry_string(atoms, charge, multiplicity):
    lines = [f"{charge} {multiplicity}"]
    lines += [f"{s} {x:.10f} {y:.10f} {z:.10f}" for s, x, y, z in atoms]
    # Keep the input frame: no shift to the centre of mass, no rotation, and
    # C1 so that the orbitals come in one block.
    lines += ["units angstrom", "symmetry c1", "no_com", "no_reorient"]
    return "\n".join(lines)


def run_scf(psi4, atoms, charge, multiplicity, reference, basis, fchk_path):
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(geometry_string(atoms, charge, multiplicity))
    psi4.set_options({
        "basis": basis,
        "reference": reference,
        "scf_type": "pk",
        "e_convergence": 1e-10,
        "d_convergence": 1e-8,
    })
    energy, wfn = psi4.energy("scf", return_wfn=True, write_orbitals=False)
    psi4.fchk(wfn, fchk_path)
    return energy


def run_uks(psi4, atoms, charge, multiplicity, basis, method, fchk_path):
    """A UKS run of the functional `method` (e_convergence 1e-8, d_convergence
    1e-6, 200 iterations at most), written to fchk_path; (energy, wfn)."""
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(geometry_string(atoms, charge, multiplicity))
    psi4.set_options({
        "basis": basis,
        "reference": "uks",
        "scf_type": "pk",
        "e_convergence": 1e-8,
        "d_convergence": 1e-6,
        "maxiter": 200,
    })
    energy, wfn = psi4.energy(method, return_wfn=True, write_orbitals=False)
    psi4.fchk(wfn, fchk_path)
    return energy, wfn


def write_example(example_dir, written, lines, molecule_fchk, left_out):
    """Copies the files written here into the example's directory, without
    the records `left_out`, and writes its mergelist: one (letter, file) a
    line, the empty line, the molecule's file."""
    for name in written:
        drop_records(name, left_out)
        shutil.copy(name, os.path.join(example_dir, name))
    with open(os.path.join(example_dir, "mergelist"), "w") as f:
        for letter, name in lines:
            f.write(f"{letter}{name}\n")
        f.write("\n")
        f.write(f"{molecule_fchk}\n")
    print(f"wrote {', '.join(written)} and mergelist in {example_dir}")


def start_psi4(prefix):
    """Imports and sets up Psi4 in a temporary working directory; returns it.

    Psi4 leaves timer.dat and scratch files in the working directory, some
    of them only when the interpreter exits: work in a temporary directory,
    stay there, and remove it after Psi4's own exit handlers have run
    (registered before psi4 is imported, so it runs after them).
    """
    work = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)

    psi4 = import_psi4()
    if psi4 is None:
        sys.exit("psi4 cannot be imported; on Debian: apt-get install psi4, "
                 "then run this script with /usr/bin/python3")
    psi4.set_output_file(os.path.join(work, "psi4.out"), False)
    psi4.set_memory("1 GB")
    psi4.set_num_threads(1)
    return psi4


def generate(example_dir, basis, fragments, molecule_fchk,
             molecule_charge=0, molecule_multiplicity=1):
    example_dir = os.path.abspath(example_dir)
    psi4 = start_psi4("fragmerge-psi4-")

    written = []
    for frag in fragments:
        e = run_scf(psi4, frag.atoms, frag.charge, frag.multiplicity,
                    frag.reference, basis, frag.fchk)
        written.append(frag.fchk)
        print(f"{frag.fchk:20s} {frag.reference.upper():4s} "
              f"multiplicity {frag.multiplicity}  E = {e:.10f}")

    atoms = [a for frag in fragments for a in frag.atoms]
    e = run_scf(psi4, atoms, molecule_charge, molecule_multiplicity,
                "uhf", basis, molecule_fchk)
    written.append(molecule_fchk)
    print(f"{molecule_fchk:20s} UHF  multiplicity "
          f"{molecule_multiplicity}  E = {e:.10f}  (Psi4's default guess)")

    for name in written:
        shutil.copy(name, os.path.join(example_dir, name))

    with open(os.path.join(example_dir, "mergelist"), "w") as f:
        for frag in fragments:
            f.write(f"{frag.letter}{frag.fchk}\n")
        f.write("\n")
        f.write(f"{molecule_fchk}\n")
    print(f"wrote mergelist in {example_dir}")


def spin_per_atom(psi4, wfn):
    """Mulliken spin populations (alpha - beta electrons) per atom."""
    basis = wfn.basisset()
    s = psi4.core.MintsHelper(basis).ao_overlap().to_array()
    ps = np.diag((wfn.Da().to_array() - wfn.Db().to_array()) @ s)
    per_atom = np.zeros(wfn.molecule().natom())
    for i, p in enumerate(ps):
        per_atom[basis.function_to_center(i)] += p
    return per_atom


def drop_records(path, labels):
    """Removes the records of those labels from an fchk file (to keep it small)."""
    with open(path) as f:
        lines = f.read().splitlines(keepends=True)
    kept = []
    skipping = False
    for line in lines:
        if line[:1] != " ":
            skipping = line[:43].strip() in labels
        if not skipping:
            kept.append(line)
    with open(path, "w") as f:
        f.writelines(kept)
