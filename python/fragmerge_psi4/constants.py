"""Physical constants the package shares with the fragmerge binary, each
stated once.  Needs nothing beyond the standard library."""

# The Bohr radius in Angstrom, as the binary has it (kBohrPerAngstrom =
# 1 / this, src/merge/); a test holds the two equal.
ANGSTROM_PER_BOHR = 0.52917721092
BOHR_PER_ANGSTROM = 1.0 / ANGSTROM_PER_BOHR
