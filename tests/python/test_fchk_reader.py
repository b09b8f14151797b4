"""The package's fchk reader on small files written by the tests."""

import numpy as np
import pytest

from fchk_text import write_fchk
from fragmerge_psi4.fchk import Fchk


def test_reads_integer_and_real_records(tmp_path):
    path = write_fchk(tmp_path / "a.fchk", [
        ("Number of basis functions", "I", 2),
        ("Total Energy", "R", -1.5),
        ("Shell types", "I", [0, 0, 1, -2, 2, 0, 0]),
        ("Alpha MO coefficients", "R", [0.5, -0.25, 1e-3, 2.0, 1.0, 3.0]),
    ])
    f = Fchk(path)
    assert f.nbf == 2
    assert f["Total Energy"] == -1.5
    assert list(f["Shell types"]) == [0, 0, 1, -2, 2, 0, 0]
    assert np.array_equal(f.mo_coefficients("Alpha MO coefficients"),
                          np.array([[0.5, 1e-3, 1.0], [-0.25, 2.0, 3.0]]))
