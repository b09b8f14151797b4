"""fragmerge-psi4: runs UHF in Psi4 from the orbitals of an fchk file.

    fragmerge-psi4 merged.fchk [--basis NAME] [--output FILE]

Builds the file's molecule (atomic numbers, an atom of nuclear charge 0
as a ghost atom of its element, coordinates in bohr, charge,
multiplicity; no_com, no_reorient, symmetry c1) in the basis named on the
file's second line, or NAME, checks that this Psi4 basis set is the
file's basis and that the molecule has the file's alpha and beta
electrons, and runs UHF from the file's occupied orbitals.  Prints the
energy, <S^2> and the number of iterations on stdout.

Exit status 0: converged; 1: the file cannot be used (unreadable, basis
does not match, electron counts other than the molecule's), the --output
file cannot be written, UHF did not converge, or Psi4 or numpy cannot be
imported; 2: a wrong command line.  Every refusal is one line on stderr.
"""

import argparse
import atexit
import contextlib
import io
import os
import shutil
import sys
import tempfile

PROG = "fragmerge-psi4"


def _parser():
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Run UHF in Psi4 from the orbitals of a formatted "
                    "checkpoint file (e.g. fragmerge's merged.fchk) and "
                    "print its energy, <S^2> and iterations.")
    p.add_argument("fchk", help="the formatted checkpoint file")
    p.add_argument("--basis", metavar="NAME",
                   help="Psi4 basis set (default: the one named on the "
                        "file's second line)")
    p.add_argument("--output", metavar="FILE",
                   help="write Psi4's own output there (default: none)")
    return p


def _fail(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    return 1


def main(argv=None):
    args = _parser().parse_args(argv)
    output = os.path.abspath(args.output) if args.output else os.devnull

    try:
        import numpy  # noqa: F401
    except ImportError as e:
        return _fail(f"numpy cannot be imported by {sys.executable} ({e}); "
                     f"{PROG} needs Psi4 and numpy: on Debian, apt-get "
                     f"install psi4 python3-numpy, and run it with "
                     f"/usr/bin/python3")
    from .basis_order import BasisMismatch
    from .fchk import Fchk, FchkError
    from . import psi4_uhf

    try:
        fchk = Fchk(args.fchk)   # messages name it as given
    except FchkError as e:
        return _fail(str(e))

    # Psi4 reports an output file it cannot open with a traceback: open it
    # here first (Psi4 truncates it when it starts), for a one-line refusal.
    try:
        with open(output, "a"):
            pass
    except OSError as e:
        return _fail(f"cannot write Psi4's output to {args.output}: "
                     f"{e.strerror}")

    # Psi4 writes timer.dat and scratch files into the working directory,
    # some only at exit: work in a temporary directory, removed after
    # Psi4's own exit handlers (registered first, so it runs last).
    work = tempfile.mkdtemp(prefix="fragmerge-psi4-")
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)
    psi4, why = psi4_uhf.import_psi4()
    if psi4 is None:
        return _fail(f"psi4 cannot be imported by {sys.executable} ({why}); "
                     f"on Debian: apt-get install psi4, and run "
                     f"{PROG} with /usr/bin/python3")
    psi4.set_output_file(output, False)
    psi4.core.IOManager.shared_object().set_default_path(work)

    # Psi4's Python layer prints some errors itself before raising them;
    # the one-line message below says it instead.
    chatter = io.StringIO()
    try:
        with contextlib.redirect_stdout(chatter):
            result = psi4_uhf.uhf_from_fchk(psi4, fchk, args.basis)
    except (BasisMismatch, FchkError) as e:
        return _fail(str(e))
    except Exception as e:  # Psi4's own errors
        kind = type(e).__name__
        if kind == "BasisSetNotFound":
            name = args.basis or fchk.basis_name
            return _fail(f"Psi4 has no basis set {name} for all atoms of "
                         f"{args.fchk}")
        if kind == "SCFConvergenceError":
            return _fail(f"UHF in Psi4 did not converge in "
                         f"{psi4_uhf.SCF_OPTIONS['maxiter']} iterations")
        text = " ".join(str(e).split())
        return _fail(f"UHF in Psi4 failed: {kind}: {text}")

    print(f"UHF from {args.fchk}: {result.basis_name}, {result.num_basis} "
          f"basis functions, {result.alpha_electrons} alpha + "
          f"{result.beta_electrons} beta electrons")
    print(f"energy      {result.energy:.8f} Eh")
    # <S^2> >= 0; a rounding error must not print as -0.000
    print(f"<S^2>       {max(result.s_squared, 0.0):.3f}")
    print(f"iterations  {result.iterations}")
    return 0
