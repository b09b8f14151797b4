#!/usr/bin/env python3
"""Runs two fragmerge binaries over every input the project has and compares what they do.

usage: scripts/compare_binaries.py [--jobs N] [--keep DIR] [--gen PATH] [--medium] [--statuses]
                                   OLD NEW

The inputs, each a working directory:
- every directory of tests/setups/ and examples/ (symbolic links in them copied as the files
  they name);
- every seed of fuzz/corpus/run/, laid out as fuzz_run does (parts split at byte 0x01:
  mergelist, mol.fchk, f1.fchk, f2.fchk, then a "debug" file and an older merged.fchk);
- bench working directories written by bench/gen_workdir.cpp (built here from the source unless
  --gen names a built fragmerge_bench_gen): "tiny" and every other shape at a small size, with
  and without --split-energies; --medium adds the named "medium" shape at its full size.
Each input is also cut, its molecule file and its first fragment file in turn, at 1/3, 1/2, the
byte before the last and right after the alpha coefficient block. Every such directory is run
plain, with an empty "debug" file and with --check; the uncut ones also with an older
merged.fchk beside them (plain and debug); a few command lines run in an empty directory and in
one setup. Both binaries run as "fragmerge" in fresh copies of the directory.

Per case it compares standard output, standard error, the exit status and every file left in the
directory (names and bytes, merged.fchk among them), prints one line per difference, and closes
with "N cases, M differ". Exit status 0 when nothing differs, 1 otherwise, 2 on a usage error.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
statuses = {}  # the new binary's exit statuses: how many cases ended in each
RUN_TIMEOUT = 120  # seconds per run; a run that takes longer counts as status "timeout"

# fuzz_run's names for the parts of an input, in order.
FUZZ_RUN_NAMES = ["mergelist", "mol.fchk", "f1.fchk", "f2.fchk", "debug", "merged.fchk"]

# Bench shapes at a small size: the named shapes' proportions with far fewer basis functions
# (basis, independent, alpha, beta; "Kx" repeats; ':' for ','), and the fragment limit met and
# passed.
SMALL_BENCH_SHAPES = {
    "tiny": "tiny",
    "medium_small": "2x50:50:10:9",
    "large_small": "2x120:120:24:23",
    "many_small": "75x6:6:2:1",
    "too_many": "76x4:4:1:1",
    "lopsided_small": "200:200:40:39+10x10:9:2:1",
    "uneven": "7:7:2:1+13:12:3:3+5:4:1:0",
    "interleaved_small": "interleaved",  # with INTERLEAVED_ATOMS atoms per fragment
}
INTERLEAVED_ATOMS = "20"

COMMAND_LINES = [["--help"], ["-h"], ["--version"], ["--bogus"], ["--check", "--check"],
                 ["--check", "x"], ["debug"], [""]]


def parse_mergelist(directory):
    """The molecule file's name and the first fragment's, as far as the list gives them."""
    try:
        lines = (directory / "mergelist").read_bytes().replace(b"\r", b"").split(b"\n")
    except OSError:
        return None, None
    fragment = None
    molecule = None
    for i, line in enumerate(lines):
        if not line.strip():
            rest = [l for l in lines[i + 1:] if l.strip()]
            molecule = rest[0].strip() if rest else None
            break
        if fragment is None and len(line) > 1:
            fragment = line[1:].strip()
    name = lambda raw: raw.decode("latin-1") if raw else None
    return name(molecule), name(fragment)


def cut_points(data):
    """Where to cut a file: (tag, length to keep)."""
    points = [("third", len(data) // 3), ("half", len(data) // 2), ("lastbyte", len(data) - 1)]
    at = data.find(b"Alpha MO coefficients")
    if at >= 0:
        end = data.find(b"\n", at)
        while end >= 0 and end + 1 < len(data) and data[end + 1:end + 2] == b" ":
            end = data.find(b"\n", end + 1)
        if end >= 0:
            points.append(("afteralpha", end + 1))
    return [(tag, n) for tag, n in points if 0 <= n < len(data)]


def cut_variants(name, source, scratch):
    """The source directory and its cut copies: [(case name, directory)]."""
    variants = [(name, source)]
    molecule, fragment = parse_mergelist(source)
    for role, file_name in (("mol", molecule), ("frag", fragment)):
        if not file_name or "/" in file_name or not (source / file_name).is_file():
            continue
        data = (source / file_name).read_bytes()
        for tag, keep in cut_points(data):
            target = scratch / "inputs" / f"{name}.{role}-{tag}"
            shutil.copytree(source, target, symlinks=True)
            (target / file_name).write_bytes(data[:keep])
            variants.append((f"{name}/{role}-cut-{tag}", target))
    return variants


def fuzz_run_inputs(scratch):
    out = []
    for seed in sorted((REPO / "fuzz" / "corpus" / "run").iterdir()):
        target = scratch / "inputs" / f"fuzz_run.{seed.name}"
        target.mkdir(parents=True)
        for part_name, part in zip(FUZZ_RUN_NAMES, seed.read_bytes().split(b"\x01", 5)):
            (target / part_name).write_bytes(part)
        out.append((f"fuzz_run/{seed.name}", target))
    return out


def bench_generator(scratch, given):
    if given:
        return Path(given)
    binary = scratch / "fragmerge_bench_gen"
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-std=c++20", "-O1", "-I", str(REPO / "tests"), "-o", str(binary),
                    str(REPO / "bench" / "gen_workdir.cpp")], check=True)
    return binary


def bench_inputs(scratch, generator, medium):
    out = []
    shapes = dict(SMALL_BENCH_SHAPES)
    for name, shape in SMALL_BENCH_SHAPES.items():
        shapes[name + "_split"] = shape
    for name, shape in shapes.items():
        target = scratch / "inputs" / f"bench.{name}"
        options = ["--split-energies"] if name.endswith("_split") else []
        if shape == "interleaved":
            options += ["--atoms", INTERLEAVED_ATOMS]
        subprocess.run([str(generator), *options, shape, str(target)], check=True,
                       stdout=subprocess.DEVNULL)
        (target / "bench_gen.stamp").unlink()
        out.append((f"bench/{name}", target, True))
    if medium:
        target = scratch / "inputs" / "bench.medium"
        subprocess.run([str(generator), "medium", str(target)], check=True,
                       stdout=subprocess.DEVNULL)
        (target / "bench_gen.stamp").unlink()
        out.append(("bench/medium", target, False))
    return out


def resolved(directory, scratch):
    """The directory itself, or where it has symbolic links (a setup's links to the files it
    shares with another), a copy of it with the files they name: the runs and the cut copies
    then work on files of their own, wherever they are copied."""
    if not any(p.is_symlink() for p in directory.iterdir()):
        return directory
    target = scratch / "inputs" / f"resolved.{directory.parent.name}.{directory.name}"
    shutil.copytree(directory, target, symlinks=False)
    return target


def build_cases(scratch, generator, medium):
    """[(case name, input directory, arguments, debug file wanted, older merged.fchk wanted)]"""
    sources = []
    for parent in ("tests/setups", "examples"):
        for d in sorted((REPO / parent).iterdir()):
            if d.is_dir():
                sources.append((f"{parent.split('/')[-1]}/{d.name}", resolved(d, scratch), True))
    sources += [(n, d, True) for n, d in fuzz_run_inputs(scratch)]
    sources += bench_inputs(scratch, generator, medium)

    cases = []
    for name, source, cut in sources:
        variants = cut_variants(name, source, scratch) if cut else [(name, source)]
        for variant, directory in variants:
            cases.append((f"{variant} plain", directory, [], False, False))
            cases.append((f"{variant} debug", directory, [], True, False))
            cases.append((f"{variant} --check", directory, ["--check"], False, False))
            if variant == name:
                cases.append((f"{variant} older", directory, [], False, True))
                cases.append((f"{variant} debug older", directory, [], True, True))
    empty = scratch / "inputs" / "empty"
    empty.mkdir(parents=True)
    for args in COMMAND_LINES + [[], ["--check"]]:
        shown = " ".join(repr(a) for a in args) or "no arguments"
        cases.append((f"empty {shown}", empty, args, False, False))
        cases.append((f"setups/ordered {shown}", REPO / "tests" / "setups" / "ordered", args,
                      False, False))
    return cases


def files_left(directory):
    """{relative name: bytes, or a marker for what is not a regular file}"""
    out = {}
    for root, dirs, files in os.walk(directory):
        for entry in dirs + files:
            path = Path(root) / entry
            rel = str(path.relative_to(directory))
            if path.is_symlink():
                out[rel] = b"<symlink> " + os.readlink(path).encode()
            elif path.is_dir():
                out[rel] = b"<directory>"
            else:
                out[rel] = path.read_bytes()
    return out


def run_one(binary, directory, args, debug, older, work):
    shutil.copytree(directory, work, symlinks=True)
    debug_file = work / "debug"
    if debug:
        if not debug_file.exists():
            debug_file.write_bytes(b"")
    elif debug_file.exists() or debug_file.is_symlink():
        debug_file.unlink()
    if older:
        (work / "merged.fchk").write_bytes(b"an older merged.fchk\n")
    try:
        done = subprocess.run(["fragmerge", *args], executable=str(binary), cwd=work,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        outcome = {"stdout": done.stdout, "stderr": done.stderr, "status": done.returncode}
    except subprocess.TimeoutExpired as stop:
        outcome = {"stdout": stop.stdout or b"", "stderr": stop.stderr or b"",
                   "status": "timeout"}
    outcome["files"] = files_left(work)
    shutil.rmtree(work)
    return outcome


def first_difference(a, b):
    n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return f"first at byte {n} ({len(a)} and {len(b)} bytes)"


def compare(case, old, new, scratch, index):
    name, directory, args, debug, older = case
    base = scratch / "runs" / str(index)
    a = run_one(old, directory, args, debug, older, base / "old")
    b = run_one(new, directory, args, debug, older, base / "new")
    shutil.rmtree(base)
    statuses[b["status"]] = statuses.get(b["status"], 0) + 1
    lines = []
    for stream in ("stdout", "stderr"):
        if a[stream] != b[stream]:
            lines.append(f"{name}: {stream} differs, {first_difference(a[stream], b[stream])}")
    if a["status"] != b["status"]:
        lines.append(f"{name}: exit status {a['status']} against {b['status']}")
    if sorted(a["files"]) != sorted(b["files"]):
        lines.append(f"{name}: files left {sorted(a['files'])} against {sorted(b['files'])}")
    for file_name in sorted(set(a["files"]) & set(b["files"])):
        if a["files"][file_name] != b["files"][file_name]:
            lines.append(f"{name}: {file_name} differs, "
                         f"{first_difference(a['files'][file_name], b['files'][file_name])}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old", help="the fragmerge binary to compare against")
    parser.add_argument("new", help="the fragmerge binary under test")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("--keep", help="write the inputs into this new directory and keep them")
    parser.add_argument("--gen", help="a built fragmerge_bench_gen (default: build one)")
    parser.add_argument("--statuses", action="store_true",
                        help="before the count, how many cases ended in each exit status")
    parser.add_argument("--medium", action="store_true",
                        help="also the bench shape medium at its full size (39 MB of input)")
    options = parser.parse_args()
    old, new = Path(options.old).resolve(), Path(options.new).resolve()
    for binary in (old, new):
        if not os.access(binary, os.X_OK):
            parser.error(f"not an executable: {binary}")

    if options.keep:
        scratch = Path(options.keep).resolve()
        scratch.mkdir(parents=True)
    else:
        scratch = Path(tempfile.mkdtemp(prefix="fragmerge-compare-"))
    try:
        generator = bench_generator(scratch, options.gen)
        cases = build_cases(scratch, generator, options.medium)
        differ = 0
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            results = pool.map(lambda item: compare(item[1], old, new, scratch, item[0]),
                               enumerate(cases))
            for lines in results:
                for line in lines:
                    print(line, flush=True)
                differ += 1 if lines else 0
        if options.statuses:
            print("exit statuses:", ", ".join(f"{s} in {n}" for s, n in
                                              sorted(statuses.items(), key=lambda i: str(i[0]))))
        print(f"{len(cases)} cases, {differ} differ")
        return 1 if differ else 0
    finally:
        if not options.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
