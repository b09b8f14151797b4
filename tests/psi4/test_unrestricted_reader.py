#!/usr/bin/env python3
"""merged.fchk of each example read back as a Python reader of fchk files reads it.

    test_unrestricted_reader.py FRAGMERGE SOURCE_DIR

fragmerge merges each example in a temporary copy. Readers such as IOData
take a file as unrestricted only when it has "Beta Orbital Energies"; the
project's reader (python/fragmerge_psi4) must find in merged.fchk the
molecule's beta orbital energies, one per independent function, between
the alpha and beta coefficient sections, and both coefficient sections of
the same size. When IOData can be imported, it must load merged.fchk as
unrestricted with the merged beta orbitals; without it, that check is
reported as skipped. Needs numpy only.

Exit status 0: all checks passed; 1: some failed.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "python"))
sys.dont_write_bytecode = True

import numpy as np  # noqa: E402

from fragmerge_psi4.fchk import Fchk  # noqa: E402

EXAMPLES = ("h2_stretched", "o2_dimer_water")


def check(ok, what, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} - {what}")
    if not ok and detail:
        print("       " + detail)
    return ok


def example_checks(fragmerge, source_dir, work, example):
    run_dir = os.path.join(work, example)
    shutil.copytree(os.path.join(source_dir, "examples", example), run_dir)
    proc = subprocess.run([fragmerge], cwd=run_dir, capture_output=True, text=True, timeout=300)
    if not check(proc.returncode == 0, f"{example}: fragmerge merges",
                 f"exit {proc.returncode}: {proc.stdout}{proc.stderr}"):
        return False
    with open(os.path.join(run_dir, "mergelist")) as f:
        molecule_name = f.read().split("\n\n", 1)[1].split()[0]
    merged_path = os.path.join(run_dir, "merged.fchk")
    merged = Fchk(merged_path)
    molecule = Fchk(os.path.join(run_dir, molecule_name))

    ok = True
    labels = merged.labels
    order = [labels.index(label) if label in labels else -1 for label in
             ("Alpha MO coefficients", "Beta Orbital Energies", "Beta MO coefficients")]
    ok &= check(-1 not in order and order == sorted(order),
                f"{example}: Beta Orbital Energies between the alpha and beta sections",
                f"record order {order}")
    if "Beta Orbital Energies" not in merged:
        return False
    beta_energies = np.asarray(merged["Beta Orbital Energies"])
    ca = merged.mo_coefficients("Alpha MO coefficients")
    cb = merged.mo_coefficients("Beta MO coefficients")
    ok &= check(ca.shape == cb.shape and beta_energies.shape == (ca.shape[1],),
                f"{example}: unrestricted: one beta energy per orbital of each set",
                f"alpha {ca.shape}, beta {cb.shape}, energies {beta_energies.shape}")
    ok &= check(np.array_equal(beta_energies, molecule["Beta Orbital Energies"]),
                f"{example}: the molecule's beta orbital energies, unchanged")
    ok &= check(not np.array_equal(ca, cb),
                f"{example}: the merged beta orbitals differ from the alpha ones")

    try:
        import iodata
    except ImportError:
        print(f"skip - {example}: IOData is not installed")
        return ok
    data = iodata.load_one(merged_path)
    ok &= check(data.mo.kind == "unrestricted", f"{example}: IOData loads it as unrestricted",
                f"kind {data.mo.kind}")
    if data.mo.kind == "unrestricted":
        ok &= check(np.allclose(data.mo.coeffsb, cb),
                    f"{example}: IOData's beta orbitals are the merged ones")
    return ok


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    fragmerge, source_dir = argv[1], argv[2]
    with tempfile.TemporaryDirectory(prefix="fragmerge-reader-") as work:
        results = [example_checks(fragmerge, source_dir, work, e) for e in EXAMPLES]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
