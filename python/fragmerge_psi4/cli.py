"""What both commands of fragmerge-psi4 share and that needs nothing beyond
the standard library: the program's name and version, its exit statuses
and help texts, the one-line refusal and warning, the thread count, and
how a run ends on a signal or a closed output pipe (run_command()).

The single-file command (command.py) and `coupling` (coupling_command.py)
import this module at their top; neither imports the other.
"""

import argparse
import contextlib
import os
import signal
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
EXIT_NOT_MINIMUM = 4

EXIT_STATUS_HELP = """exit status:
  0  converged, and every atom (coupling: fragment) that carried at least
     half an unpaired electron in the guess still carries a quarter of its
     sign
  1  refused: a file that cannot be used, an --output that is the input or
     cannot be written, an unknown method (or one with an empirical
     dispersion correction, or a double hybrid), Psi4 would start from
     another guess, no convergence, fragmerge failed (coupling), Psi4 or
     numpy missing; one line on stderr
  2  a wrong command line (also --threads below 1)
  3  converged, but the spins were lost, or (coupling) a state converged
     into another pattern or (three or more centres) a state's SCF failed:
     one line on stderr per state naming the atoms or fragments and their
     figures; the results are still printed, J from the other states only
  4  converged, but a state is not a minimum: its orbital Hessian has a
     negative eigenvalue (--stability check, or still after following):
     one line on stderr naming the state and the value; the results are
     still printed, J from the other states only; 4 also when spins were
     lost as well
  130  stopped by SIGINT (143: SIGTERM, 129: SIGHUP; 128 + the signal's
       number): one line on stderr, the temporary files removed
  141  output into a closed pipe: ends quietly, as SIGPIPE ends a command
"""

METHOD_HELP = ("hf (UHF, the default) or a Psi4 functional, run as UKS: "
               "b3lyp, pbe0, tpssh, pbe, ...")
THREADS_HELP = ("threads for Psi4, at least 1 (default: 1); at most the CPUs "
                "this process may use")

# The signals that end a run: each raises Interrupted, so that every
# `with` block and atexit handler cleans up; the exit status is 128 + the
# signal's number, as a shell reports a command the signal ended.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Refusal(Exception):
    """One line for stderr, exit status EXIT_REFUSED."""


def fail(message):
    """Prints the one-line refusal on stderr; returns EXIT_REFUSED."""
    print(f"{PROG}: {message}", file=sys.stderr)
    return EXIT_REFUSED


def warn(message):
    """Prints a one-line warning on stderr; the run goes on."""
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def thread_count(text):
    """--threads N for argparse: an integer of at least 1 (a usage error,
    exit status 2, otherwise)."""
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if n < 1:
        raise argparse.ArgumentTypeError(f"{n}: at least 1 thread")
    return n


def available_cpus():
    """The CPUs this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def usable_threads(requested):
    """(threads to run, None) or (fewer threads, the one-line warning): more
    threads than CPUs gain nothing, and Psi4 1.3.2 computes wrong energies
    or crashes with many of them."""
    cpus = available_cpus()
    if requested <= cpus:
        return requested, None
    return cpus, (f"--threads {requested}: this process may use {cpus} CPU"
                  f"{'s' if cpus != 1 else ''}; running {cpus} thread"
                  f"{'s' if cpus != 1 else ''}")


class Interrupted(BaseException):
    """A stop signal arrived (a BaseException, as KeyboardInterrupt is, so
    that no `except Exception` takes it for a failure of the run)."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum

    @property
    def name(self):
        return signal.Signals(self.signum).name


def _raise_interrupted(signum, frame):
    # the cleanup that follows runs to its end: later signals wait for no one
    for s in STOP_SIGNALS:
        signal.signal(s, signal.SIG_IGN)
    raise Interrupted(signum)


@contextlib.contextmanager
def _stop_signals_raise():
    previous = {s: signal.getsignal(s) for s in STOP_SIGNALS}
    for s in STOP_SIGNALS:
        if previous[s] != signal.SIG_IGN:   # nohup's SIGHUP stays ignored
            signal.signal(s, _raise_interrupted)
    try:
        yield
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)


def _quiet_stdout():
    """Points stdout at /dev/null, so that the interpreter's last flush into
    a closed pipe says nothing."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def run_command(command, argv):
    """Runs command(argv) and returns its exit status.  A stop signal ends it
    with one line on stderr and 128 + the signal's number, after every
    `with` block it was in has been left (atexit handlers run after, as the
    interpreter exits); output into a closed pipe ends it quietly with the
    status of a command SIGPIPE ended (141), as command-line tools end."""
    try:
        with _stop_signals_raise():
            status = command(argv)
            sys.stdout.flush()
            return status
    except Interrupted as e:
        print(f"{PROG}: interrupted by {e.name}", file=sys.stderr)
        return 128 + e.signum
    except BrokenPipeError:
        _quiet_stdout()
        return 128 + signal.SIGPIPE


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
