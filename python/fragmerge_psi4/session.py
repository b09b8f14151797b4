"""Psi4 for one run of a command: started in a temporary working directory,
and an SCF from an fchk file's orbitals with every failure as one line.

Needs Psi4 and numpy.
"""

import atexit
import contextlib
import io
import os
import shutil
import sys
import tempfile

from .basis_order import BasisMismatch
from .cli import PROG, usable_threads, warn
from .fchk import FchkError
from .psi4_uhf import SCF_OPTIONS, import_psi4
from .scf_state import GuessNotTaken, scf_from_fchk


def output_problem(psi4, output, output_name):
    """None, or why Psi4 may not write its output to the file `output`
    (absolute; `output_name` as the user gave it): Psi4 truncates it when
    it starts, so it must not lie in the data Psi4 reads (its basis sets,
    also through a link), and it must be writable (Psi4 itself would
    report that with a traceback)."""
    data = os.path.realpath(psi4.core.get_datadir())
    target = os.path.realpath(output)
    if os.path.commonpath([data, target]) == data:
        return f"--output {output_name} lies in the data Psi4 reads ({data}): nothing written"
    try:
        with open(output, "a"):
            pass
    except OSError as e:
        return f"cannot write Psi4's output to {output_name}: {e.strerror}"
    return None


def import_psi4_to_work():
    """Imports Psi4 in a temporary working directory, which becomes the
    current one (so relative names must be resolved before); returns
    (psi4, None) or (None, the one-line reason)."""
    # Psi4 writes timer.dat and scratch files into the working directory,
    # some only at exit: work in a temporary directory, removed after
    # Psi4's own exit handlers (registered first, so it runs last).
    work = tempfile.mkdtemp(prefix="fragmerge-psi4-")
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)
    psi4, why = import_psi4()
    if psi4 is None:
        return None, (f"psi4 cannot be imported by {sys.executable} ({why}); "
                      f"on Debian: apt-get install psi4, and run "
                      f"{PROG} with /usr/bin/python3")
    return psi4, None


def set_up_psi4(psi4, output, threads, output_name=None):
    """Psi4's output into the file `output` (checked by output_problem()
    when the user named it, `output_name`), its scratch files into the
    working directory, `threads` threads, at most the CPUs this process may
    use (a warning says so); returns None or the one-line reason."""
    if output_name is not None:
        why = output_problem(psi4, output, output_name)
        if why:
            return why
    psi4.set_output_file(output, False)
    psi4.core.IOManager.shared_object().set_default_path(os.getcwd())
    threads, warning = usable_threads(threads)
    if warning:
        warn(warning)
    psi4.set_num_threads(threads, quiet=True)
    return None


def start_psi4(output, threads, output_name=None):
    """import_psi4_to_work() and set_up_psi4(): (psi4, None) or (None, the
    one-line reason)."""
    psi4, why = import_psi4_to_work()
    if psi4 is not None:
        why = set_up_psi4(psi4, output, threads, output_name)
    return (None, why) if why else (psi4, None)


def psi4_failure(e, method_label, fchk_name, basis_name):
    """The one line for an error raised by Psi4 while it runs a file."""
    kind = type(e).__name__
    if kind == "BasisSetNotFound":
        return (f"Psi4 has no basis set {basis_name} for all atoms of "
                f"{fchk_name}")
    if kind == "SCFConvergenceError":
        return (f"{method_label} in Psi4 did not converge in "
                f"{SCF_OPTIONS['maxiter']} iterations")
    text = " ".join(str(e).split())
    return f"{method_label} in Psi4 failed: {kind}: {text}"


def run_scf(psi4, fchk, method, basis):
    """scf_state.scf_from_fchk() with Psi4's chatter kept off stdout;
    returns (ScfState, None) or (None, the one-line reason)."""
    # Psi4's Python layer prints some errors itself before raising them;
    # the one-line message says it instead.
    chatter = io.StringIO()
    try:
        with contextlib.redirect_stdout(chatter):
            return scf_from_fchk(psi4, fchk, method, basis), None
    except (BasisMismatch, FchkError, GuessNotTaken) as e:
        return None, str(e)
    except Exception as e:  # Psi4's own errors
        return None, psi4_failure(e, method.label, fchk.path,
                                  basis or fchk.basis_name)
