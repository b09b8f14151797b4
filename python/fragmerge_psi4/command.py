"""fragmerge-psi4: runs UHF or UKS in Psi4 from the orbitals of an fchk file.

    fragmerge-psi4 merged.fchk [--basis NAME] [--method NAME] [--threads N]
                               [--output FILE]
    fragmerge-psi4 coupling [DIR] [--method NAME] [--threads N] [--json]

Builds the file's molecule (atomic numbers, an atom of nuclear charge 0
as a ghost atom of its element, coordinates in bohr, charge,
multiplicity; no_com, no_reorient, symmetry c1) in the basis named on the
file's second line, or NAME, checks that this Psi4 basis set is the
file's basis and that the molecule has the file's alpha and beta
electrons, and runs UHF (--method hf, the default) or UKS with a Psi4
functional from the file's occupied orbitals.  Prints the method, basis
and SCF type, the energy, <S^2>, the number of iterations and the
Mulliken spin populations of the guess and of the converged state.
`coupling` is coupling_command.py.

Exit status 0: converged, with the guess's spins kept; 1: the file cannot
be used (unreadable, basis does not match, electron counts other than the
molecule's), the --output file cannot be written, an unknown method, Psi4
would not start from the file's orbitals, the SCF did not converge, or
Psi4 or numpy cannot be imported; 2: a wrong command line; 3: converged,
but the state lost the guess's spin pattern (named on stderr; the figures
are still printed).  Every refusal is one line on stderr.
"""

import argparse
import atexit
import contextlib
import io
import os
import shutil
import sys
import tempfile
import textwrap

PROG = "fragmerge-psi4"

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


def _parser():
    p = argparse.ArgumentParser(
        prog=PROG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=textwrap.fill(
            "Run UHF or UKS in Psi4 from the orbitals of a formatted "
            "checkpoint file (e.g. fragmerge's merged.fchk) and "
            "print its energy, <S^2>, iterations and Mulliken spin "
            "populations.  'fragmerge-psi4 coupling --help': the "
            "high-spin and broken-symmetry states of a directory "
            "prepared for fragmerge, and J.", 79, break_on_hyphens=False),
        epilog=EXIT_STATUS_HELP)
    p.add_argument("fchk", help="the formatted checkpoint file")
    p.add_argument("--basis", metavar="NAME",
                   help="Psi4 basis set (default: the one named on the "
                        "file's second line)")
    p.add_argument("--output", metavar="FILE",
                   help="write Psi4's own output there (default: none)")
    p.add_argument("--method", metavar="NAME", default="hf", help=METHOD_HELP)
    p.add_argument("--threads", metavar="N", type=int, default=1,
                   help=THREADS_HELP)
    return p


def _fail(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    return 1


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


def start_psi4(output, threads):
    """Imports Psi4 and sets it up in a temporary working directory, which
    becomes the current one (so relative names must be resolved before);
    returns (psi4, None) or (None, the one-line reason)."""
    from . import psi4_uhf

    # Psi4 writes timer.dat and scratch files into the working directory,
    # some only at exit: work in a temporary directory, removed after
    # Psi4's own exit handlers (registered first, so it runs last).
    work = tempfile.mkdtemp(prefix="fragmerge-psi4-")
    atexit.register(shutil.rmtree, work, True)
    os.chdir(work)
    psi4, why = psi4_uhf.import_psi4()
    if psi4 is None:
        return None, (f"psi4 cannot be imported by {sys.executable} ({why}); "
                      f"on Debian: apt-get install psi4, and run "
                      f"{PROG} with /usr/bin/python3")
    psi4.set_output_file(output, False)
    psi4.core.IOManager.shared_object().set_default_path(work)
    psi4.set_num_threads(max(threads, 1), quiet=True)
    return psi4, None


def psi4_failure(e, method_label, fchk_name, basis_name):
    """The one line for an error raised by Psi4 while it runs a file."""
    from . import psi4_uhf
    kind = type(e).__name__
    if kind == "BasisSetNotFound":
        return (f"Psi4 has no basis set {basis_name} for all atoms of "
                f"{fchk_name}")
    if kind == "SCFConvergenceError":
        return (f"{method_label} in Psi4 did not converge in "
                f"{psi4_uhf.SCF_OPTIONS['maxiter']} iterations")
    text = " ".join(str(e).split())
    return f"{method_label} in Psi4 failed: {kind}: {text}"


def run_scf(psi4, fchk, method, basis):
    """scf_state.scf_from_fchk() with Psi4's chatter kept off stdout;
    returns (ScfState, None) or (None, the one-line reason)."""
    from .basis_order import BasisMismatch
    from .fchk import FchkError
    from .scf_state import GuessNotTaken, scf_from_fchk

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


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["coupling"]:
        from .coupling_command import main as coupling_main
        return coupling_main(argv[1:])
    args = _parser().parse_args(argv)
    output = os.path.abspath(args.output) if args.output else os.devnull

    why = numpy_missing()
    if why:
        return _fail(why)
    from .fchk import Fchk, FchkError
    from .methods import UnknownMethod, resolve_method
    from .spin_populations import check_sums, describe_lost, lost_spins, \
        spin_table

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

    psi4, why = start_psi4(output, args.threads)
    if psi4 is None:
        return _fail(why)
    try:
        method = resolve_method(args.method)
    except UnknownMethod as e:
        return _fail(str(e))
    result, why = run_scf(psi4, fchk, method, args.basis)
    if result is None:
        return _fail(why)

    complaint = check_sums(result)
    if complaint:
        return _fail(complaint)
    unpaired = result.alpha_electrons - result.beta_electrons
    print(f"{result.method_label} from {args.fchk}: {result.basis_name}, "
          f"{result.num_basis} basis functions, {result.alpha_electrons} "
          f"alpha + {result.beta_electrons} beta electrons, SCF type "
          f"{result.scf_type}")
    print(f"energy      {result.energy:.8f} Eh")
    # <S^2> >= 0; a rounding error must not print as -0.000
    print(f"<S^2>       {max(result.s_squared, 0.0):.3f}")
    print(f"iterations  {result.iterations}")
    print("Mulliken spin populations (alpha - beta electrons):")
    for line in spin_table(result.elements,
                           [("guess", result.guess_spin),
                            ("converged", result.spin)], unpaired):
        print("  " + line)
    sites = [f"atom {i + 1} ({e})" for i, e in enumerate(result.elements)]
    lost = lost_spins(sites, result.guess_spin, result.spin)
    if lost:
        sys.stdout.flush()
        _fail(f"the converged state lost the guess's spins: "
              f"{describe_lost(lost)}")
        return EXIT_LOST_SPINS
    return 0
