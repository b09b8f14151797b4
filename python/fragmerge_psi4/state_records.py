"""A state's record: what one call of `coupling` computed for one spin
pattern, with a digest of its inputs, so that states computed anywhere
(one call each, e.g. an array job) can be fitted together.

The inputs are four parts, each compared by name when records meet:
- molecule: the SHA-256 of the molecule file's bytes;
- basis: the Psi4 basis set (name, pure or Cartesian, basis functions);
- method: the method's label and the SCF's settings;
- fragments: per fragment line, the SHA-256 of its file's bytes, the rows
  fragmerge gives it and, for a closed-shell fragment, its letter.
The digest is the SHA-256 of all four.  Needs the standard library only.
"""

import hashlib
import json
import os

RECORD_VERSION = 1
PARTS = ("molecule", "basis", "method", "fragments")


class RecordError(ValueError):
    """A record that cannot be fitted with the others."""


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def canonical_digest(value):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"),
                      ensure_ascii=True)
    return hashlib.sha256(text.encode("ascii")).hexdigest()


def inputs_of(directory, plan, basis, method, molecule_bytes):
    """The four parts of a run's inputs (basis, method: dicts); the molecule
    file's digest from the bytes the run read of it."""
    def path(name):
        return os.path.join(os.fsencode(directory), os.fsencode(name))
    fragments = [{"sha256": file_digest(path(f.file)),
                  "rows": [list(r) for r in f.rows],
                  "letter": None if f.unpaired else f.letter}
                 for f in plan.fragments]
    return {"molecule": hashlib.sha256(molecule_bytes).hexdigest(),
            "basis": basis, "method": method, "fragments": fragments}


def digest_of(inputs):
    return canonical_digest({k: inputs[k] for k in PARTS})


def record(inputs, header, state):
    """The record of one state: header (method, basis, fragments,
    centres as the document has them) and the state's entry."""
    return dict({"fragmerge_psi4_state": RECORD_VERSION,
                 "digest": digest_of(inputs), "inputs": inputs},
                **header, state=state)


def _part_text(part, value):
    if part == "basis":
        return f"{value.get('name')}, {value.get('functions')} functions"
    if part == "method":
        return str(value.get("label"))
    if part == "fragments":
        return f"{len(value)} fragment lines"
    return f"SHA-256 {str(value)[:12]}..."


def read_records(paths):
    """The records of the files, all of one molecule, basis, method and
    fragments; raises RecordError naming the file and what differs."""
    records = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
        except OSError as e:
            raise RecordError(f"{path}: {e.strerror}") from None
        except ValueError as e:
            raise RecordError(f"{path}: not a state record ({e})") from None
        if not isinstance(doc, dict) \
                or doc.get("fragmerge_psi4_state") != RECORD_VERSION \
                or not isinstance(doc.get("inputs"), dict) \
                or not isinstance(doc.get("state"), dict):
            raise RecordError(f"{path}: not a state record of "
                              f"fragmerge-psi4 coupling (version "
                              f"{RECORD_VERSION})")
        if doc.get("digest") != digest_of(doc["inputs"]):
            raise RecordError(f"{path}: its digest is not that of its "
                              f"inputs (the record was changed)")
        if records:
            first_path, first = records[0]
            for part in PARTS:
                if doc["inputs"].get(part) != first["inputs"].get(part):
                    raise RecordError(
                        f"{path}: not the {part} of {first_path} "
                        f"({_part_text(part, doc['inputs'].get(part))} "
                        f"against {_part_text(part, first['inputs'][part])})")
        records.append((path, doc))
    return records
