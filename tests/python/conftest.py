"""Shared by the package's numpy-only tests: the package under test is the
source tree's python/fragmerge_psi4, whatever else is installed."""

import os
import sys

sys.dont_write_bytecode = True
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "python"))
