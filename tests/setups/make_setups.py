#!/usr/bin/env python3
"""Writes the test setups in this directory with Psi4.

Every setup is a directory with a mergelist and the fchk files it names, so
that each one works as a working directory of its own.  All of them use the
system of examples/o2_dimer_water in a smaller basis: two triplet O2
molecules 3.2 Angstrom apart (UHF) and a closed-shell water (RHF), with the
mergelist letters a, b, b.  The fragments are computed on their own atoms
at their place in the molecule (no_com, no_reorient, symmetry c1); each file
is computed once, written into the first setup that uses it, and linked from
the others (a relative symbolic link, ../ordered/o2A.fchk say).  The
molecule is a UHF singlet.  See README.md for what each setup shows.

    /usr/bin/python3 make_setups.py      (needs Debian's psi4 package)
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples"))
sys.dont_write_bytecode = True   # no __pycache__ in the source tree

from psi4_inputs import run_scf, start_psi4  # noqa: E402

BASIS = "sto-3g"        # O 5 functions, H 1
OTHER_BASIS = "minix"   # the same shells on O and H, other exponents

R_OO = 1.2075   # O2 bond length, Angstrom
D = 3.2         # distance between the two O2 molecules, Angstrom
X = R_OO / 2
SHIFT = 0.2     # how far the moved fragment is moved along x, Angstrom

O2_A = [("O", -X, 0.0, 0.0), ("O", X, 0.0, 0.0)]
O2_B = [("O", -X, 0.0, D), ("O", X, 0.0, D)]
WATER = [("O", 0.0, 3.3, D / 2),
         ("H", 0.7570, 3.8859, D / 2),
         ("H", -0.7570, 3.8859, D / 2)]
O2_B_MOVED = [(s, x + SHIFT, y, z) for s, x, y, z in O2_B]

# name: (atoms, multiplicity, reference, basis)
FRAGMENTS = {
    "o2A.fchk": (O2_A, 3, "uhf", BASIS),
    "o2B.fchk": (O2_B, 3, "uhf", BASIS),
    "water.fchk": (WATER, 1, "rhf", BASIS),
    "o2B_moved.fchk": (O2_B_MOVED, 3, "uhf", BASIS),
    "water_minix.fchk": (WATER, 1, "rhf", OTHER_BASIS),
}

ORDERED = O2_A + O2_B + WATER
# O(A1), O(water), O(B1), H(water), O(A2), H(water), O(B2)
INTERLEAVED = [O2_A[0], WATER[0], O2_B[0], WATER[1], O2_A[1], WATER[2], O2_B[1]]
# fragment order with the second O of A and the first O of B swapped
SWAPPED = [O2_A[0], O2_B[0], O2_A[1], O2_B[1]] + WATER

# name: atoms; all UHF singlets
MOLECULES = {
    "o2o2_water.fchk": ORDERED,
    "o2o2_water_interleaved.fchk": INTERLEAVED,
    "o2o2_water_swapped.fchk": SWAPPED,
}

# setup: ([(letter, fragment file)], molecule file)
SETUPS = {
    "ordered": ([("a", "o2A.fchk"), ("b", "o2B.fchk"), ("b", "water.fchk")],
                "o2o2_water.fchk"),
    "interleaved": ([("a", "o2A.fchk"), ("b", "o2B.fchk"), ("b", "water.fchk")],
                    "o2o2_water_interleaved.fchk"),
    "swapped": ([("a", "o2A.fchk"), ("b", "o2B.fchk"), ("b", "water.fchk")],
                "o2o2_water_swapped.fchk"),
    "moved": ([("a", "o2A.fchk"), ("b", "o2B_moved.fchk"), ("b", "water.fchk")],
              "o2o2_water.fchk"),
    "other_basis": ([("a", "o2A.fchk"), ("b", "o2B.fchk"), ("b", "water_minix.fchk")],
                    "o2o2_water.fchk"),
    "wrong_letter": ([("a", "o2A.fchk"), ("a", "o2B.fchk"), ("b", "water.fchk")],
                     "o2o2_water.fchk"),
}


def main():
    psi4 = start_psi4("fragmerge-setups-")

    for name, (atoms, multiplicity, reference, basis) in FRAGMENTS.items():
        e = run_scf(psi4, atoms, 0, multiplicity, reference, basis, name)
        print(f"{name:30s} {reference.upper()} {basis:7s} multiplicity "
              f"{multiplicity}  E = {e:.10f}")
    for name, atoms in MOLECULES.items():
        e = run_scf(psi4, atoms, 0, 1, "uhf", BASIS, name)
        print(f"{name:30s} UHF {BASIS:7s} multiplicity 1  E = {e:.10f}")

    # Each file stands once, in the first setup that uses it; later setups link to it there.
    home = {}
    for setup, (fragments, molecule) in SETUPS.items():
        target = os.path.join(HERE, setup)
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.mkdir(target)
        for name in [name for _, name in fragments] + [molecule]:
            if name in home:
                os.symlink(os.path.join("..", home[name], name), os.path.join(target, name))
            else:
                shutil.copy(name, target)
                home[name] = setup
        with open(os.path.join(target, "mergelist"), "w") as f:
            for letter, name in fragments:
                f.write(f"{letter}{name}\n")
            f.write("\n")
            f.write(f"{molecule}\n")
        print(f"wrote {setup}/")

if __name__ == "__main__":
    main()
