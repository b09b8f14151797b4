"""merged.fchk of each example read back as a Python reader of fchk files
reads it.

fragmerge merges each example in a temporary copy.  Readers such as IOData
take a file as unrestricted only when it has "Beta Orbital Energies"; the
project's reader (python/fragmerge_psi4) must find in merged.fchk the
molecule's beta orbital energies, one per independent function, between
the alpha and beta coefficient sections, and both coefficient sections of
the same size.  When IOData can be imported, it must load merged.fchk as
unrestricted with the merged beta orbitals.  Needs numpy only (no Psi4).
"""

import os
import shutil
import subprocess

import numpy as np
import pytest

from fragmerge_psi4.fchk import Fchk

EXAMPLES = ("h2_stretched", "o2_dimer_water")


@pytest.fixture(params=EXAMPLES)
def merged_example(request, fragmerge, source_dir, tmp_path):
    """(merged.fchk's path, the molecule's Fchk) of a merged copy of the example."""
    run_dir = tmp_path / request.param
    shutil.copytree(os.path.join(source_dir, "examples", request.param), run_dir)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True, text=True,
                          timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    molecule_name = (run_dir / "mergelist").read_text().split("\n\n", 1)[1].split()[0]
    return str(run_dir / "merged.fchk"), Fchk(run_dir / molecule_name)


def test_beta_orbital_energies_between_the_sections(merged_example):
    path, molecule = merged_example
    merged = Fchk(path)
    order = [merged.labels.index(label) if label in merged else -1 for label in
             ("Alpha MO coefficients", "Beta Orbital Energies", "Beta MO coefficients")]
    assert -1 not in order and order == sorted(order)
    beta_energies = np.asarray(merged["Beta Orbital Energies"])
    ca = merged.mo_coefficients("Alpha MO coefficients")
    cb = merged.mo_coefficients("Beta MO coefficients")
    # unrestricted: one beta energy per orbital of each set
    assert ca.shape == cb.shape
    assert beta_energies.shape == (ca.shape[1],)
    np.testing.assert_array_equal(beta_energies, molecule["Beta Orbital Energies"])
    assert not np.array_equal(ca, cb), "the merged beta orbitals are the alpha ones"


def test_iodata_loads_it_as_unrestricted(merged_example):
    iodata = pytest.importorskip("iodata")
    path, _ = merged_example
    data = iodata.load_one(path)
    assert data.mo.kind == "unrestricted"
    np.testing.assert_allclose(data.mo.coeffsb,
                               Fchk(path).mo_coefficients("Beta MO coefficients"))
