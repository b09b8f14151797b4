"""python3 -m fragmerge_psi4 FCHK [options] | coupling [DIR] [options]: see command.py."""

import sys

from .command import main

sys.exit(main())
