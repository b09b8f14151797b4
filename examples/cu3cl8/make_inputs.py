#!/usr/bin/env python3
"""Regenerates the inputs of the linear [Cu3Cl8]2- example with Psi4.

Three Cu(II) d9 centres in a row, each pair of neighbours bridged by two
chlorides, the outer two with two terminal chlorides each, all in one
plane, in 6-31G (Cartesian d).  The bridges and terminal bonds are those
of examples/cu2cl6 (Cu-Cl 2.33 Angstrom bridging, 2.26 terminal, Cu-Cl-Cu
95 degrees, Cl-Cu-Cl 95 degrees between terminal Cl; Cu-Cu 3.44
Angstrom).  Fragments, each computed in UKS B3LYP on its own atoms at
their place in the molecule: the middle Cu with its four bridging Cl
(CuCl4 2-, doublet), each outer Cu with its two terminal Cl (CuCl2,
doublet).  Each fragment's unpaired electron must sit on its Cu (d9), which
the script checks from its Mulliken spin populations before it writes
anything.  The molecule's file comes from Psi4's SAD guess without
iterations (a guess-only run): fragmerge takes only its atoms, basis and
header from it.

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

from psi4_inputs import geometry_string, run_uks, spin_per_atom, start_psi4, \
    write_example  # noqa: E402

BASIS = "6-31G"
METHOD = "b3lyp"
CU_CL_BRIDGE = 2.33     # Angstrom
CU_CL_TERMINAL = 2.26   # Angstrom
CU_CL_CU = 95.0         # degrees, the bridging angle
CL_CU_CL = 95.0         # degrees, between the two terminal Cl of one Cu

half = math.radians(CU_CL_CU / 2)
X = CU_CL_BRIDGE * math.sin(half)         # half the Cu-Cu distance
Y_BRIDGE = CU_CL_BRIDGE * math.cos(half)
t = math.radians(CL_CU_CL / 2)
X_T = CU_CL_TERMINAL * math.cos(t)        # terminal Cl beyond its Cu
Y_T = CU_CL_TERMINAL * math.sin(t)

# (file, mergelist letter, charge, atoms in Angstrom): the letters give the
# pattern up-down-up
FRAGMENTS = [
    ("cuA.fchk", "a", 0, [("Cu", -2 * X, 0.0, 0.0),
                          ("Cl", -2 * X - X_T, Y_T, 0.0),
                          ("Cl", -2 * X - X_T, -Y_T, 0.0)]),
    ("cuB.fchk", "b", -2, [("Cu", 0.0, 0.0, 0.0),
                           ("Cl", -X, Y_BRIDGE, 0.0), ("Cl", -X, -Y_BRIDGE, 0.0),
                           ("Cl", X, Y_BRIDGE, 0.0), ("Cl", X, -Y_BRIDGE, 0.0)]),
    ("cuC.fchk", "a", 0, [("Cu", 2 * X, 0.0, 0.0),
                          ("Cl", 2 * X + X_T, Y_T, 0.0),
                          ("Cl", 2 * X + X_T, -Y_T, 0.0)]),
]
MOLECULE = "cu3cl8.fchk"
LEFT_OUT = ("Total SCF Density", "Spin SCF Density")


def set_options(psi4, reference, **more):
    psi4.set_options(dict({
        "basis": BASIS,
        "reference": reference,
        "scf_type": "pk",
        "e_convergence": 1e-8,
        "d_convergence": 1e-6,
        "maxiter": 200,
    }, **more))


def main(argv):
    threads = int(argv[1]) if len(argv) > 1 else 6
    psi4 = start_psi4("fragmerge-cu3cl8-")
    psi4.set_num_threads(threads)
    psi4.set_memory("2 GB")
    written = []
    for name, _, charge, atoms in FRAGMENTS:
        e, wfn = run_uks(psi4, atoms, charge, 2, BASIS, METHOD, name)
        spins = spin_per_atom(psi4, wfn)
        print(f"{name:12s} UKS {METHOD.upper()} charge {charge:+d} doublet  "
              f"E = {e:.10f}  iterations {wfn.iteration_}  spin per atom "
              + " ".join(f"{a[0]} {p:+.3f}" for a, p in zip(atoms, spins)))
        if spins[0] < 0.5:
            sys.exit(f"{name}: the unpaired electron is not on Cu "
                     f"(Cu spin {spins[0]:+.3f}): not the d9 state")
        written.append(name)
    # the molecule: Psi4's SAD guess, no iterations (the high-spin quartet,
    # so that the file is unrestricted; fragmerge-psi4 sets each state's
    # multiplicity itself)
    atoms = [a for _, _, _, frag_atoms in FRAGMENTS for a in frag_atoms]
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(geometry_string(atoms, -2, 4))
    set_options(psi4, "uhf", maxiter=1, fail_on_maxiter=False, guess="sad")
    _, wfn = psi4.energy("scf", return_wfn=True, write_orbitals=False)
    psi4.fchk(wfn, MOLECULE)
    print(f"{MOLECULE:12s} UHF guess only ({wfn.basisset().nbf()} basis "
          f"functions)")
    written.append(MOLECULE)
    write_example(HERE, written,
                  [(letter, name) for name, letter, _, _ in FRAGMENTS], MOLECULE,
                  LEFT_OUT)


if __name__ == "__main__":
    main(sys.argv)
