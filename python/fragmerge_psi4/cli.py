"""What both commands of fragmerge-psi4 share and that needs nothing beyond
the standard library: the program's name, its exit statuses and help
texts, and the one-line refusal.

The single-file command (command.py) and `coupling` (coupling_command.py)
import this module at their top; neither imports the other.
"""

import os
import sys

PROG = "fragmerge-psi4"


def _read_version():
    # VERSION beside this module: the one file that gives fragmerge its
    # version too (CMakeLists.txt and pyproject.toml read it)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "VERSION"),
              encoding="ascii") as f:
        return f.read().strip()


VERSION = _read_version()
VERSION_TEXT = f"{PROG} {VERSION}"   # --version, as `fragmerge --version` prints

EXIT_OK = 0
EXIT_REFUSED = 1
EXIT_USAGE = 2
EXIT_LOST_SPINS = 3

EXIT_STATUS_HELP = """exit status:
  0  converged, and every atom (coupling: fragment) that carried at least
     half an unpaired electron in the guess still carries a quarter of its
     sign
  1  refused: a file that cannot be used, an unknown method, Psi4 would
     start from another guess, no convergence, fragmerge failed (coupling),
     Psi4 or numpy missing; one line on stderr
  2  a wrong command line
  3  converged, but the spins were lost (one line on stderr naming the
     atoms or fragments and their figures); the results are still printed
"""

METHOD_HELP = ("hf (UHF, the default) or a Psi4 functional, run as UKS: "
               "b3lyp, pbe0, tpssh, pbe, ...")
THREADS_HELP = "threads for Psi4 (default: 1)"


class Refusal(Exception):
    """One line for stderr, exit status EXIT_REFUSED."""


def fail(message):
    """Prints the one-line refusal on stderr; returns EXIT_REFUSED."""
    print(f"{PROG}: {message}", file=sys.stderr)
    return EXIT_REFUSED


def numpy_missing():
    """None, or the one line saying that numpy cannot be imported."""
    try:
        import numpy  # noqa: F401
    except ImportError as e:
        return (f"numpy cannot be imported by {sys.executable} ({e}); "
                f"{PROG} needs Psi4 and numpy: on Debian, apt-get "
                f"install psi4 python3-numpy, and run it with "
                f"/usr/bin/python3")
    return None
