"""fragmerge-psi4 --output that cannot be written: one line on stderr, exit 1,
nothing created; refused before Psi4 is imported, so this needs no Psi4."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR
from fchk_text import write_fchk


def run_command(args, cwd):
    env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE_DIR, "python"),
               PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, "-m", "fragmerge_psi4"] + args, cwd=cwd,
                          env=env, capture_output=True, text=True, timeout=120)


# (where --output points, relative to the test's directory; the reason printed)
OUTPUT_CASES = [
    ("missing/out.dat", "No such file or directory"),
    ("a_directory", "Is a directory"),
    ("merged.fchk/out.dat", "Not a directory"),
]


@pytest.mark.parametrize("output,reason", OUTPUT_CASES, ids=[c[0] for c in OUTPUT_CASES])
def test_output_that_cannot_be_written_is_one_line(tmp_path, output, reason):
    write_fchk(tmp_path / "merged.fchk", [("Number of basis functions", "I", 1)])
    (tmp_path / "a_directory").mkdir()
    before = sorted(os.listdir(tmp_path))
    run = run_command(["merged.fchk", "--output", output], tmp_path)
    assert run.returncode == 1
    assert run.stdout == ""
    assert run.stderr == f"fragmerge-psi4: cannot write Psi4's output to {output}: {reason}\n"
    assert sorted(os.listdir(tmp_path)) == before
