#!/usr/bin/env python3
"""Where the time of `fragmerge-psi4 coupling` goes, in one run: the job's
wall time (one process, and with --jobs K) against Psi4's own SCF of the
same states from the same guesses, run one after another in one process.

    /usr/bin/python3 bench/coupling_cost.py LAUNCHER DIR [--method NAME]
        [--threads N] [--jobs K ...] [--save DIR2] [--output FILE]

The job saves its merged guesses (--save) into a temporary directory; the
reference then imports Psi4 once and, for each saved guess, builds the
molecule and wavefunction, sets the guess (guess_Ca/guess_Cb) and runs
initialize() (one- and two-electron integrals, the DFT grid), iterations()
and finalize_energy(), each timed.  Every figure is a wall time in
seconds on a machine that may be shared: compare figures of one run.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))


def job(launcher, directory, method, threads, jobs, save, output=None):
    command = [launcher, "coupling", directory, "--method", method,
               "--threads", str(threads), "--jobs", str(jobs)]
    if save:
        command += ["--save", save]
    start = time.perf_counter()
    proc = subprocess.run(command, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if proc.returncode not in (0, 3):
        sys.exit(f"the job failed (exit {proc.returncode}): {proc.stderr}")
    if output:
        with open(output, "w") as f:
            f.write(proc.stdout + proc.stderr)
    return wall


def psi4_alone(saved, method, threads):
    """Psi4's own SCF of each saved guess, one after another."""
    from fragmerge_psi4.fchk import Fchk
    from fragmerge_psi4.psi4_uhf import import_psi4, occupied_guess, \
        orbitals_from_fchk, set_up
    start = time.perf_counter()
    work = tempfile.mkdtemp(prefix="coupling-cost-")
    os.chdir(work)
    psi4, why = import_psi4()
    if psi4 is None:
        sys.exit(why)
    psi4.set_output_file(os.devnull, False)
    psi4.core.IOManager.shared_object().set_default_path(work)
    psi4.set_num_threads(threads, quiet=True)
    times = {"Psi4 import": time.perf_counter() - start, "set-up": 0.0,
             "initialize (integrals, grid, guess)": 0.0, "iterations": 0.0,
             "finalize": 0.0}
    iterations = 0
    reference = "UHF" if method == "hf" else "UKS"
    name = "scf" if method == "hf" else method
    for path in sorted(glob.glob(os.path.join(saved, "merged_*.fchk"))):
        t = [time.perf_counter()]
        fchk = Fchk(path)
        mol = set_up(psi4, fchk)
        psi4.set_options({"reference": reference.lower()})
        base = psi4.core.Wavefunction.build(
            mol, psi4.core.get_global_option("BASIS"))
        s = psi4.core.MintsHelper(base.basisset()).ao_overlap().to_array()
        ca, cb = orbitals_from_fchk(fchk, base.basisset())
        wfn = psi4.proc.scf_wavefunction_factory(name, base, reference)
        ga, gb = occupied_guess(psi4, ca, cb, base.nalpha(), base.nbeta(), s)
        wfn.guess_Ca(ga)
        wfn.guess_Cb(gb)
        t.append(time.perf_counter())
        wfn.initialize()
        t.append(time.perf_counter())
        wfn.iterations()
        t.append(time.perf_counter())
        wfn.finalize_energy()
        t.append(time.perf_counter())
        iterations += wfn.iteration_
        for key, a, b in zip(list(times)[1:], t, t[1:]):
            times[key] += b - a
    times["total"] = time.perf_counter() - start
    return times, iterations


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("launcher")
    p.add_argument("dir")
    p.add_argument("--method", default="hf")
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--jobs", type=int, nargs="*", default=[])
    p.add_argument("--save", metavar="DIR2",
                   help="keep the job's merged guesses and records there "
                        "(default: a temporary directory)")
    p.add_argument("--output", metavar="FILE",
                   help="write the one-process job's output there")
    args = p.parse_args()
    directory = os.path.abspath(args.dir)
    saved = (os.path.abspath(args.save) if args.save
             else tempfile.mkdtemp(prefix="coupling-cost-saved-"))
    output = os.path.abspath(args.output) if args.output else None
    rows = [(f"coupling, one process, {args.threads} threads",
             job(args.launcher, directory, args.method, args.threads, 1,
                 saved, output))]
    for k in args.jobs:
        rows.append((f"coupling --jobs {k}, {max(1, args.threads // k)} "
                     f"threads each", job(args.launcher, directory,
                                          args.method, args.threads, k,
                                          None)))
    times, iterations = psi4_alone(saved, args.method, args.threads)
    states = len(glob.glob(os.path.join(saved, "merged_*.fchk")))
    print(f"{directory}: {states} states, {args.method}, {args.threads} "
          f"threads; wall times in seconds")
    for what, wall in rows:
        print(f"  {what:48s} {wall:8.2f}")
    print(f"  Psi4's own SCF of the same guesses, one after another "
          f"({iterations} iterations):")
    for what, wall in times.items():
        print(f"    {what:46s} {wall:8.2f}")


if __name__ == "__main__":
    main()
