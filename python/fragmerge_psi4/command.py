"""fragmerge-psi4: runs UHF or UKS in Psi4 from the orbitals of an fchk file.

    fragmerge-psi4 merged.fchk [--basis NAME] [--method NAME] [--threads N]
                               [--output FILE] [--stability MODE]
    fragmerge-psi4 coupling [DIR] [--method NAME] [--threads N] [--json]
                            [--stability MODE]

Builds the file's molecule (atomic numbers, an atom of nuclear charge 0
as a ghost atom of its element, coordinates in bohr, charge,
multiplicity; no_com, no_reorient, symmetry c1) in the basis named on the
file's second line, or NAME, checks that this Psi4 basis set is the
file's basis and that the molecule has the file's alpha and beta
electrons, and runs UHF (--method hf, the default) or UKS with a Psi4
functional from the file's occupied orbitals.  Prints the method, basis
and SCF type, the energy, <S^2>, the number of iterations and the
Mulliken spin populations of the guess and of the converged state, and
(--stability, stability_report.py) the lowest eigenvalues of its orbital
Hessian; with --stability follow the state reached from a saddle point.
`coupling` is coupling_command.py; main.py chooses between them.

Exit status 0: converged, with the guess's spins kept; 1: the file cannot
be used (unreadable, basis does not match, electron counts other than the
molecule's), the --output file is the input (also through a link) or
cannot be written, an unknown method (a double hybrid, an empirical
dispersion correction), Psi4 would not start from the file's orbitals,
the SCF did not converge, or Psi4 or numpy cannot be imported; 2: a wrong
command line (--threads below 1); 3: converged, but the state lost the
guess's spin pattern (named on stderr; the figures are still printed);
4: converged, but the state is not a minimum (--stability; its lowest
eigenvalue on stderr; 4 also when its spins are lost as well); 128 + N: stopped by signal N (cli.run_command).  Every refusal is one line
on stderr.  More --threads than CPUs run as many threads as CPUs, with a
warning.
"""

import argparse
import os
import sys
import textwrap

from . import stability_report, stability_text
from .cli import EXIT_LOST_SPINS, EXIT_NOT_MINIMUM, EXIT_STATUS_HELP, \
    METHOD_HELP, PROG, THREADS_HELP, VERSION_TEXT, fail, thread_count
from .fchk import Fchk, FchkError
from .methods import UnknownMethod, resolve_method
from .session import import_psi4_to_work, run_scf, set_up_psi4
from .spin_populations import check_sums, describe_lost, lost_spins, \
    spin_table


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
    p.add_argument("--threads", metavar="N", type=thread_count, default=1,
                   help=THREADS_HELP)
    stability_text.add_option(p)
    p.add_argument("--version", action="version", version=VERSION_TEXT)
    return p


def same_file(a, b):
    """Whether two names are one file (also through a link): the same
    device and inode.  False when either does not exist."""
    try:
        sa, sb = os.stat(a), os.stat(b)
    except OSError:
        return False
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def main(argv=None):
    args = _parser().parse_args(argv)
    output = os.path.abspath(args.output) if args.output else os.devnull

    try:
        fchk = Fchk(args.fchk)   # messages name it as given
    except FchkError as e:
        return fail(str(e))
    # Psi4 truncates its output file when it starts: never the file it reads
    if args.output and same_file(output, args.fchk):
        return fail(f"--output {args.output} is the file the run reads ({args.fchk}): "
                    f"nothing written")
    psi4, why = import_psi4_to_work()
    if psi4 is None:
        return fail(why)
    try:
        method = resolve_method(args.method)   # before the output file is touched
    except UnknownMethod as e:
        return fail(str(e))
    if args.stability != "off":
        why = stability_report.refusal_for(psi4, method)
        if why:
            return fail(why)
    why = set_up_psi4(psi4, output, args.threads, args.output)
    if why:
        return fail(why)
    first, why = run_scf(psi4, fchk, method, args.basis)
    if first is None:
        return fail(why)
    analysed, why = stability_report.analyse(psi4, first, method,
                                             args.stability)
    if analysed is None:
        return fail(why)
    result = analysed.reported

    for state in [s.state for s in analysed.states]:
        complaint = check_sums(state)
        if complaint:
            return fail(complaint)
    unpaired = result.alpha_electrons - result.beta_electrons
    print(f"{result.method_label} from {args.fchk}: {result.basis_name}, "
          f"{result.num_basis} basis functions, {result.alpha_electrons} "
          f"alpha + {result.beta_electrons} beta electrons, SCF type "
          f"{result.scf_type}")
    print(f"energy      {result.energy:.8f} Eh")
    # <S^2> >= 0; a rounding error must not print as -0.000
    print(f"<S^2>       {max(result.s_squared, 0.0):.3f}")
    print(f"iterations  {result.iterations}")
    for line in stability_report.state_lines(analysed):
        print(line)
    print("Mulliken spin populations (alpha - beta electrons):")
    for line in spin_table(result.elements,
                           [("guess", result.guess_spin)]
                           + stability_report.spin_columns(analysed)
                           + [("converged", result.spin)], unpaired):
        print("  " + line)
    sites = [f"atom {i + 1} ({e})" for i, e in enumerate(result.elements)]
    lost = lost_spins(sites, result.guess_spin, result.spin)
    status = 0
    sys.stdout.flush()
    if lost:
        fail(f"the converged state lost the guess's spins: "
              f"{describe_lost(lost)}")
        status = EXIT_LOST_SPINS
    if not analysed.is_minimum:
        fail(stability_text.not_minimum_line(
            "the converged state", stability_report.json_entry(analysed)))
        status = EXIT_NOT_MINIMUM
    return status
