"""Physical constants the package shares with the fragmerge binary, each
stated once.  Needs nothing beyond the standard library."""

# The Bohr radius in Angstrom, as the binary has it (kBohrPerAngstrom =
# 1 / this, src/merge/); a test holds the two equal.
ANGSTROM_PER_BOHR = 0.52917721092
BOHR_PER_ANGSTROM = 1.0 / ANGSTROM_PER_BOHR

# CODATA 2018: the hartree in wavenumbers and in millielectronvolts, as the
# coupling's J is printed
HARTREE_IN_CM = 219474.6313632
HARTREE_IN_MEV = 27211.386245988
