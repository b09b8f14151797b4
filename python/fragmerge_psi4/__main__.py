"""python3 -m fragmerge_psi4 FCHK [options] | coupling [DIR] [options]: see main.py."""

import sys

from .main import main

sys.exit(main())
