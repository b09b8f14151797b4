#!/usr/bin/env python3
"""Runs pytest for CTest: the package's numpy-only tests and the tests that
need Psi4.

    run_pytest.py [--require MODULE]... PYTEST ARGS...

The same as `python3 -m pytest ARGS` from the source tree (pytest.ini
there), leaving no __pycache__ and no .pytest_cache behind.

Exit status: pytest's (0: all passed); 77 (CTest's skip) when a required
module cannot be imported, or when every test collected was skipped (Psi4
missing, or the binaries not built).
"""

import importlib
import sys

# Before pytest imports anything: its assertion rewriting caches bytecode
# unless this is set.
sys.dont_write_bytecode = True
# This script's folder holds the folder psi4/ (the tests), which would be
# imported as the psi4 module.
sys.path.pop(0)

try:
    import pytest
except ImportError as e:   # reported as a skip by main()
    pytest = None
    PYTEST_MISSING = e.name

SKIP = 77


class Outcomes:
    """A pytest plugin counting the tests that ran and those skipped."""

    def __init__(self):
        self.ran = 0
        self.skipped = []

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped.append(report)
        elif report.when == "call" or report.failed:
            self.ran += 1


def main(argv):
    required = []
    while argv[:1] == ["--require"] and len(argv) >= 2:
        required.append(argv[1])
        argv = argv[2:]
    missing = PYTEST_MISSING if pytest is None else None
    for name in required:
        if missing is None:
            try:
                importlib.import_module(name)
            except ImportError as e:
                missing = e.name
    if missing is not None:
        print(f"SKIP: {sys.executable} cannot import {missing}", file=sys.stderr)
        return SKIP
    outcomes = Outcomes()
    status = pytest.main(["-q", "-rs", "-p", "no:cacheprovider"] + argv, plugins=[outcomes])
    if status == pytest.ExitCode.OK and outcomes.ran == 0 and outcomes.skipped:
        print(f"SKIP: all {len(outcomes.skipped)} tests skipped", file=sys.stderr)
        return SKIP
    return int(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
