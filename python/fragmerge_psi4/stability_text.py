"""--stability's words, for both commands of fragmerge-psi4: the option,
the units, and the lines a state's analysis gives in the coupling table
and on stderr, from its JSON entry (stability_report.json_entry()).

Needs the standard library only (coupling_table.py prints these lines).
"""

# Psi4's own defaults for following an instability: the rotation angle
# is FOLLOW_STEP_SCALE * pi / 2 along the unit eigenvector, raised by
# FOLLOW_STEP_INCREMENT when the SCF falls back to the state it left
FOLLOW_STEP_SCALE = 0.5
FOLLOW_STEP_INCREMENT = 0.2
FOLLOW_ATTEMPTS = 3
NOT_A_MINIMUM = "not a minimum"   # a state check's verdict

MODES = ("check", "follow", "off")
DEFAULT_MODE = "off"

STABILITY_HELP = (
    "after convergence, the lowest eigenvalues of the state's real orbital "
    "Hessian (UHF->UHF, UKS->UKS; hartree): check reports them, and a "
    "negative one (a saddle point, not a minimum) with exit status 4; "
    "follow steps from a saddle point along its eigenvector and converges "
    f"again (at most {FOLLOW_ATTEMPTS} times), reporting every "
    "state reached; off (the default) skips the analysis, which costs "
    "several times the SCF")

UNITS = ("hartree (Eh): the lowest eigenvalues of the real orbital Hessian "
         "(A + B), half the second derivative of the energy along a unit "
         "rotation of the orbitals (radians), as Psi4's UHF stability "
         "analysis prints them; negative: not a minimum")


def add_option(parser):
    parser.add_argument("--stability", choices=MODES, default=DEFAULT_MODE,
                        metavar="{check,follow,off}", help=STABILITY_HELP)


def not_minimum_line(name, entry):
    """The one line on stderr for a state that is no minimum, from its
    json_entry()."""
    if entry["mode"] == "check":
        advice = "; follow it with --stability follow"
    else:
        times = len(entry["followed_from"])
        advice = f" after following {times} saddle point{'s' * (times > 1)}"
    return (f"{name} is not a minimum: its orbital Hessian has the "
            f"eigenvalue {entry['eigenvalues'][0]:.6f} Eh{advice}")


def table_lines(named_entries):
    """The coupling table's lines from each state's (name, json_entry()):
    its lowest eigenvalues, and the saddle points following left."""
    rows = [(n, e) for n, e in named_entries if e and e["mode"] != "off"]
    if not rows:
        return []
    lines = ["stability: lowest eigenvalues of the orbital Hessian (Eh; "
             "negative: not a minimum)"]
    for name, entry in rows:
        shown = " ".join(f"{x:.6f}" for x in entry["eigenvalues"]) or "(none)"
        lines.append(f"  {name:5s}{shown}  "
                     f"{'a minimum' if entry['minimum'] else 'a saddle point'}")
        saddles = entry.get("followed_from", [])
        for k, saddle in enumerate(saddles):
            label = "saddle" if len(saddles) == 1 else f"saddle {k + 1}"
            shown = " ".join(f"{x:.6f}" for x in saddle["eigenvalues"])
            lines.append(f"  {name:5s}{shown}  {label}, followed: "
                         f"{saddle['energy']:.8f} Eh, <S^2> "
                         f"{saddle['s_squared']:.3f}")
    return lines
