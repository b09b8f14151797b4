"""The single-file command guards what the user has and the machine it runs
on: an --output that is the input (also through a link) is refused; a
functional with an empirical dispersion correction is refused with the true
reason while VV10 ones run to Psi4's own energy; --threads below 1 is a usage
error, above the CPUs a warning and a cap, and a basis set too small for
the threads still gives Psi4's energy; a stop signal ends the run with one
line and 128 + its number, leaving no temporary directory; output into a
closed pipe ends quietly.  Each case in a directory of its own with TMPDIR
inside it, so that anything the run leaves behind shows."""

import os
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass

import pytest

OPTIONS = {"scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-8}
E_TOL = 1e-6     # Eh: the command converges to 1e-8 and prints 8 decimals


def snapshot(directory):
    """{relative path: bytes or link target} of everything under directory."""
    files = {}
    for root, dirs, names in os.walk(directory):
        for name in dirs + names:
            path = os.path.join(root, name)
            key = os.path.relpath(path, directory)
            if os.path.islink(path):
                files[key] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    files[key] = f.read()
            else:
                files[key] = "directory"
    return files


@dataclass
class Files:
    """A directory of fchk files Psi4 wrote, and Psi4's own energies."""
    directory: object
    energies: dict     # {(file, method): Psi4's energy}


def psi4_file(psi4, directory, name, geometry, basis, reference_methods):
    """Psi4's UHF of the molecule written as name.fchk; Psi4's own energies
    of the methods (from its default guess) into a dict."""
    energies = {}
    for method in ("scf",) + reference_methods:
        psi4.core.clean()
        psi4.core.clean_options()
        mol = psi4.geometry(geometry + "\nsymmetry c1\nno_com\nno_reorient")
        psi4.set_options(dict(OPTIONS, basis=basis,
                              reference="uhf" if method == "scf" else "uks"))
        energy, wfn = psi4.energy(method, molecule=mol, return_wfn=True)
        energies[(f"{name}.fchk", method)] = energy
        if method == "scf":
            psi4.fchk(wfn, str(directory / f"{name}.fchk"))
    return energies


@pytest.fixture(scope="module")
def files(psi4, tmp_path_factory):
    directory = tmp_path_factory.mktemp("files")
    energies = {}
    # H2 at 3 Angstrom as a triplet: one state whatever the guess
    energies.update(psi4_file(psi4, directory, "triplet", "0 3\nH 0 0 0\nH 0 0 3.0", "6-31G",
                              ("b3lyp", "b3lyp-nl", "wb97x-v")))
    # H2 in STO-3G: 2 basis functions, too few for 7 threads in Psi4 1.3.2's PK
    energies.update(psi4_file(psi4, directory, "h2_sto3g", "0 1\nH 0 0 0\nH 0 0 0.74",
                              "STO-3G", ()))
    return Files(directory, energies)


@pytest.fixture
def run_dir(files, tmp_path):
    """A copy of the files with TMPDIR inside it; after the test nothing
    but the files may be there (TMPDIR empty)."""
    for name in ("triplet.fchk", "h2_sto3g.fchk"):
        shutil.copy(files.directory / name, tmp_path / name)
    (tmp_path / "tmp").mkdir()
    yield tmp_path
    assert os.listdir(tmp_path / "tmp") == [], "a temporary directory was left behind"


def run(launcher, directory, *args, **kwargs):
    env = dict(os.environ, TMPDIR=str(directory / "tmp"))
    return subprocess.run([launcher, *args], cwd=directory, env=env, capture_output=True,
                          text=True, timeout=600, **kwargs)


def energy_of(stdout):
    line = stdout.splitlines()[1]
    assert line.startswith("energy ")
    return float(line.split()[1])


USAGE = "usage: fragmerge-psi4 "
DISPERSION = ("which Psi4 computes from the geometry apart from the SCF and which this "
              "command does not add; name the functional without it (at one geometry the "
              "correction is the same for every spin state)")

# (what, setup in the run directory, arguments, exit status, the last line on stderr)
REFUSALS = [
    ("--output the input", None, ["triplet.fchk", "--output", "triplet.fchk"], 1,
     "fragmerge-psi4: --output triplet.fchk is the file the run reads (triplet.fchk): "
     "nothing written"),
    ("--output a link to the input", "symlink", ["triplet.fchk", "--output", "link.fchk"], 1,
     "fragmerge-psi4: --output link.fchk is the file the run reads (triplet.fchk): "
     "nothing written"),
    ("--output a hard link to the input", "hardlink",
     ["link.fchk", "--output", "triplet.fchk"], 1,
     "fragmerge-psi4: --output triplet.fchk is the file the run reads (link.fchk): "
     "nothing written"),
    ("-D3(BJ)", None, ["triplet.fchk", "--method", "b3lyp-d3bj"], 1,
     f"fragmerge-psi4: b3lyp-d3bj adds an empirical dispersion correction (d3bj), {DISPERSION}"),
    ("-D3(BJ) with --output", None,
     ["triplet.fchk", "--method", "b3lyp-d3bj", "--output", "psi4.log"], 1,
     f"fragmerge-psi4: b3lyp-d3bj adds an empirical dispersion correction (d3bj), {DISPERSION}"),
    ("-D2", None, ["triplet.fchk", "--method", "b97-d"], 1,
     f"fragmerge-psi4: b97-d adds an empirical dispersion correction (d2), {DISPERSION}"),
    ("Chai-Head-Gordon", None, ["triplet.fchk", "--method", "wb97x-d"], 1,
     f"fragmerge-psi4: wb97x-d adds an empirical dispersion correction (chg), {DISPERSION}"),
    ("a double hybrid", None, ["triplet.fchk", "--method", "b2plyp"], 1,
     "fragmerge-psi4: b2plyp is a double hybrid, whose MP2 part is no SCF; name a "
     "functional without one"),
    ("no threads", None, ["triplet.fchk", "--threads", "0"], 2,
     "fragmerge-psi4: error: argument --threads: 0: at least 1 thread"),
    ("negative threads", None, ["triplet.fchk", "--threads=-3"], 2,
     "fragmerge-psi4: error: argument --threads: -3: at least 1 thread"),
    ("coupling, no threads", None, ["coupling", "--threads", "0"], 2,
     "fragmerge-psi4 coupling: error: argument --threads: 0: at least 1 thread"),
    ("threads not a number", None, ["triplet.fchk", "--threads", "two"], 2,
     "fragmerge-psi4: error: argument --threads: not a whole number: 'two'"),
]


@pytest.mark.parametrize("what, setup, args, status, message", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_refusals_change_nothing(launcher, run_dir, what, setup, args, status, message):
    if setup == "symlink":
        os.symlink("triplet.fchk", run_dir / "link.fchk")
    elif setup == "hardlink":
        os.link(run_dir / "triplet.fchk", run_dir / "link.fchk")
    before = snapshot(run_dir)
    proc = run(launcher, run_dir, *args)
    assert (proc.returncode, proc.stdout) == (status, "")
    lines = proc.stderr.splitlines()
    assert lines[-1] == message
    if status == 2:
        assert lines[0].startswith(USAGE)
    else:
        assert len(lines) == 1
    assert snapshot(run_dir) == before


@pytest.mark.parametrize("method", ["b3lyp", "b3lyp-nl", "wb97x-v"])
def test_vv10_functionals_run_to_psi4s_own_energy(launcher, files, run_dir, method):
    """The VV10 term is part of the UKS SCF: the command's energy from the
    file's orbitals is Psi4's own from its guess (the triplet has one
    state), and it differs from B3LYP's."""
    proc = run(launcher, run_dir, "triplet.fchk", "--method", method)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert energy_of(proc.stdout) == pytest.approx(files.energies[("triplet.fchk", method)],
                                                   abs=E_TOL)
    if method != "b3lyp":
        assert abs(files.energies[("triplet.fchk", method)]
                   - files.energies[("triplet.fchk", "b3lyp")]) > 1e-3


def test_more_threads_than_cpus_warns_and_runs(launcher, files, run_dir):
    cpus = len(os.sched_getaffinity(0))
    proc = run(launcher, run_dir, "triplet.fchk", "--threads", "99999")
    assert proc.returncode == 0
    assert proc.stderr == (f"fragmerge-psi4: warning: --threads 99999: this process may use "
                           f"{cpus} CPU{'s' if cpus != 1 else ''}; running {cpus} "
                           f"thread{'s' if cpus != 1 else ''}\n")
    assert energy_of(proc.stdout) == pytest.approx(files.energies[("triplet.fchk", "scf")],
                                                   abs=E_TOL)


def test_threads_beyond_a_small_basis_give_psi4s_energy(launcher, files, run_dir):
    """Psi4 1.3.2's PK gives H2 in STO-3G -19.14 Eh at 7 threads; the
    command runs it with the threads its 6 quartets of functions can use
    (on a machine of fewer than 8 CPUs the CPU cap alone does)."""
    proc = run(launcher, run_dir, "h2_sto3g.fchk", "--threads", "8")
    assert (proc.returncode, proc.stderr.count("\n")) == (0, proc.stderr.count("warning"))
    assert energy_of(proc.stdout) == pytest.approx(files.energies[("h2_sto3g.fchk", "scf")],
                                                   abs=E_TOL)


def test_output_into_a_closed_pipe_ends_quietly(launcher, run_dir):
    read_end, write_end = os.pipe()
    os.close(read_end)          # no reader: the first write meets a closed pipe
    env = dict(os.environ, TMPDIR=str(run_dir / "tmp"))
    proc = subprocess.run([launcher, "triplet.fchk"], cwd=run_dir, env=env, stdout=write_end,
                          stderr=subprocess.PIPE, text=True, timeout=600)
    os.close(write_end)
    assert (proc.returncode, proc.stderr) == (128 + signal.SIGPIPE, "")


@pytest.fixture(scope="module")
def long_scf(fragmerge, source_dir, tmp_path_factory):
    """examples/cu2cl6 merged: an SCF that takes minutes on one thread."""
    directory = tmp_path_factory.mktemp("cu2cl6")
    shutil.copytree(os.path.join(source_dir, "examples", "cu2cl6"), directory / "cu2cl6")
    proc = subprocess.run([fragmerge], cwd=directory / "cu2cl6", capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return directory / "cu2cl6" / "merged.fchk"


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda s: signal.Signals(s).name)
def test_a_stop_signal_ends_the_scf_cleanly(psi4, launcher, long_scf, tmp_path, signum):
    """Sent while the SCF iterates (Psi4's output shows its first
    iteration): one line on stderr, 128 + the signal's number, nothing in
    TMPDIR, the input unchanged."""
    shutil.copy(long_scf, tmp_path / "merged.fchk")
    (tmp_path / "tmp").mkdir()
    before = (tmp_path / "merged.fchk").read_bytes()
    env = dict(os.environ, TMPDIR=str(tmp_path / "tmp"))
    proc = subprocess.Popen([launcher, "merged.fchk", "--output", "psi4.out"], cwd=tmp_path,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 300
        log = tmp_path / "psi4.out"
        while not (log.exists() and "iter" in log.read_text(errors="replace")):
            assert proc.poll() is None, proc.communicate()
            assert time.monotonic() < deadline, "the SCF did not start iterating"
            time.sleep(0.2)
        assert os.listdir(tmp_path / "tmp"), "no temporary directory while it runs"
        proc.send_signal(signum)
        stdout, stderr = proc.communicate(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert (proc.returncode, stdout) == (128 + signum, "")
    assert stderr == f"fragmerge-psi4: interrupted by {signal.Signals(signum).name}\n"
    assert os.listdir(tmp_path / "tmp") == []
    assert (tmp_path / "merged.fchk").read_bytes() == before
