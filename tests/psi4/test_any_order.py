"""Closing the loop with Psi4 when the molecule's atoms are not in fragment
order.

fragmerge runs on the setups tests/setups/ordered and
tests/setups/interleaved in temporary copies: the same two triplet O2 and
water, the molecule's atoms listed fragment by fragment in the first and
interleaved (O, water, O, ...) in the second.  Psi4's UHF then starts from
each merged guess.  Both must reach the same broken-symmetry state: the same
energy to 1e-6 Eh and the same <S^2>, which is that of two triplets coupled
to a singlet (about 2), not a closed-shell one.
"""

import os
import shutil
import subprocess

import pytest

from fragmerge_psi4.psi4_uhf import uhf_from_fchk

E_TOL = 1e-6      # Eh: the same state, converged to 1e-8
S2_TOL = 1e-3
# two triplet O2 coupled to a singlet next to water: <S^2> about 2 plus the
# fragments' own spin contamination; a closed-shell state would give 0
S2_BROKEN_SYMMETRY = (1.8, 2.3)


@pytest.fixture(scope="module")
def results(psi4, fragmerge, source_dir, tmp_path_factory):
    """{setup: UhfResult} of UHF from each setup's merged guess."""
    out = {}
    for setup in ("ordered", "interleaved"):
        run_dir = tmp_path_factory.mktemp(setup)
        shutil.copytree(os.path.join(source_dir, "tests", "setups", setup), run_dir,
                        dirs_exist_ok=True)
        proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True, text=True,
                              timeout=120)
        assert proc.returncode == 0, f"fragmerge on {setup}: {proc.stdout}{proc.stderr}"
        out[setup] = uhf_from_fchk(psi4, str(run_dir / "merged.fchk"))
    return out


def test_the_ordered_setup_reaches_the_broken_symmetry_state(results):
    lo, hi = S2_BROKEN_SYMMETRY
    assert lo < results["ordered"].s_squared < hi


def test_interleaved_atoms_reach_the_same_state(results):
    ordered, interleaved = results["ordered"], results["interleaved"]
    assert interleaved.energy == pytest.approx(ordered.energy, abs=E_TOL)
    assert interleaved.s_squared == pytest.approx(ordered.s_squared, abs=S2_TOL)
