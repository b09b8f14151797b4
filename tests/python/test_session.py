"""Where Psi4 may write its output (session.output_problem): never into the
data it reads, also not through a link, and only where it can write.  A
stand-in for Psi4 gives a data directory of the test's own."""

import os
import types

import pytest

from fragmerge_psi4.session import output_problem


@pytest.fixture
def psi4_data(tmp_path):
    data = tmp_path / "share" / "psi4"
    (data / "basis").mkdir(parents=True)
    (data / "basis" / "sto-3g.gbs").write_text("basis\n")
    stand_in = types.SimpleNamespace(core=types.SimpleNamespace(get_datadir=lambda: str(data)))
    return stand_in, data


@pytest.mark.parametrize("name, problem", [
    ("psi4.out", None),
    ("share/psi4/basis/sto-3g.gbs", "--output {name} lies in the data Psi4 reads ({data}): "
                                    "nothing written"),
    ("share/psi4/new.out", "--output {name} lies in the data Psi4 reads ({data}): "
                           "nothing written"),
    ("basis_link/sto-3g.gbs", "--output {name} lies in the data Psi4 reads ({data}): "
                              "nothing written"),
    ("share/psi4x.out", None),     # beside the data, not in it
    ("no/such/dir/psi4.out", "cannot write Psi4's output to {name}: No such file or directory"),
])
def test_output_problems(psi4_data, tmp_path, name, problem):
    psi4, data = psi4_data
    os.symlink(data / "basis", tmp_path / "basis_link")
    before = (data / "basis" / "sto-3g.gbs").read_bytes()
    why = output_problem(psi4, str(tmp_path / name), name)
    assert why == (problem and problem.format(name=name, data=data))
    assert (data / "basis" / "sto-3g.gbs").read_bytes() == before
    assert not (data / "new.out").exists()
