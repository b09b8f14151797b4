"""examples/h2_stretched with its files written otherwise than Psi4 writes
them, as fragmerge reads them too: D exponents in the molecule's and a
fragment's numbers, a Latin-1 byte in the molecule's title (which
merged.fchk keeps), CR LF line ends, a mergelist that an editor began with
a UTF-8 byte-order mark and that names a fragment by a UTF-8 name.
fragmerge-psi4 on each merged.fchk must print what it prints for the plain
files, and `coupling` the same J."""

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


UTF8_NAME = "h\u00c5.fchk"   # hÅ.fchk, in place of hA.fchk


def bom_and_utf8_name(data):
    return b"\xef\xbb\xbf" + data.replace(b"ahA.fchk", b"a" + UTF8_NAME.encode())


# (variant, {file: how its bytes change}); a fragment named again stands
# under its new name
VARIANTS = {
    "plain": {},
    "D exponents": {"h2.fchk": d_exponents, "hA.fchk": d_exponents},
    "Latin-1 title": {"h2.fchk": latin1_title},
    "CR LF": {"h2.fchk": crlf, "hB.fchk": crlf},
    "BOM and UTF-8 name": {"mergelist": bom_and_utf8_name},
}
RENAMED = {"BOM and UTF-8 name": ("hA.fchk", UTF8_NAME)}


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
        if name in RENAMED:
            old, new = RENAMED[name]
            os.rename(run_dir / old, run_dir / new)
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


@pytest.mark.parametrize("variant", [v for v in VARIANTS if v != "plain"])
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
        if name in RENAMED:   # the name as the list gives it, the rest the same
            old, new = RENAMED[name]
            assert doc["fragments"][0]["file"] == new
            text = json.dumps(doc, ensure_ascii=False)
            doc = json.loads(text.replace(new, old))
        return doc

    plain = coupling("plain")
    assert plain["coupling"] is not None
    assert coupling(variant) == plain
