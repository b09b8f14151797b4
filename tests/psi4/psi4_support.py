"""For tests/psi4/test_coupling.py only, until it is a pytest file (then this
file goes): the source tree's package on the import path, a tally of
checks, and a temporary working directory with Psi4 imported.  Every other
test of this folder uses the fixtures of conftest.py.
"""

import atexit
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# the project's own package, fragmerge_psi4, from the source tree
PACKAGE_DIR = os.path.join(SOURCE, "python")
sys.path.insert(0, PACKAGE_DIR)
sys.dont_write_bytecode = True   # no __pycache__ in the source tree

# Imports its parts on first use: this needs neither numpy nor Psi4.
import fragmerge_psi4 as fp  # noqa: E402

SKIP = 77   # the exit status of a skipped test


class Checks:
    """Counts passed and failed checks, printing one line for each."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   - {what}")
        else:
            self.failed += 1
            print(f"FAIL - {what}")
            if detail:
                print("       " + detail.replace("\n", "\n       "))
        return ok


def work_directory(prefix):
    """A new temporary directory, made the working directory. Psi4 writes
    timer.dat and scratch files into the working directory, some only at
    exit: the directory is removed after Psi4's own exit handlers (which
    register when psi4 is imported, later than this, and so run first)."""
    work = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)
    return work


def import_psi4(import_error=None, advice=""):
    """The psi4 module, or None after printing the SKIP line when it cannot
    be imported. `import_error`: what importing the test's own prerequisites
    raised already, if anything; `advice` follows the reason."""
    if import_error is not None:
        psi4, why = None, f"{type(import_error).__name__}: {import_error}"
    else:
        try:
            psi4, why = fp.import_psi4()
        except ImportError as e:   # no numpy for this Python
            psi4, why = None, f"{type(e).__name__}: {e}"
    if psi4 is None:
        print(f"SKIP: psi4 cannot be imported by {sys.executable} ({why}){advice}")
    return psi4


def configure(psi4, work, scratch=True, memory=None, threads=None):
    """Psi4's output file psi4.out in `work`, with its scratch files there
    too when `scratch`; `memory` ("1 GB") and `threads` when given."""
    psi4.set_output_file(os.path.join(work, "psi4.out"), False)
    if memory is not None:
        psi4.set_memory(memory)
    if threads is not None:
        psi4.set_num_threads(threads)
    if scratch:
        psi4.core.IOManager.shared_object().set_default_path(work)
