"""Physical constants the package uses, each stated once.

BOHR_RADIUS is the fragmerge binary's own value (Angstrom per bohr), so
that both halves turn coordinates into distances alike.  The hartree in
wavenumbers and in millielectronvolts are CODATA 2018.
"""

BOHR_RADIUS = 0.52917721092         # Angstrom
HARTREE_IN_CM = 219474.6313632      # cm-1
HARTREE_IN_MEV = 27211.386245988    # meV
