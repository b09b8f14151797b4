#!/usr/bin/env python3
"""Regenerates the inputs of the O2 dimer + water example with Psi4.

Two triplet O2 molecules, parallel and 3.2 Angstrom apart, next to a water
molecule, in cc-pVDZ (pure d on O, p on O and H; 80 basis functions in all).
The O2 molecules are UHF triplets; water is a closed-shell RHF run, so its
fchk file has no beta section.  The molecule is a UHF singlet run from
Psi4's default guess.  mergelist: the first O2 keeps its spins ('a'), the
second is flipped ('b'), and water, also 'b', is read from its alpha block
(it has no other), giving the antiferromagnetically coupled,
broken-symmetry singlet guess.

    /usr/bin/python3 make_inputs.py      (needs Debian's psi4 package)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True   # no __pycache__ next to the example

from psi4_inputs import Fragment, generate  # noqa: E402

R_OO = 1.2075   # O2 bond length, Angstrom
D = 3.2         # distance between the two O2 molecules, Angstrom
X = R_OO / 2

FRAGMENTS = [
    Fragment("o2A.fchk", "a",
             [("O", -X, 0.0, 0.0), ("O", X, 0.0, 0.0)], multiplicity=3),
    Fragment("o2B.fchk", "b",
             [("O", -X, 0.0, D), ("O", X, 0.0, D)], multiplicity=3),
    Fragment("water.fchk", "b",
             [("O", 0.0, 3.3, D / 2),
              ("H", 0.7570, 3.8859, D / 2),
              ("H", -0.7570, 3.8859, D / 2)],
             multiplicity=1, reference="rhf"),
]

if __name__ == "__main__":
    generate(HERE, "cc-pVDZ", FRAGMENTS, "o2o2_water.fchk",
             molecule_multiplicity=1)
