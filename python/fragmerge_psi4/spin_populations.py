"""Mulliken spin populations and the check that a state kept its spins.

The spin population of an atom is the number of alpha minus beta electrons
Mulliken's partition gives it: the diagonal of (D_alpha - D_beta) S summed
over the atom's basis functions, D from orthonormal occupied orbitals.
Over all atoms it adds up to N_alpha - N_beta.

lost_spins() compares a converged state with its guess, site by site (atoms
or fragments): a site that carried at least half an unpaired electron in
the guess has lost it when it now carries less than a quarter of the
guess's sign (which includes a sign that changed).

Needs numpy only.
"""

from dataclasses import dataclass

import numpy as np

CARRIED = 0.5   # unpaired electrons a site carries in the guess to count
KEPT = 0.25     # what it must still carry, with the guess's sign


def spin_per_function(ca_occ, cb_occ, s):
    """Diagonal of (D_alpha - D_beta) S for orthonormal occupied orbitals
    (basis functions x occupied MOs) and the overlap s."""
    da = ca_occ @ ca_occ.T
    db = cb_occ @ cb_occ.T
    return np.einsum("ij,ji->i", da - db, s)


def spin_per_atom(ca_occ, cb_occ, s, atom_of_function, num_atoms):
    """Mulliken spin population of each atom; atom_of_function gives the
    0-based atom of each basis function."""
    return np.bincount(np.asarray(atom_of_function, dtype=np.int64),
                       weights=spin_per_function(ca_occ, cb_occ, s),
                       minlength=num_atoms)


def sum_per_site(per_atom, site_of_atom, num_sites):
    """Atom populations summed per site (a fragment); site_of_atom gives
    each atom's 0-based site, or -1 for an atom of no site."""
    totals = np.zeros(num_sites)
    for value, site in zip(per_atom, site_of_atom):
        if site >= 0:
            totals[site] += value
    return totals


@dataclass
class LostSpin:
    site: str      # as printed: "atom 1 (H)", "fragment 2 (hB.fchk)"
    guess: float
    converged: float


def lost_spins(sites, guess, converged):
    """The sites that carried at least CARRIED unpaired electrons in the
    guess and keep less than KEPT of the guess's sign."""
    lost = []
    for site, g, c in zip(sites, guess, converged):
        if abs(g) >= CARRIED and np.sign(g) * c < KEPT:
            lost.append(LostSpin(site, float(g), float(c)))
    return lost


def element_label(symbol, ghost):
    """An atom's element as the tables show it: "He", or "Gh(He)" for a
    ghost atom (its basis functions without nucleus or electrons)."""
    element = symbol.capitalize()
    return f"Gh({element})" if ghost else element


def signed(value, digits=3):
    """+0.123 / -0.123, never -0.000."""
    return f"{round(float(value), digits) + 0.0:+.{digits}f}"


def describe_lost(lost):
    """One line for a refusal: each lost site with both figures."""
    return "; ".join(f"{x.site} {signed(x.guess)} in the guess, "
                     f"{signed(x.converged)} converged" for x in lost)


def spin_table(elements, columns, expected_sum):
    """Lines of a per-atom table: one column (title, values per atom) each,
    then their sums against N_alpha - N_beta."""
    width = max([3] + [len(e) for e in elements])   # "Gh(He)" widens it
    head = "atom" + " " * (width + 1) + "".join(f"{title:>11s}" for title, _ in columns)
    lines = [head]
    for i, element in enumerate(elements):
        lines.append(f"{i + 1:4d} {element:<{width}s}"
                     + "".join(f"{signed(values[i]):>11s}"
                               for _, values in columns))
    lines.append("sum " + " " * (width + 1) + "".join(f"{signed(sum(values)):>11s}"
                                                     for _, values in columns)
                 + f"  (N_alpha - N_beta = {expected_sum})")
    return lines


def check_sum(values, expected_sum, what):
    """The self-check of a population: it must add up to N_alpha - N_beta.
    Returns None or the one-line complaint."""
    total = float(sum(values))
    if abs(total - expected_sum) > 1e-6:
        return (f"the {what} spin populations add up to {total:.6f}, not "
                f"N_alpha - N_beta = {expected_sum}")
    return None


def check_sums(state):
    """check_sum of a state's guess and converged populations (its
    guess_spin and spin, against its alpha_electrons - beta_electrons):
    None or the first one-line complaint."""
    unpaired = state.alpha_electrons - state.beta_electrons
    for what, values in (("guess's", state.guess_spin),
                         ("converged", state.spin)):
        complaint = check_sum(values, unpaired, what)
        if complaint:
            return complaint
    return None
