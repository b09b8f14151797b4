"""--stability's texts (stability_text.py) without Psi4: the coupling table's lines and the
one line for a state that is no minimum, from states' JSON entries."""

from fragmerge_psi4 import coupling_table, stability_text

CHECKED_SADDLE = {"mode": "check", "eigenvalues": [-0.381359, 0.403369],
                  "minimum": False}
FOLLOWED_TWICE = {
    "mode": "follow", "eigenvalues": [-0.0123456, 0.2], "minimum": False,
    "followed_from": [
        {"energy": -1.5, "s_squared": 0.0, "eigenvalues": [-0.3, 0.1]},
        {"energy": -1.6, "s_squared": 0.75, "eigenvalues": [-0.02, 0.3]}]}
MINIMUM = {"mode": "follow", "eigenvalues": [0.415127, 0.419009],
           "minimum": True, "followed_from": [
               {"energy": -0.81559177, "s_squared": 0.0,
                "eigenvalues": [-0.381359, 0.403369]}]}


def test_not_a_minimum_is_one_line_naming_state_and_value():
    assert stability_text.not_minimum_line(
        "the broken-symmetry state", CHECKED_SADDLE) == (
        "the broken-symmetry state is not a minimum: its orbital Hessian has "
        "the eigenvalue -0.381359 Eh; follow it with --stability follow")
    assert stability_text.not_minimum_line(
        "the high-spin state", FOLLOWED_TWICE) == (
        "the high-spin state is not a minimum: its orbital Hessian has the "
        "eigenvalue -0.012346 Eh after following 2 saddle points")


def test_table_lines_of_checked_followed_and_unanalysed_states():
    assert stability_text.table_lines([("HS", {"mode": "off"}),
                                          ("BS", None)]) == []
    assert stability_text.table_lines([("HS", CHECKED_SADDLE),
                                          ("BS", MINIMUM)]) == [
        "stability: lowest eigenvalues of the orbital Hessian (Eh; negative: "
        "not a minimum)",
        "  HS   -0.381359 0.403369  a saddle point",
        "  BS   0.415127 0.419009  a minimum",
        "  BS   -0.381359 0.403369  saddle, followed: -0.81559177 Eh, <S^2> "
        "0.000"]
    lines = stability_text.table_lines([("BS", FOLLOWED_TWICE)])
    assert lines[2:] == [
        "  BS   -0.300000 0.100000  saddle 1, followed: -1.50000000 Eh, "
        "<S^2> 0.000",
        "  BS   -0.020000 0.300000  saddle 2, followed: -1.60000000 Eh, "
        "<S^2> 0.750"]


def test_coupling_names_a_saddle_point_left_out_of_j():
    def state(label, verdict, passed, stability):
        return {"label": label, "pattern": "ud", "spin_per_fragment": [1, -1],
                "check": {"verdict": verdict, "passed": passed, "text": "",
                          "converged_into": None, "lost_spins": []},
                "stability": stability}
    doc = {"states": [
        state("HS", "kept", True, MINIMUM),
        state("BS", stability_text.NOT_A_MINIMUM, False, CHECKED_SADDLE)]}
    assert coupling_table.failures(doc) == [
        "the broken-symmetry state is not a minimum: its orbital Hessian has "
        "the eigenvalue -0.381359 Eh; follow it with --stability follow; "
        "left out of J"]
    # a saddle point that also lost its spins: both lines
    doc["states"][1]["check"].update(verdict="lost", lost_spins=[
        {"site": "fragment 2 (hB.fchk)", "guess": -1.0, "converged": 0.0}])
    lines = coupling_table.failures(doc)
    assert len(lines) == 2 and lines[1].startswith(
        "the broken-symmetry state lost the guess's spins: fragment 2")
