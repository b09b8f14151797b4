"""The command fragmerge-psi4, run through its launcher (the build tree's).

results    fragmerge merges each example in a temporary copy; fragmerge-psi4
           on its merged.fchk prints the UHF energy, <S^2> and iterations of
           the broken-symmetry state (merged.fchk has the molecule's "Beta
           Orbital Energies" section between the alpha and beta sections),
           and prints the same for a copy of merged.fchk without that
           section.
refusals   one-line refusals with exit status 1: a basis set that does not
           match the file's (another count; the same count with the shells
           in another order; other exponents; other contraction
           coefficients (cc-pVDZ-DK for cc-pVDZ); pure against Cartesian d
           in a file edited for it), no basis named, a file that is not an
           fchk file, a missing file; and the message when psi4 cannot be
           imported.
launcher   the launcher runs from any working directory and answers --help
           and a wrong command line.
"""

import os
import shutil
import subprocess
import sys

import pytest

# What fragmerge-psi4 prints for each example's merged.fchk (the energies,
# <S^2> and iterations of the README's table, the Mulliken spin populations
# of the guess and of the broken-symmetry state).
RESULTS = {
    "h2_stretched": (
        "UHF from merged.fchk: 6-31G, 4 basis functions, "
        "1 alpha + 1 beta electrons, SCF type PK\n"
        "energy      -0.99670402 Eh\n"
        "<S^2>       0.995\n"
        "iterations  5\n"
        "Mulliken spin populations (alpha - beta electrons):\n"
        "  atom          guess  converged\n"
        "     1 H       +1.000     +0.998\n"
        "     2 H       -1.000     -0.998\n"
        "  sum          +0.000     +0.000  (N_alpha - N_beta = 0)\n"),
    "o2_dimer_water": (
        "UHF from merged.fchk: CC-PVDZ, 80 basis functions, "
        "21 alpha + 21 beta electrons, SCF type PK\n"
        "energy      -375.28310496 Eh\n"
        "<S^2>       2.066\n"
        "iterations  7\n"
        "Mulliken spin populations (alpha - beta electrons):\n"
        "  atom          guess  converged\n"
        "     1 O       +1.000     +1.000\n"
        "     2 O       +1.000     +1.000\n"
        "     3 O       -1.000     -1.000\n"
        "     4 O       -1.000     -1.000\n"
        "     5 O       +0.000     +0.000\n"
        "     6 H       +0.000     +0.000\n"
        "     7 H       +0.000     +0.000\n"
        "  sum          +0.000     +0.000  (N_alpha - N_beta = 0)\n"),
}

NOT_MATCH = "fragmerge-psi4: merged.fchk does not match Psi4's basis set"

# (example, file, arguments, the one line on stderr)
REFUSALS = [
    ("h2_stretched", "merged.fchk", ["--basis", "cc-pVDZ"],
     f"{NOT_MATCH} CC-PVDZ: 4 basis functions in the file, 10 in CC-PVDZ"),
    ("o2_dimer_water", "merged.fchk", ["--basis", "6-31G**"],
     f"{NOT_MATCH} 6-31G**: atom 1 has shells s s s p p d in the file, "
     f"s s p s p d in 6-31G**"),
    ("o2_dimer_water", "merged.fchk", ["--basis", "def2-SVP"],
     f"{NOT_MATCH} DEF2-SVP: atom 1, shell 1 (s) has 8 primitives in the "
     f"file, 5 in DEF2-SVP"),
    ("h2_stretched", "merged.fchk", ["--basis", "3-21G"],
     f"{NOT_MATCH} 3-21G: atom 1, shell 1 (s) has 3 primitives in the "
     f"file, 2 in 3-21G"),
    # the same exponents, other contractions
    ("o2_dimer_water", "merged.fchk", ["--basis", "cc-pVDZ-DK"],
     f"{NOT_MATCH} CC-PVDZ-DK: atom 1, shell 1 (s) has the contraction "
     f"coefficient 0.00070964595 in the file, 0.0009770149 in CC-PVDZ-DK "
     f"(primitive 1, contraction normalised)"),
    ("h2_stretched", "merged.fchk", ["--basis", "LANL2DZ"],
     f"{NOT_MATCH} LANL2DZ: atom 1, shell 1 (s) has the exponent 18.731137 "
     f"in the file, 19.2384 in LANL2DZ"),
    ("o2_dimer_water", "cartesian.fchk", [],
     "fragmerge-psi4: cartesian.fchk does not match Psi4's basis set "
     "CC-PVDZ: atom 1 has shells s s s p p d(cartesian) in the file, "
     "s s s p p d in CC-PVDZ"),
    ("h2_stretched", "no_basis.fchk", [],
     "fragmerge-psi4: no_basis.fchk: no basis named on its second line; "
     "give one with --basis"),
    ("h2_stretched", "merged.fchk", ["--basis", "no-such-basis"],
     "fragmerge-psi4: Psi4 has no basis set no-such-basis for all atoms "
     "of merged.fchk"),
    ("h2_stretched", "mergelist", [],
     "fragmerge-psi4: not a record: 'h2.fchk' (mergelist:4)"),
    ("h2_stretched", "missing.fchk", [],
     "fragmerge-psi4: missing.fchk: No such file or directory"),
]


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                          timeout=300)


@pytest.fixture(scope="module")
def run_dirs(psi4, fragmerge, source_dir, tmp_path_factory):
    """{example: a merged copy of it, with the files derived from merged.fchk}."""
    work = tmp_path_factory.mktemp("command")
    return {ex: merged_example(fragmerge, source_dir, str(work), ex) for ex in RESULTS}


def merged_example(fragmerge, source_dir, work, example):
    """A temporary copy of the example with merged.fchk, and the fixtures
    derived from it."""
    run_dir = os.path.join(work, example)
    shutil.copytree(os.path.join(source_dir, "examples", example), run_dir)
    proc = run([fragmerge], run_dir)
    assert proc.returncode == 0, f"fragmerge on {example}: {proc.stdout}{proc.stderr}"
    with open(os.path.join(run_dir, "merged.fchk")) as f:
        merged = f.read().splitlines(keepends=True)
    with open(os.path.join(run_dir, "mergelist")) as f:
        molecule_name = f.read().split("\n\n", 1)[1].split()[0]
    with open(os.path.join(run_dir, molecule_name)) as f:
        molecule = f.read().splitlines(keepends=True)

    # merged.fchk without the molecule's Beta Orbital Energies (which it
    # has before its beta section), in a directory of its own so that the
    # name stays merged.fchk
    energies = section(molecule, "Beta Orbital Energies")
    at = next(i for i, line in enumerate(merged)
              if line.startswith("Beta Orbital Energies"))
    assert merged[at:at + len(energies)] == energies, \
        f"{example}: merged.fchk's Beta Orbital Energies are not the molecule's"
    os.mkdir(os.path.join(run_dir, "without_beta_energies"))
    write(os.path.join(run_dir, "without_beta_energies", "merged.fchk"),
          merged[:at] + merged[at + len(energies):])

    # merged.fchk whose pure d shells (type -2) claim to be Cartesian (2)
    types = next(i for i, line in enumerate(merged)
                 if line.startswith("Shell types"))
    edited = list(merged)
    for i in range(types + 1, types + 1 + len(section(merged, "Shell types")) - 1):
        edited[i] = edited[i].replace("          -2", "           2")
    write(os.path.join(run_dir, "cartesian.fchk"), edited)

    # merged.fchk without the basis on its second line
    write(os.path.join(run_dir, "no_basis.fchk"),
          merged[:1] + ["SP        UHF\n"] + merged[2:])
    return run_dir


def section(lines, label):
    """The lines of one record: its label line and its data lines."""
    start = next(i for i, line in enumerate(lines) if line.startswith(label))
    end = start + 1
    while end < len(lines) and lines[end][:1] == " ":
        end += 1
    return lines[start:end]


def write(path, lines):
    with open(path, "w") as f:
        f.writelines(lines)



@pytest.mark.parametrize("example", RESULTS)
@pytest.mark.parametrize("sub", ["", "without_beta_energies"], ids=["as merged", "without beta energies"])
def test_results_of_the_examples(launcher, run_dirs, example, sub):
    proc = run([launcher, "merged.fchk"], os.path.join(run_dirs[example], sub))
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout == RESULTS[example]


def test_another_name_for_the_same_functions(launcher, run_dirs):
    # 6-31G* adds nothing on H
    proc = run([launcher, "merged.fchk", "--basis", "6-31G*"], run_dirs["h2_stretched"])
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout == RESULTS["h2_stretched"].replace("6-31G,", "6-31G*,")


@pytest.mark.parametrize("example, name, args, message", REFUSALS,
                         ids=[f"{r[1]} {' '.join(r[2])}".strip() for r in REFUSALS])
def test_refusals(launcher, run_dirs, example, name, args, message):
    proc = run([launcher, name] + args, run_dirs[example])
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == message + "\n"


def test_psi4_that_cannot_be_imported(run_dirs, source_dir):
    """One line saying how to get it: the same command with psi4 blocked."""
    python = sys.executable
    block = ("import sys; sys.modules['psi4'] = None; "
             f"sys.path.insert(0, {os.path.join(source_dir, 'python')!r}); "
             "from fragmerge_psi4.main import main; sys.exit(main())")
    proc = run([python, "-c", block, "merged.fchk"], run_dirs["h2_stretched"])
    assert proc.returncode == 1
    assert proc.stderr.startswith(f"fragmerge-psi4: psi4 cannot be imported by {python} (")
    assert proc.stderr.count("\n") == 1 and "apt-get install psi4" in proc.stderr


def test_the_launcher_answers_help_from_another_directory(launcher, tmp_path):
    proc = run([launcher, "--help"], tmp_path)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.startswith("usage: fragmerge-psi4 [-h] [--basis NAME] [--output FILE] "
                                  "[--method NAME]\n")
    assert "exit status:\n" in proc.stdout and "coupling" in proc.stdout


def test_without_a_file_usage_and_exit_2(launcher, tmp_path):
    proc = run([launcher], tmp_path)
    assert proc.returncode == 2 and "required: fchk" in proc.stderr
