"""What both commands share (cli.py): --threads, the CPU cap, how a run ends
on a stop signal; and the tables' atom names and Psi4's thread limit for a
small basis set.  Needs no Psi4."""

import argparse
import os
import signal

import pytest

from fragmerge_psi4 import cli
from fragmerge_psi4.psi4_uhf import pk_thread_limit
from fragmerge_psi4.spin_populations import element_label, spin_table


@pytest.mark.parametrize("text, threads", [("1", 1), ("8", 8), ("99999", 99999), (" 4 ", 4)])
def test_thread_counts(text, threads):
    assert cli.thread_count(text) == threads


@pytest.mark.parametrize("text, message", [
    ("0", "0: at least 1 thread"),
    ("-3", "-3: at least 1 thread"),
    ("two", "not a whole number: 'two'"),
    ("1.5", "not a whole number: '1.5'"),
    ("", "not a whole number: ''"),
])
def test_thread_counts_refused(text, message):
    with pytest.raises(argparse.ArgumentTypeError) as e:
        cli.thread_count(text)
    assert str(e.value) == message


@pytest.mark.parametrize("requested, cpus, threads, warning", [
    (1, 15, 1, None),
    (15, 15, 15, None),
    (16, 15, 15, "--threads 16: this process may use 15 CPUs; running 15 threads"),
    (99999, 1, 1, "--threads 99999: this process may use 1 CPU; running 1 thread"),
])
def test_threads_capped_at_the_cpus(monkeypatch, requested, cpus, threads, warning):
    monkeypatch.setattr(cli, "available_cpus", lambda: cpus)
    assert cli.usable_threads(requested) == (threads, warning)


def test_the_cpus_are_those_of_this_process():
    assert cli.available_cpus() == len(os.sched_getaffinity(0))


@pytest.mark.parametrize("signum", cli.STOP_SIGNALS, ids=lambda s: signal.Signals(s).name)
def test_a_stop_signal_leaves_every_with_block(capsys, signum):
    """The signal raises inside the command: its `with` blocks are left, one
    line is printed, the status is 128 + the signal's number, and the
    handlers are the earlier ones again."""
    left = []

    class Block:
        def __enter__(self):
            return self

        def __exit__(self, *exc):
            left.append(exc[0])

    def command(argv):
        with Block():
            os.kill(os.getpid(), signum)
            return 0      # not reached: the handler raises first

    before = signal.getsignal(signum)
    assert cli.run_command(command, []) == 128 + signum
    assert left == [cli.Interrupted]
    assert capsys.readouterr().err == f"fragmerge-psi4: interrupted by {signal.Signals(signum).name}\n"
    assert signal.getsignal(signum) == before


def test_an_ignored_hangup_stays_ignored():
    """Under nohup SIGHUP is ignored: the run must not end on it."""
    previous = signal.signal(signal.SIGHUP, signal.SIG_IGN)
    try:
        def command(argv):
            os.kill(os.getpid(), signal.SIGHUP)
            return 0
        assert cli.run_command(command, []) == 0
    finally:
        signal.signal(signal.SIGHUP, previous)


def test_the_status_of_a_command_that_ends_normally():
    assert cli.run_command(lambda argv: 3, ["x"]) == 3


@pytest.mark.parametrize("nbf, limit", [(1, 1), (2, 6), (4, 55), (7, 406)])
def test_pk_thread_limit_is_the_unique_quartets_of_functions(nbf, limit):
    """Measured with Psi4 1.3.2: H2 in STO-3G (2) is wrong at 7 threads, in
    6-31G (4) at 56, water in STO-3G (7) at 407; each right at the limit."""
    assert pk_thread_limit(nbf) == limit


@pytest.mark.parametrize("symbol, ghost, label", [
    ("HE", False, "He"), ("HE", True, "Gh(He)"), ("h", True, "Gh(H)"), ("CU", False, "Cu")])
def test_element_labels(symbol, ghost, label):
    assert element_label(symbol, ghost) == label


def test_a_ghost_widens_the_element_column():
    lines = spin_table(["H", "Gh(He)", "H"], [("guess", [1.0, 0.0, -1.0]),
                                             ("converged", [0.9, 0.0, -0.9])], 0)
    assert lines == [
        "atom             guess  converged",
        "   1 H          +1.000     +0.900",
        "   2 Gh(He)     +0.000     +0.000",
        "   3 H          -1.000     -0.900",
        "sum             +0.000     +0.000  (N_alpha - N_beta = 0)",
    ]
    # without a ghost, the table is as it always was
    assert spin_table(["H", "H"], [("guess", [1.0, -1.0])], 0)[:2] == [
        "atom          guess", "   1 H       +1.000"]
