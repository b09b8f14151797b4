"""What the tests that need Psi4 share (every test of this folder is marked
psi4 and is skipped when Psi4 cannot be imported).

Fixtures:
  psi4        the psi4 module (fragmerge_psi4.psi4_uhf.import_psi4()), set
              up once for the session: its output file, scratch files and
              timer.dat in a temporary directory, which is the working
              directory from then on (and again at exit) and is removed
              after Psi4's own exit handlers; 1 GB, 1 thread
  fragmerge   the fragmerge binary: $FRAGMERGE, else <source>/build/fragmerge
  launcher    the command fragmerge-psi4: $FRAGMERGE_PSI4, else
              <source>/build/fragmerge-psi4
  source_dir  the source tree's root, a str

The package under test is the source tree's python/fragmerge_psi4.
"""

import atexit
import os
import shutil
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "python"))
sys.dont_write_bytecode = True   # no __pycache__ in the source tree

try:
    from fragmerge_psi4.psi4_uhf import import_psi4
    IMPORT_ERROR = None
except ImportError as e:   # no numpy for this Python: no Psi4 either
    import_psi4 = None
    IMPORT_ERROR = f"{type(e).__name__}: {e}"


def pytest_collection_modifyitems(config, items):
    marker = pytest.mark.psi4
    for item in items:
        if os.path.dirname(str(item.path)) == HERE:
            item.add_marker(marker)


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


def _program(variable, name):
    path = os.environ.get(variable) or os.path.join(SOURCE_DIR, "build", name)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        pytest.skip(f"no {name} at {path} (build it, or set {variable})")
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def fragmerge():
    return _program("FRAGMERGE", "fragmerge")


@pytest.fixture(scope="session")
def launcher():
    return _program("FRAGMERGE_PSI4", "fragmerge-psi4")


@pytest.fixture(scope="session")
def psi4():
    if import_psi4 is None:
        pytest.skip(f"psi4 cannot be imported by {sys.executable} ({IMPORT_ERROR})")
    # Psi4 writes files into the working directory, timer.dat at exit: the
    # directory is made the working one again at exit (pytest goes back to
    # where it started) before Psi4's exit handlers run, and removed after
    # them (atexit runs the handlers last registered first).
    work = tempfile.mkdtemp(prefix="fragmerge-psi4-tests-")
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)
    module, why = import_psi4()
    if module is None:
        pytest.skip(f"psi4 cannot be imported by {sys.executable} ({why}); "
                    f"Debian: apt-get install psi4, and run with /usr/bin/python3")
    atexit.register(os.chdir, work)
    module.set_output_file(os.path.join(work, "psi4.out"), False)
    module.set_memory("1 GB")
    module.set_num_threads(1, quiet=True)
    module.core.IOManager.shared_object().set_default_path(work)
    return module
