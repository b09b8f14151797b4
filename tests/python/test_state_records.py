"""State records: the digest of the inputs, and records of another
molecule, basis, method or fragments refused by name; a changed record
refused."""

import copy
import json

import pytest

from fragmerge_psi4.state_records import RecordError, digest_of, \
    read_records, record

INPUTS = {"molecule": "ab" * 32,
          "basis": {"name": "6-31G", "functions": 8, "pure": False},
          "method": {"label": "UHF", "scf_type": "PK",
                     "e_convergence": 1e-8, "d_convergence": 1e-7},
          "fragments": [{"sha256": "cd" * 32, "rows": [[1, 2]],
                         "letter": None}]}


def write(tmp_path, name, inputs, pattern="uu"):
    doc = record(inputs, {"method": inputs["method"]["label"]},
                 {"pattern": pattern, "energy": -1.0})
    path = tmp_path / name
    path.write_text(json.dumps(doc))
    return str(path)


@pytest.mark.parametrize("part, value, shown", [
    ("molecule", "ef" * 32, "SHA-256 efefefefefef... against SHA-256 "
                            "abababababab..."),
    ("basis", {"name": "STO-3G", "functions": 4, "pure": False},
     "STO-3G, 4 functions against 6-31G, 8 functions"),
    ("method", {"label": "UKS B3LYP", "scf_type": "PK",
                "e_convergence": 1e-8, "d_convergence": 1e-7},
     "UKS B3LYP against UHF"),
    ("fragments", [], "0 fragment lines against 1 fragment lines"),
])
def test_records_of_other_inputs_are_refused_by_name(tmp_path, part, value,
                                                     shown):
    first = write(tmp_path, "a.json", INPUTS)
    other = copy.deepcopy(INPUTS)
    other[part] = value
    assert digest_of(other) != digest_of(INPUTS)
    second = write(tmp_path, "b.json", other, "ud")
    with pytest.raises(RecordError) as e:
        read_records([first, second])
    assert str(e.value) == f"{second}: not the {part} of {first} ({shown})"


def test_records_of_one_job_are_read_and_a_changed_one_refused(tmp_path):
    paths = [write(tmp_path, f"{p}.json", INPUTS, p) for p in ("uu", "ud")]
    assert [r["state"]["pattern"] for _, r in read_records(paths)] == \
        ["uu", "ud"]
    doc = json.loads(open(paths[1]).read())
    doc["inputs"]["basis"]["name"] = "STO-3G"
    open(paths[1], "w").write(json.dumps(doc))
    with pytest.raises(RecordError, match="its digest is not that of its "
                                          "inputs"):
        read_records(paths)
    (tmp_path / "x.json").write_text("{}")
    with pytest.raises(RecordError, match="not a state record"):
        read_records([str(tmp_path / "x.json")])
