"""Spin centres, patterns and their states from fragmerge's plan (hand-
written documents), the plan reader's refusals, and the checks of a
guess and of a converged state against its pattern."""

import json

import pytest

from fragmerge_psi4.plan import PlanError, parse_plan
from fragmerge_psi4.spin_patterns import PatternError, all_patterns, \
    canonical, converged_check, guess_complaint, letters_pattern, \
    parse_patterns, spin_centres, state_setup

from plan_documents import document

# O (triplet, 5 alpha 3 beta) and H (doublet) with either letter pair, an H
# file whose majority is beta, and a closed-shell water between two centres
OH = [("a", 5, 3), ("b", 1, 0)]
OH_OTHER = [("b", 5, 3), ("a", 1, 0)]
BETA_H = [("a", 1, 0), ("a", 0, 1)]
WITH_WATER = [("a", 1, 0), ("b", 5, 5), ("b", 1, 0)]


def plan_of(fragments, **kw):
    return parse_plan(document(fragments, **kw))


def test_the_plan_reader_takes_the_contract_and_refuses_the_rest():
    plan = plan_of(WITH_WATER)
    assert [f.file for f in plan.fragments] == ["f1.fchk", "f2.fchk",
                                                "f3.fchk"]
    assert plan.row_owner() == [0, 0, 1, 1, 2, 2]
    assert [f.unpaired for f in plan.fragments] == [1, 0, 1]
    refused = parse_plan(document(OH, refusal=["'o.fchk': no such file",
                                               "Merging was unsuccessful."]))
    assert refused.refusal[0] == "'o.fchk': no such file"
    bad = json.loads(document(OH))
    bad["fragments"][0]["beta_electrons"] = None
    for text, message in (
            (json.dumps(bad), "'beta_electrons' is null"),
            ('{"fragmerge_plan": 2}', "not version 1"),
            ("[1", "no JSON document")):
        with pytest.raises(PlanError, match=message):
            parse_plan(text)
    # a name that is not UTF-8 comes as \udcXX: os.fsencode gives its bytes
    odd = json.loads(document(OH))
    odd["fragments"][0]["file"] = "h\udce9.fchk"
    import os
    name = parse_plan(json.dumps(odd)).fragments[0].file
    assert os.fsencode(name) == b"h\xe9.fchk"


# (fragments, pattern, computed, letters, alpha, beta, multiplicity)
STATE_CASES = [
    (OH, "uu", "uu", "aa", 6, 3, 4),
    (OH, "ud", "ud", "ab", 5, 4, 2),
    # the other letters name the same states
    (OH_OTHER, "ud", "ud", "ab", 5, 4, 2),
    # H up and O down has more beta electrons: its twin, O up and H down
    ([("a", 1, 0), ("a", 5, 3)], "ud", "du", "ba", 5, 4, 2),
    # a file whose majority is beta points up with the letter b
    (BETA_H, "uu", "uu", "ab", 2, 0, 3),
    (BETA_H, "ud", "ud", "aa", 1, 1, 1),
    # a closed-shell fragment keeps its letter and gives 5 and 5
    (WITH_WATER, "ud", "ud", "abb", 6, 6, 1),
    (WITH_WATER, "uu", "uu", "aba", 7, 5, 3),
]


@pytest.mark.parametrize("case", STATE_CASES)
def test_a_state_follows_from_the_centres_spins(case):
    fragments, pattern, computed, letters, alpha, beta, mult = case
    plan = plan_of(fragments)
    setup = state_setup(plan, spin_centres(plan), pattern)
    assert (setup.pattern, setup.computed, "".join(setup.letters),
            setup.alpha_electrons, setup.beta_electrons,
            setup.multiplicity) == (pattern, computed, letters, alpha, beta,
                                    mult)
    assert setup.twin == (computed != pattern)


def test_the_letters_name_one_pattern_whichever_way_round():
    for fragments, want in ((OH, "ud"), (OH_OTHER, "ud"), (BETA_H, "ud"),
                            (WITH_WATER, "ud"), ([("b", 1, 0)] * 3, "uuu"),
                            ([("a", 1, 0), ("b", 1, 0), ("b", 1, 0),
                              ("a", 1, 0)], "uddu")):
        plan = plan_of(fragments)
        assert letters_pattern(plan, spin_centres(plan)) == want


def test_patterns():
    assert all_patterns(2) == ["uu", "ud"]
    assert all_patterns(3) == ["uuu", "uud", "udu", "udd"]
    assert len(all_patterns(4)) == 8 and len(set(all_patterns(4))) == 8
    assert all(p[0] == "u" for p in all_patterns(5))
    assert canonical("dud") == "udu" and canonical("udu") == "udu"
    assert parse_patterns("uudd, UDUD", 4) == ["uuuu", "uudd", "udud"]
    assert parse_patterns("uuuu,udud", 4) == ["uuuu", "udud"]
    for text, message in (("uud", "one u or d per spin centre, 4 here"),
                          ("uudx", "one u or d"),
                          ("dudu", "its all-flipped twin udud"),
                          ("udud,udud", "names udud twice")):
        with pytest.raises(PatternError, match=message):
            parse_patterns(text, 4)


def test_the_guess_must_hold_each_centre_with_the_patterns_sign():
    plan = plan_of(OH)
    centres = spin_centres(plan)
    assert guess_complaint(centres, "ud", [1.99, -0.99]) is None
    # half an unpaired electron of each is enough; less is not
    assert guess_complaint(centres, "ud", [1.0, -0.5]) is None
    assert guess_complaint(centres, "ud", [0.0, 1.0]) == (
        "fragment 1 (f1.fchk) +0.000 where +2 is meant; "
        "fragment 2 (f2.fchk) +1.000 where -1 is meant")
    assert guess_complaint(centres, "du", [-2.0, 0.4]) == (
        "fragment 2 (f2.fchk) +0.400 where +1 is meant")


def test_a_converged_state_is_checked_against_its_pattern():
    plan = plan_of([("a", 1, 0)] * 4)
    centres = spin_centres(plan)
    names = [c.name for c in centres]
    guess = [1, 1, -1, -1]
    kept = converged_check(centres, names, guess, [0.98, 0.97, -0.97, -0.98],
                           "uudd")
    assert kept.passed and kept.verdict == "kept"
    # collapse: two centres keep less than a quarter
    lost = converged_check(centres, names, guess, [0.1, 0.97, -0.97, -0.1],
                           "uudd")
    assert lost.verdict == "lost" and not lost.passed
    assert [x.site for x in lost.lost] == ["fragment 1 (f1.fchk)",
                                           "fragment 4 (f4.fchk)"]
    # every centre still carries its spin, in another pattern
    other = converged_check(centres, names, guess, [0.98, -0.97, 0.97, -0.98],
                            "uudd")
    assert other.verdict == "other pattern" and other.converged_into == "udud"
    assert other.text == "converged into the pattern udud, not uudd"
    # a twin's spins are the flipped pattern's: still its own pattern
    twin = converged_check(centres, names, [-1, -1, 1, 1],
                           [-0.98, -0.97, 0.97, 0.98], "uudd")
    assert twin.passed
