"""Hand-written documents of `fragmerge --check --json` for the numpy-only
tests: a molecule and fragment lines with the fields the contract gives."""

import json


def fragment(line, letter, alpha, beta, first_row, functions=2,
             restricted=False, file=None, atoms=None):
    flipped = letter not in "aA"
    give_alpha, give_beta = (beta, alpha) if flipped and not restricted \
        else (alpha, beta)
    return {"line": line, "letter": letter, "flipped": flipped,
            "file": file or f"f{line}.fchk",
            "molecule_atoms": atoms if atoms is not None else [line],
            "rows": [[first_row, first_row + functions - 1]],
            "basis_functions": functions, "orbitals": functions,
            "alpha_electrons": alpha, "beta_electrons": beta,
            "restricted": restricted, "occupied_to_alpha": give_alpha,
            "occupied_to_beta": give_beta}


def document(fragments, molecule_alpha=None, molecule_beta=None,
             refusal=None, complete=True):
    """A plan of (letter, alpha, beta) fragments, two rows each; the
    molecule's counts default to the letters' sums."""
    frags = []
    row = 1
    for k, given in enumerate(fragments):
        letter, alpha, beta = given[:3]
        frags.append(fragment(k + 1, letter, alpha, beta, row,
                              file=given[3] if len(given) > 3 else None))
        row += 2
    alpha = sum(f["occupied_to_alpha"] for f in frags)
    beta = sum(f["occupied_to_beta"] for f in frags)
    return json.dumps({
        "fragmerge_plan": 1,
        "molecule": {"file": "mol.fchk", "basis_functions": row - 1,
                     "independent_functions": row - 1,
                     "alpha_electrons": alpha if molecule_alpha is None
                     else molecule_alpha,
                     "beta_electrons": beta if molecule_beta is None
                     else molecule_beta, "atoms": len(frags)},
        "fragments": frags, "electrons": {"alpha": alpha, "beta": beta},
        "run": {"writes": True}, "refusal": refusal, "warnings": [],
        "complete": complete})
