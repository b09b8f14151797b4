#!/usr/bin/env python3
"""Regenerates the inputs of the stretched-H2 example with Psi4.

H2 at 3.0 Angstrom in 6-31G.  Each hydrogen atom is a UHF doublet computed
on its own at its place in the molecule (2 basis functions each); the
molecule is a UHF singlet run from Psi4's default guess, which stays on the
restricted solution.  mergelist: the left atom keeps its spin ('a'), the
right one is flipped ('b'), so the merged guess has the alpha electron on
the left atom and the beta electron on the right one.

    /usr/bin/python3 make_inputs.py      (needs Debian's psi4 package)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True   # no __pycache__ next to the example

from psi4_inputs import Fragment, generate  # noqa: E402

R = 3.0  # H-H distance, Angstrom

FRAGMENTS = [
    Fragment("hA.fchk", "a", [("H", 0.0, 0.0, 0.0)], multiplicity=2),
    Fragment("hB.fchk", "b", [("H", 0.0, 0.0, R)], multiplicity=2),
]

if __name__ == "__main__":
    generate(HERE, "6-31G", FRAGMENTS, "h2.fchk", molecule_multiplicity=1)
