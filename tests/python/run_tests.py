#!/usr/bin/env python3
"""Runs the package's tests that need numpy only (no Psi4): pytest on this folder.

    run_tests.py [PYTEST ARGS...]

The same as `python3 -m pytest -q tests/python` from the source tree, with
python/ importable, no __pycache__ and no .pytest_cache left behind.

Exit status: pytest's (0 all passed); 77 when pytest or numpy cannot be
imported (skipped: on Debian, apt-get install python3-pytest python3-numpy).
"""

import os
import sys

# Before pytest imports anything: its assertion rewriting caches bytecode
# unless this is set.
sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as e:
    print(f"SKIP: {sys.executable} cannot import {e.name}", file=sys.stderr)
    sys.exit(77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", HERE] + sys.argv[1:]))
