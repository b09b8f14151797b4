"""examples/h2_stretched with its files written otherwise than Psi4 writes
them, as fragmerge reads them too: D exponents in the molecule's and a
fragment's numbers, a Latin-1 byte in the molecule's title (which
merged.fchk keeps), CR LF line ends.  fragmerge-psi4 on each merged.fchk
must print what it prints for the plain files, and `coupling` the same J."""

import json
import os
import re
import shutil
import subprocess

import pytest


def d_exponents(data):
    return re.sub(rb"([0-9])e([-+][0-9][0-9])", rb"\1D\2", data)


def latin1_title(data):
    return b"G\xe9n\xe9r\xe9 by Psi4" + data[data.index(b"\n"):]


def crlf(data):
    return data.replace(b"\n", b"\r\n")


# (variant, {file: how its bytes change})
VARIANTS = {
    "plain": {},
    "D exponents": {"h2.fchk": d_exponents, "hA.fchk": d_exponents},
    "Latin-1 title": {"h2.fchk": latin1_title},
    "CR LF": {"h2.fchk": crlf, "hB.fchk": crlf},
}


@pytest.fixture(scope="module")
def variants(fragmerge, source_dir, tmp_path_factory):
    """{variant: a copy of the example written so, merged}."""
    out = {}
    for name, changes in VARIANTS.items():
        run_dir = tmp_path_factory.mktemp(name.replace(" ", "_"))
        shutil.copytree(os.path.join(source_dir, "examples", "h2_stretched"), run_dir,
                        dirs_exist_ok=True)
        for file, change in changes.items():
            path = run_dir / file
            changed = change(path.read_bytes())
            assert changed != path.read_bytes()
            path.write_bytes(changed)
        proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True, timeout=120)
        assert proc.returncode == 0, proc.stdout + proc.stderr
        out[name] = run_dir
    return out


def run(launcher, fragmerge, directory, *args):
    env = dict(os.environ, PATH=os.path.dirname(fragmerge) + os.pathsep + os.environ["PATH"])
    return subprocess.run([launcher, *args], cwd=directory, env=env, capture_output=True,
                          text=True, timeout=600)


@pytest.mark.parametrize("variant", [v for v in VARIANTS if v != "plain"])
def test_the_merged_guess_runs_as_the_plain_ones(psi4, launcher, fragmerge, variants, variant):
    plain = run(launcher, fragmerge, variants["plain"], "merged.fchk")
    proc = run(launcher, fragmerge, variants[variant], "merged.fchk")
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout == plain.stdout


@pytest.mark.parametrize("variant", ["D exponents", "Latin-1 title", "CR LF"])
def test_coupling_gives_the_same_j(psi4, launcher, fragmerge, variants, tmp_path, variant):
    """The whole document (--json): each state's figures and J, bit for bit
    (all but the digests of the input files' bytes, which differ)."""
    def coupling(name):
        run_dir = tmp_path / name.replace(" ", "_")
        shutil.copytree(variants[name], run_dir)
        os.remove(run_dir / "merged.fchk")
        proc = run(launcher, fragmerge, run_dir, "coupling", "--json")
        assert (proc.returncode, proc.stderr) == (0, ""), name
        doc = json.loads(proc.stdout)
        del doc["inputs"]
        return doc

    plain = coupling("plain")
    assert plain["coupling"] is not None
    assert coupling(variant) == plain
