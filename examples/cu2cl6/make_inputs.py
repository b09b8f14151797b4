#!/usr/bin/env python3
"""Regenerates the inputs of the planar [Cu2Cl6]2- example with Psi4.

Two Cu(II) d9 centres bridged by two chlorides, each with two terminal
chlorides, in one plane (D2h), in 6-31G (Cartesian d; 136 basis
functions).  Each fragment is a CuCl3- doublet (its Cu, its two terminal Cl
and one bridging Cl) computed in UKS B3LYP on its own atoms at their place
in the molecule; its unpaired electron must sit in the Cu d(x2-y2)-like
orbital (Cu d9), which the script checks from the fragment's Mulliken spin
populations before it writes anything.  The molecule's file is a UKS B3LYP
singlet from Psi4's default guess, which stays on the closed-shell
solution.  mergelist: the first CuCl3- keeps its spin ('a'), the second is
flipped ('b').

The records after the alpha MO coefficients that neither fragmerge nor
fragmerge-psi4 reads (Psi4's "Total SCF Density" and "Spin SCF Density")
are left out of the written files to keep them small.

    /usr/bin/python3 make_inputs.py [THREADS]   (needs Debian's psi4
                                                 package; THREADS default 6)
"""

import math
import os
import sys


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True   # no __pycache__ next to the example

import psi4_inputs  # noqa: E402
from psi4_inputs import spin_per_atom, start_psi4, write_example  # noqa: E402

BASIS = "6-31G"
METHOD = "b3lyp"
CU_CL_BRIDGE = 2.33     # Angstrom
CU_CL_TERMINAL = 2.26   # Angstrom
CU_CL_CU = 95.0         # degrees, the bridging angle
CL_CU_CL = 95.0         # degrees, between the two terminal Cl of one Cu

half = math.radians(CU_CL_CU / 2)
X_CU = CU_CL_BRIDGE * math.sin(half)
Y_BRIDGE = CU_CL_BRIDGE * math.cos(half)
t = math.radians(CL_CU_CL / 2)
X_T = X_CU + CU_CL_TERMINAL * math.cos(t)
Y_T = CU_CL_TERMINAL * math.sin(t)

# (file, mergelist letter, atoms in Angstrom)
FRAGMENTS = [
    ("cuA.fchk", "a", [("Cu", -X_CU, 0.0, 0.0),
                       ("Cl", -X_T, Y_T, 0.0), ("Cl", -X_T, -Y_T, 0.0),
                       ("Cl", 0.0, Y_BRIDGE, 0.0)]),
    ("cuB.fchk", "b", [("Cu", X_CU, 0.0, 0.0),
                       ("Cl", X_T, Y_T, 0.0), ("Cl", X_T, -Y_T, 0.0),
                       ("Cl", 0.0, -Y_BRIDGE, 0.0)]),
]
MOLECULE = "cu2cl6.fchk"
LEFT_OUT = ("Total SCF Density", "Spin SCF Density")


def run_uks(psi4, atoms, charge, multiplicity, fchk_path):
    return psi4_inputs.run_uks(psi4, atoms, charge, multiplicity, BASIS, METHOD,
                               fchk_path)




def main(argv):
    threads = int(argv[1]) if len(argv) > 1 else 6
    psi4 = start_psi4("fragmerge-cu2cl6-")
    psi4.set_num_threads(threads)
    psi4.set_memory("2 GB")
    written = []
    for name, _, atoms in FRAGMENTS:
        e, wfn = run_uks(psi4, atoms, -1, 2, name)
        spins = spin_per_atom(psi4, wfn)
        print(f"{name:12s} UKS {METHOD.upper()} CuCl3- doublet  E = {e:.10f}  "
              f"iterations {wfn.iteration_}  spin per atom "
              + " ".join(f"{a[0]} {p:+.3f}" for a, p in zip(atoms, spins)))
        if spins[0] < 0.5:
            sys.exit(f"{name}: the unpaired electron is not on Cu "
                     f"(Cu spin {spins[0]:+.3f}): not the d9 state")
        written.append(name)
    atoms = [a for _, _, frag_atoms in FRAGMENTS for a in frag_atoms]
    e, wfn = run_uks(psi4, atoms, -2, 1, MOLECULE)
    spins = spin_per_atom(psi4, wfn)
    print(f"{MOLECULE:12s} UKS {METHOD.upper()} singlet from Psi4's default "
          f"guess  E = {e:.10f}  iterations {wfn.iteration_}  Cu spins "
          f"{spins[0]:+.3f} {spins[4]:+.3f}")
    written.append(MOLECULE)
    write_example(HERE, written, [(letter, name) for name, letter, _ in FRAGMENTS],
                  MOLECULE, LEFT_OUT)


if __name__ == "__main__":
    main(sys.argv)
