#!/usr/bin/env python3
"""Closing the loop with Psi4 when the molecule's atoms are not in fragment
order.

    test_any_order.py FRAGMERGE SOURCE_DIR

fragmerge runs on the setups tests/setups/ordered and
tests/setups/interleaved in temporary copies: the same two triplet O2 and
water, the molecule's atoms listed fragment by fragment in the first and
interleaved (O, water, O, ...) in the second.  Psi4's UHF then starts from
each merged guess.  Both must reach the same broken-symmetry state: the
same energy to 1e-6 Eh and the same <S^2>, which is that of two triplets
coupled to a singlet (about 2), not a closed-shell one.

Exit status 0: all checks passed; 1: some failed; 77: psi4 cannot be
imported (the test is skipped).  Run with the Python Psi4 was built for
(/usr/bin/python3 on Debian).
"""

import os
import shutil
import subprocess
import sys

from psi4_support import SKIP, configure, fp, import_psi4, work_directory
E_TOL = 1e-6      # Eh: the same state, converged to 1e-8
S2_TOL = 1e-3
# two triplet O2 coupled to a singlet next to water: <S^2> about 2 plus the
# fragments' own spin contamination; a closed-shell state would give 0
S2_BROKEN_SYMMETRY = (1.8, 2.3)


def merged_uhf(psi4, fragmerge, source_dir, work, setup, report):
    """Runs fragmerge on a copy of the setup and UHF from its merged guess;
    returns the UhfResult, or None when fragmerge failed."""
    run_dir = os.path.join(work, setup)
    shutil.copytree(os.path.join(source_dir, "tests", "setups", setup), run_dir)
    os.chdir(run_dir)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True,
                          text=True, timeout=120)
    if not report(proc.returncode == 0 and os.path.exists("merged.fchk"),
                  f"{setup}: fragmerge exits 0 and writes merged.fchk "
                  f"(exit {proc.returncode})"):
        print(proc.stdout + proc.stderr)
        return None
    return fp.uhf_from_fchk(psi4, "merged.fchk")


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    fragmerge = os.path.abspath(argv[1])
    source_dir = os.path.abspath(argv[2])

    work = work_directory("fragmerge-psi4-any-order-")
    psi4 = import_psi4(advice="; Debian: apt-get install psi4, and run with /usr/bin/python3")
    if psi4 is None:
        return SKIP
    configure(psi4, work, memory="1 GB", threads=1)

    failed = []

    def report(ok, what):
        print(f"{'ok  ' if ok else 'FAIL'} - {what}")
        if not ok:
            failed.append(what)
        return ok

    results = {}
    for setup in ("ordered", "interleaved"):
        try:
            result = merged_uhf(psi4, fragmerge, source_dir, work, setup, report)
        except Exception as ex:  # SCFConvergenceError and the like
            report(False, f"{setup}: UHF from the merged guess converges: {ex}")
            continue
        if result is not None:
            results[setup] = result
            print(f"  {setup}: E = {result.energy:.10f}, <S^2> = "
                  f"{result.s_squared:.6f}, {result.iterations} iterations")

    if len(results) == 2:
        ordered, interleaved = results["ordered"], results["interleaved"]
        lo, hi = S2_BROKEN_SYMMETRY
        report(lo < ordered.s_squared < hi,
               f"ordered: <S^2> {ordered.s_squared:.4f} is the broken-symmetry "
               f"state's")
        report(abs(interleaved.energy - ordered.energy) < E_TOL,
               f"interleaved reaches the ordered setup's energy "
               f"({interleaved.energy - ordered.energy:+.2e} Eh)")
        report(abs(interleaved.s_squared - ordered.s_squared) < S2_TOL,
               f"interleaved reaches the ordered setup's <S^2> "
               f"({interleaved.s_squared:.6f} vs {ordered.s_squared:.6f})")
    print(f"{len(failed)} failed")
    return 1 if failed or len(results) != 2 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
