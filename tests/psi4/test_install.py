"""The package installed as a user installs it: by pip into a fresh venv that
sees the system's Psi4 and numpy (no network), and by `cmake --install`.

Both must give the same package files (the source tree's modules and VERSION),
answer --help and --version (the version of `fragmerge --version`), and run
`fragmerge-psi4 coupling` on examples/h2_stretched to the same output as the
build tree's launcher: the venv's with fragmerge on PATH, the installed one
with fragmerge installed beside it.
"""

import filecmp
import importlib.util
import os
import shutil
import subprocess
import sys

import pytest


def run(command, cwd=None, env=None, timeout=600):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout)


def package_files(directory):
    """{path relative to the package: bytes} without compiled files."""
    files = {}
    for root, dirs, names in os.walk(directory):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


@pytest.fixture(scope="module")
def venv(source_dir, tmp_path_factory):
    """The bin/ of a venv with the package installed by pip, from a copy of
    python/ (an in-tree build leaves build/ and *.egg-info where it runs)."""
    if importlib.util.find_spec("ensurepip") is None:
        pytest.skip(f"{sys.executable} has no venv with pip (Debian: apt-get install python3-venv)")
    work = tmp_path_factory.mktemp("venv")
    shutil.copytree(os.path.join(source_dir, "python"), work / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    proc = run([sys.executable, "-m", "venv", "--system-site-packages", str(work / "V")])
    assert proc.returncode == 0, proc.stdout + proc.stderr
    proc = run([str(work / "V" / "bin" / "pip"), "install", "--no-build-isolation", "--no-index",
                "--no-cache-dir", "--disable-pip-version-check", "./python"], cwd=work)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return work / "V" / "bin"


@pytest.fixture(scope="module")
def venv_package(venv):
    proc = run([str(venv / "python"), "-c",
                "import fragmerge_psi4, os; print(os.path.dirname(fragmerge_psi4.__file__))"],
               cwd="/")
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.strip()


@pytest.fixture(scope="module")
def prefix(launcher, tmp_path_factory):
    """A prefix that `cmake --install` of the launcher's build tree filled."""
    build = os.path.dirname(launcher)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        pytest.skip(f"{build} is not a CMake build tree")
    cmake = shutil.which("cmake")
    if cmake is None:
        pytest.skip("no cmake on PATH")
    prefix = tmp_path_factory.mktemp("prefix")
    proc = run([cmake, "--install", build, "--prefix", str(prefix)])
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return prefix


def test_pip_and_cmake_install_the_same_package(source_dir, venv_package, prefix):
    source = package_files(os.path.join(source_dir, "python", "fragmerge_psi4"))
    source = {name: data for name, data in source.items()
              if name.endswith(".py") or name == "VERSION"}
    from_pip = package_files(venv_package)
    from_cmake = package_files(prefix / "lib" / "python3" / "dist-packages" / "fragmerge_psi4")
    assert sorted(from_pip) == sorted(source)
    assert sorted(from_cmake) == sorted(source)
    assert from_pip == source and from_cmake == source


def test_help_and_version(fragmerge, launcher, venv, prefix):
    proc = run([fragmerge, "--version"])
    assert proc.returncode == 0
    version = proc.stdout.split()[1]
    for command in (venv / "fragmerge-psi4", prefix / "bin" / "fragmerge-psi4", launcher):
        proc = run([str(command), "--version"], cwd="/")
        assert (proc.returncode, proc.stdout, proc.stderr) == (0, f"fragmerge-psi4 {version}\n", "")
        proc = run([str(command), "coupling", "--version"], cwd="/")
        assert (proc.returncode, proc.stdout) == (0, f"fragmerge-psi4 {version}\n")
        proc = run([str(command), "--help"], cwd="/")
        assert proc.returncode == 0 and proc.stdout.startswith("usage: fragmerge-psi4 ")


def test_coupling_on_h2_as_the_build_tree_runs_it(psi4, fragmerge, launcher, venv, prefix,
                                                  source_dir, tmp_path):
    example = os.path.join(source_dir, "examples", "h2_stretched")
    outputs = {}
    path = os.path.dirname(fragmerge) + os.pathsep + os.environ.get("PATH", "")
    for name, command, env in (
            ("build tree", launcher, None),
            ("venv", str(venv / "fragmerge-psi4"), dict(os.environ, PATH=path)),
            # fragmerge found beside the command
            ("cmake --install", str(prefix / "bin" / "fragmerge-psi4"),
             dict(os.environ, PATH="/usr/bin:/bin"))):
        run_dir = tmp_path / name.replace(" ", "_")
        shutil.copytree(example, run_dir)
        proc = run([command, "coupling", "--save", "saved"], cwd=run_dir, env=env)
        assert (proc.returncode, proc.stderr) == (0, ""), f"{name}: {proc.stderr}"
        outputs[name] = proc.stdout
    assert "Ginsberg-Noodleman" in outputs["build tree"]
    assert outputs["venv"] == outputs["build tree"]
    assert outputs["cmake --install"] == outputs["build tree"]
    for state in ("merged_uu.fchk", "merged_ud.fchk"):
        assert filecmp.cmp(tmp_path / "venv" / "saved" / state,
                           tmp_path / "build_tree" / "saved" / state, shallow=False)
