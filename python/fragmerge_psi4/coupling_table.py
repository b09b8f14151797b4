"""The coupling command's output as text: the table a chemist pastes (the
fragments, each state, the spins per atom, J by the two-centre estimators
or the fitted J_ij), and the one line per state that failed its check.

Works on the command's JSON document (coupling_command.compute()) and on
the states of records; needs the standard library only.
"""

from .coupling import spin_text
from .spin_populations import LostSpin, describe_lost, signed
from .stability_text import NOT_A_MINIMUM, not_minimum_line, table_lines

SPIN_UNITS = "Mulliken spin population, alpha - beta electrons"


def table(doc):
    """The table a chemist pastes, as lines."""
    n = len(doc["centres"])
    out = [f"{doc['method']}, {doc['basis']}, {doc['num_basis']} basis "
           f"functions, SCF type {doc['scf_type']}, in {doc['directory']}",
           f"spin: {SPIN_UNITS}; energies in hartree (Eh)",
           "fragments (own spin: the fragment file's orbitals in its own "
           "molecule)"]
    for f in doc["fragments"]:
        own = " ".join(f"{a['element']} {signed(a['spin'])}"
                       for a in f["own_spin_per_atom"])
        out.append(f"  F{f['index']}  {f['letter']}  {f['file']}  "
                   f"{f['unpaired_electrons']} unpaired, own spin: {own}")
    if n != 2:
        out.append("spin centres: "
                   + ", ".join(f"{c['centre']} = F{c['fragment']}"
                               for c in doc["centres"])
                   + f"; a pattern gives each, in this order, u (its "
                     f"majority spin alpha) or d; the mergelist's letters: "
                     f"{doc['mergelist_pattern']}")
    spins = "".join(f"{'F' + str(f['index']):>9s}" for f in doc["fragments"])
    width = max(5, n)
    out.append(f"{'state':{width}s}  {'multiplicity':>12s}  "
               f"{'energy (Eh)':>15s}  {'<S^2>':>7s}{spins}  "
               f"{'iterations':>10s}" + ("" if n == 2 else "  check"))
    for s in doc["states"]:
        key = s["label"] if n == 2 else s["pattern"]
        if s["energy"] is None:     # its SCF failed
            out.append(f"{key:{width}s}  {s['multiplicity']:12d}  "
                       f"{'-':>15s}  {'-':>7s}"
                       + "".join(f"{'-':>9s}" for _ in doc["fragments"])
                       + f"  {'-':>10s}  failed: {s['check']['text']}")
            continue
        line = (f"{key:{width}s}  {s['multiplicity']:12d}  "
                f"{s['energy']:15.8f}  {s['s_squared']:7.3f}"
                + "".join(f"{signed(x):>9s}" for x in s["spin_per_fragment"])
                + f"  {s['iterations']:10d}")
        if n != 2:
            line += "  " + ("kept" if s["check"]["passed"]
                            else s["check"]["text"])
        out.append(line)
    twins = [s for s in doc["states"] if s["twin"]]
    for s in twins:
        key = s["label"] if n == 2 else s["pattern"]
        out.append(f"({key}: computed as its all-flipped twin "
                   f"{s['computed_pattern']}, which has more alpha than "
                   f"beta electrons and the same energy; its spins as "
                   f"computed)")
    out.append("(multiplicity: 2 M_S + 1 of the determinant; the BS "
               "determinant is no spin eigenstate)" if n == 2 else
               "(multiplicity: 2 M_S + 1 of the determinant; only the "
               "high-spin one is a spin eigenstate)")
    stability = table_lines([(s["label"] if n == 2 else s["pattern"],
                              s.get("stability")) for s in doc["states"]])
    if n == 2:
        out += _atom_table_two(doc)
        out += stability
        out += _two_centre_lines(doc)
        return out
    out += _atom_table_many(doc)
    out += stability
    out += fit_lines(doc["fit"], doc["no_fit"], doc["centres"],
                     doc["distance"])
    return out


def _atom_fragment(atom):
    return f"F{atom['fragment']}" if atom["fragment"] else "-"


def _atom_table_two(doc):
    out = [f"{'spin per atom':17s}"
           + "".join(f"{s['label'] + ' guess':>10s}{s['label']:>8s}"
                     for s in doc["states"])]
    for i, atom in enumerate(doc["states"][0]["spin_per_atom"]):
        line = f"  {i + 1:4d} {atom['element']:<3s} {_atom_fragment(atom):>4s}  "
        for s in doc["states"]:
            a = s["spin_per_atom"][i]
            line += f"{signed(a['guess']):>10s}{signed(a['spin']):>8s}"
        out.append(line)
    return out


def _atom_table_many(doc):
    width = max(8, len(doc["centres"]) + 2)
    states = [s for s in doc["states"] if s["energy"] is not None]
    if not states:
        return []
    out = ["spin per atom, converged (guesses in --json)",
           f"{'':15s}" + "".join(f"{s['pattern']:>{width}s}"
                                 for s in states)]
    for i, atom in enumerate(states[0]["spin_per_atom"]):
        out.append(f"  {i + 1:4d} {atom['element']:<3s} "
                   f"{_atom_fragment(atom):>4s} "
                   + "".join(f"{signed(s['spin_per_atom'][i]['spin']):>{width}s}"
                             for s in states))
    return out


def _two_centre_lines(doc):
    c = doc["coupling"]
    if c is None:
        return [f"J: not computed: {doc['no_coupling']}"]
    a, b = c["centres"]
    out = [f"J ({c['convention']}; S_A = {c['S_A']} (F{a}), S_B = "
           f"{c['S_B']} (F{b}), S_max = {c['S_max']}; negative: "
           f"antiferromagnetic)"]
    # the formulas' column as wide as the widest (unequal spins: wider)
    width = max([40] + [len(x["formula"]) for x in c["estimators"]])
    for x in c["estimators"]:
        if x["hartree"] is None:
            out.append(f"  {x['name']:19s} {x['formula']:{width}s} not "
                       f"defined (<S^2>_HS = <S^2>_BS)")
        else:
            out.append(f"  {x['name']:19s} {x['formula']:{width}s} "
                       f"{x['cm-1']:10.2f} cm-1 {x['meV']:10.3f} meV")
    return out


def fit_lines(fitted, why_not, centres, distance):
    """The fit's lines of the table."""
    if fitted is None:
        return [f"J: not fitted: {why_not}"]
    out = [f"J fitted by least squares ({fitted['model']}; negative: "
           f"antiferromagnetic)",
           f"  states used: {', '.join(fitted['states_used'])}"
           + (f"; left out (failed their check): "
              f"{', '.join(fitted['states_left_out'])}"
              if fitted["states_left_out"] else ""),
           f"  E0 {fitted['E0']:.8f} Eh",
           f"  {'pair':6s}{'fragments':26s}{'r (Angstrom)':>13s}"
           f"{'J (cm-1)':>12s}{'J (meV)':>11s}"]
    for c in fitted["couplings"]:
        pair = f"F{c['fragments'][0]}-F{c['fragments'][1]}"
        spins = ", ".join(spin_text(centres[int(k) - 1]["unpaired_electrons"]
                                   / 2) for k in c["pair"].split("-"))
        out.append(f"  {c['pair']:6s}{pair + ' (S ' + spins + ')':26s}"
                   f"{c['distance']:13.3f}{c['cm-1']:12.2f}{c['meV']:11.3f}")
    if fitted["pairs_taken_as_zero"]:
        out.append(f"  taken as 0: {', '.join(fitted['pairs_taken_as_zero'])}")
    out.append("  residual E - E_fit (cm-1): "
               + ", ".join(f"{r['pattern']} {r['cm-1']:+.2f}"
                           for r in fitted["residuals"]))
    out.append(f"  rms residual {fitted['rms_residual']:.2e} Eh "
               f"({fitted['rms_residual_cm-1']:.2f} cm-1); design: "
               f"{len(fitted['states_used'])} states, "
               f"{fitted['parameters']} parameters (E0 and "
               f"{fitted['parameters'] - 1} J), rank {fitted['rank']}, "
               f"condition number {fitted['condition_number']:.3g}")
    out.append(f"  {distance}")
    return out


def failures(doc):
    lines = []
    for s in doc["states"]:
        check = s["check"]
        if check["passed"]:
            continue
        if s["label"] in ("HS", "BS"):
            kind = "high-spin" if s["label"] == "HS" else "broken-symmetry"
            name = f"the {kind} state"
        else:
            name = f"the state {s['pattern']}"
        lost = describe_lost([LostSpin(**x) for x in check["lost_spins"]])
        stability = s.get("stability")
        if stability and stability["mode"] != "off" \
                and not stability["minimum"]:
            lines.append(not_minimum_line(name, stability) + "; left out of J")
        if check["verdict"] == NOT_A_MINIMUM:
            continue
        if check["verdict"] == "failed":
            lines.append(f"{name}: {check['text']}; left out of J")
        elif check["verdict"] == "lost":
            lines.append(f"{name} lost the guess's spins: {lost}")
        else:
            spins = ", ".join(f"F{k + 1} {signed(x)}" for k, x in
                              enumerate(s["spin_per_fragment"]))
            lines.append(f"{name} {check['text']} ({spins}); left out of J")
    return lines
