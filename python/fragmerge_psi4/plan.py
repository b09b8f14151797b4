"""What fragmerge decides about a directory, as its `--check --json` plan
states it: the molecule, each fragment line (letter, file, the molecule
atoms and rows it covers, its electrons and what it gives to each merged
set), the electron totals, and whether a run would write.

The coupling command takes every such decision from here instead of
reading mergelist and matching atoms itself.  Names are JSON strings in
which bytes that are not UTF-8 stand as lone surrogates (\\udcXX):
os.fsencode(name) gives the file's name as bytes.

run_plan() runs the tool; parse_plan() reads a document.  Both raise
PlanError with a one-line message.  Needs the standard library only.
"""

import json
import subprocess
from dataclasses import dataclass

PLAN_VERSION = 1
# --check's exit statuses with a complete plan: 0, 1 (refused, the plan says
# why), and a forecast stop at creating merged.fchk (read-only directory,
# merged.fchk in the way, too little room), which is no concern of a merge
# made elsewhere
PLAN_STATUSES = (0, 1, 9, 10, 38)
# the last line of every refusal, which says no more than that it is one
VERDICT = "Merging was unsuccessful."


class PlanError(ValueError):
    """The tool refused the directory, or its plan cannot be used."""


@dataclass
class PlanFragment:
    line: int                 # 1-based fragment line of mergelist
    letter: str
    flipped: bool
    file: str
    molecule_atoms: list      # 1-based; empty where atoms are not checked
    rows: list                # [(first, last)], 1-based, in the file's order
    basis_functions: int
    orbitals: int
    alpha_electrons: int
    beta_electrons: int
    restricted: bool
    occupied_to_alpha: int
    occupied_to_beta: int

    @property
    def unpaired(self):
        """Unpaired electrons of the fragment's file, |N_alpha - N_beta|."""
        return abs(self.alpha_electrons - self.beta_electrons)

    @property
    def electrons(self):
        return self.alpha_electrons + self.beta_electrons

    @property
    def majority_alpha(self):
        """Whether the file's majority spin is alpha (or there is none)."""
        return self.alpha_electrons >= self.beta_electrons

    @property
    def points_up(self):
        """Whether its letter sends its majority spin to the alpha set."""
        return self.occupied_to_alpha >= self.occupied_to_beta


@dataclass
class Plan:
    molecule_file: str
    basis_functions: int
    independent_functions: int
    alpha_electrons: int
    beta_electrons: int
    atoms: object             # the molecule's atom count, or None
    fragments: list           # [PlanFragment]
    refusal: list             # [] or the lines of the refusal
    warnings: list
    complete: bool

    @property
    def electrons(self):
        return self.alpha_electrons + self.beta_electrons

    def row_owner(self):
        """For each basis function of the molecule's file (its order), the
        0-based fragment line whose rows hold it, or -1."""
        owner = [-1] * self.basis_functions
        for k, fragment in enumerate(self.fragments):
            for first, last in fragment.rows:
                for row in range(first - 1, last):
                    if 0 <= row < len(owner):
                        owner[row] = k
        return owner


def _get(doc, key, kind, where):
    if not isinstance(doc, dict) or key not in doc:
        raise PlanError(f"fragmerge's plan has no {key!r} in {where}")
    value = doc[key]
    ok = (isinstance(value, kind) and not (kind is int
                                           and isinstance(value, bool)))
    if not ok:
        raise PlanError(f"fragmerge's plan: {where}: {key!r} is "
                        f"{json.dumps(value)[:40]}")
    return value


def _rows(value, where):
    try:
        rows = [(int(a), int(b)) for a, b in value]
    except (TypeError, ValueError):
        raise PlanError(f"fragmerge's plan: {where}: 'rows' is not a list "
                        f"of [first, last]") from None
    return rows


def parse_plan(text):
    """The Plan of a `fragmerge --check --json` document (str)."""
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise PlanError(f"fragmerge's plan is no JSON document ({e})") \
            from None
    if not isinstance(doc, dict) or doc.get("fragmerge_plan") != PLAN_VERSION:
        raise PlanError(f"fragmerge's plan is not version {PLAN_VERSION} "
                        f"of its document")
    refusal = doc.get("refusal")
    if refusal:
        # a refused plan may leave figures unknown (null): only its reasons
        return Plan("", 0, 0, 0, 0, None, [], [str(x) for x in refusal],
                    [str(x) for x in doc.get("warnings") or []],
                    bool(doc.get("complete")))
    molecule = _get(doc, "molecule", dict, "the document")
    fragments = []
    for k, f in enumerate(_get(doc, "fragments", list, "the document")):
        where = f"fragment {k + 1}"
        atoms = f.get("molecule_atoms") if isinstance(f, dict) else None
        fragments.append(PlanFragment(
            line=_get(f, "line", int, where),
            letter=_get(f, "letter", str, where),
            flipped=_get(f, "flipped", bool, where),
            file=_get(f, "file", str, where),
            molecule_atoms=[int(a) for a in atoms] if atoms else [],
            rows=_rows(_get(f, "rows", list, where), where),
            basis_functions=_get(f, "basis_functions", int, where),
            orbitals=_get(f, "orbitals", int, where),
            alpha_electrons=_get(f, "alpha_electrons", int, where),
            beta_electrons=_get(f, "beta_electrons", int, where),
            restricted=_get(f, "restricted", bool, where),
            occupied_to_alpha=_get(f, "occupied_to_alpha", int, where),
            occupied_to_beta=_get(f, "occupied_to_beta", int, where)))
    return Plan(
        molecule_file=_get(molecule, "file", str, "the molecule"),
        basis_functions=_get(molecule, "basis_functions", int,
                             "the molecule"),
        independent_functions=_get(molecule, "independent_functions", int,
                                   "the molecule"),
        alpha_electrons=_get(molecule, "alpha_electrons", int,
                             "the molecule"),
        beta_electrons=_get(molecule, "beta_electrons", int, "the molecule"),
        atoms=molecule.get("atoms"),
        fragments=fragments,
        refusal=[],
        warnings=[str(x) for x in doc.get("warnings") or []],
        complete=bool(doc.get("complete")))


def run_plan(fragmerge, directory, shown):
    """fragmerge's plan for the directory (run there with --check --json,
    which writes nothing).  Raises PlanError with the tool's own first
    reason where it refuses the directory; `shown` names the directory."""
    try:
        proc = subprocess.run([fragmerge, "--check", "--json"], cwd=directory,
                              capture_output=True)
    except OSError as e:
        raise PlanError(f"cannot run {fragmerge}: {e.strerror}") from None
    stderr = [line.strip() for line in
              proc.stderr.decode("utf-8", "replace").splitlines()
              if line.strip()]
    if proc.returncode not in PLAN_STATUSES:
        reason = stderr[0] if stderr else "no message"
        raise PlanError(f"fragmerge --check failed in {shown} (exit "
                        f"{proc.returncode}): {reason}")
    plan = parse_plan(proc.stdout.decode("utf-8", "surrogateescape"))
    reasons = [line for line in plan.refusal
               if not line.startswith(VERDICT)]
    if reasons:
        more = len(reasons) - 1
        tail = (f" (and {more} more: fragmerge --check in {shown} lists "
                f"them)" if more else "")
        raise PlanError(f"fragmerge refuses {shown}: {reasons[0]}"
                        f"{tail}")
    if proc.returncode == 1 or not plan.complete:
        reason = stderr[0] if stderr else "its plan is incomplete"
        raise PlanError(f"fragmerge --check failed in {shown} (exit "
                        f"{proc.returncode}): {reason}")
    return plan
