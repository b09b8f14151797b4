"""python3 -m fragmerge_psi4 merged.fchk [--basis NAME]: see command.py."""

import sys

from .command import main

sys.exit(main())
