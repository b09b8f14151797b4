"""The basis-function order of an fchk file and of a Psi4 basis set.

Needs numpy only: the basis set is any object with Psi4's BasisSet
methods (nbf, nshell, shell, shell_to_center, name).

Psi4 (1.3) writes its fchk files in the usual fchk order and
normalisation, which differ from its own:
  * pure p (Psi4 orders m = 0, +1, -1, i.e. z, x, y): the file has x, y, z;
  * pure d and higher: the same order in both (m = 0, +1, -1, +2, -2, ...);
  * Cartesian p: x, y, z in both;
  * Cartesian d, f, g: the file orders xx, yy, zz, xy, xz, yz (d; f and g
    as in CARTESIAN_FCHK_ORDER), Psi4 orders lexicographically (xx, xy,
    xz, yy, yz, zz); the file's functions are each unit-normalised, while
    Psi4 gives every component the normalisation of x^l, so a Psi4
    coefficient is the file's divided by
    sqrt((2lx-1)!!(2ly-1)!!(2lz-1)!!/(2l-1)!!).
psi4_rows_from_fchk() turns that into an index and a scale per Psi4 row.

check_basis_matches() raises BasisMismatch (a ValueError) with a one-line
message unless the Psi4 basis set has the file's shells, atom by atom, in
the file's order, with the same primitive exponents and contraction
coefficients.  A combined sp shell of the file (type -1) counts as an s
shell followed by a p shell with its exponents (and its "P(S=P)
Contraction coefficients" for the p shell).

"The same" is equal within a relative BASIS_TOLERANCE: libraries print
one basis set's exponents to different digits (6-31G nitrogen 4173.5115
in one, 4173.511 in another), while different basis sets differ by
percents.  Contraction coefficients are compared as the coefficients of
normalised primitives in a contraction of norm 1: writers differ in that
normalisation (Psi4 writes its cc-pVDZ s contractions normalised, its
library holds them as published, e.g. 0.033498726 and 0.019685 for the
same hydrogen primitive), which changes no basis function.
"""

import math

import numpy as np

# Cartesian components in the order of the fchk file, for l = 2, 3, 4.
CARTESIAN_FCHK_ORDER = {
    2: ["xx", "yy", "zz", "xy", "xz", "yz"],
    3: ["xxx", "yyy", "zzz", "xyy", "xxy", "xxz", "xzz", "yzz", "yyz",
        "xyz"],
    4: ["xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "xyyy", "yyyz", "xzzz",
        "yzzz", "xxyy", "xxzz", "yyzz", "xxyz", "xyyz", "xyzz"],
}

_AM_LETTERS = "spdfghik"

# Relative difference up to which two exponents or two (normalised)
# contraction coefficients are the same.
BASIS_TOLERANCE = 1e-4


class BasisMismatch(ValueError):
    """The file's basis is not the Psi4 basis set's."""


def _powers(component):
    return tuple(component.count(c) for c in "xyz")


def _psi4_cartesian_order(l):
    order = []
    for i in range(l + 1):
        lx = l - i
        for j in range(i + 1):
            order.append((lx, i - j, j))
    return order


def _double_factorial(n):
    return math.prod(range(n, 0, -2)) if n > 0 else 1


def psi4_rows_from_fchk(basis):
    """For a Psi4 basis set: (index, scale) with
    C_psi4[row] = C_fchk[index[row]] * scale[row]."""
    index = []
    scale = []
    offset = 0
    for s in range(basis.nshell()):
        shell = basis.shell(s)
        l = shell.am
        n = shell.nfunction
        if l == 0:
            index.append(offset)
            scale.append(1.0)
        elif shell.is_pure():
            if l == 1:               # Psi4 z, x, y  <-  file x, y, z
                index += [offset + 2, offset + 0, offset + 1]
            else:
                index += [offset + k for k in range(n)]
            scale += [1.0] * n
        else:
            if l == 1:
                fchk = [(1, 0, 0), (0, 1, 0), (0, 0, 1)]
            elif l in CARTESIAN_FCHK_ORDER:
                fchk = [_powers(c) for c in CARTESIAN_FCHK_ORDER[l]]
            else:
                raise BasisMismatch(f"no fchk order for Cartesian "
                                    f"{_AM_LETTERS[l]} shells")
            for p in _psi4_cartesian_order(l):
                index.append(offset + fchk.index(p))
                norm = math.prod(_double_factorial(2 * k - 1) for k in p)
                scale.append(1.0 / math.sqrt(norm / _double_factorial(2 * l - 1)))
        offset += n
    return np.array(index, dtype=np.intp), np.array(scale)


def to_psi4_order(basis, c_fchk):
    """Rows of c_fchk (the file's basis-function order) in Psi4's order
    and normalisation."""
    index, scale = psi4_rows_from_fchk(basis)
    return c_fchk[index, :] * scale[:, None]


def to_psi4_order_block(basis, c_fchk, lo, hi):
    """Rows lo:hi of the molecule's basis (whole shells), e.g. a fragment's
    orbitals in its own basis."""
    index, scale = psi4_rows_from_fchk(basis)
    index, scale = index[lo:hi] - lo, scale[lo:hi]
    if np.any(index < 0) or np.any(index >= hi - lo):
        raise ValueError(f"rows {lo}:{hi} split a shell")
    return c_fchk[index, :] * scale[:, None]


def _shell_name(l, pure):
    letter = _AM_LETTERS[l] if l < len(_AM_LETTERS) else f"l={l}"
    return letter if l < 2 or pure else f"{letter}(cartesian)"


def file_shells(fchk):
    """[(atom, l, pure, exponents, coefficients)] of the file, an sp shell
    as an s and a p shell with the same exponents."""
    try:
        types = [int(t) for t in np.atleast_1d(fchk["Shell types"])]
        nprim = [int(n) for n in np.atleast_1d(fchk["Number of primitives per shell"])]
        atoms = [int(a) - 1 for a in np.atleast_1d(fchk["Shell to atom map"])]
        exps = np.atleast_1d(fchk["Primitive exponents"])
        coefs = np.atleast_1d(fchk["Contraction coefficients"])
        sp_coefs = (np.atleast_1d(fchk["P(S=P) Contraction coefficients"])
                    if -1 in types else coefs)
    except ValueError as e:      # a missing record
        raise BasisMismatch(f"{e}: the basis cannot be compared") from None
    if (not len(types) == len(nprim) == len(atoms)
            or not sum(nprim) == len(exps) == len(coefs) == len(sp_coefs)):
        raise BasisMismatch(f"{fchk.path}: the shell records disagree in "
                            f"length")
    shells = []
    k = 0
    for t, n, a in zip(types, nprim, atoms):
        e, c = exps[k:k + n], coefs[k:k + n]
        if t == -1:
            shells += [(a, 0, False, e, c), (a, 1, False, e, sp_coefs[k:k + n])]
        else:
            shells.append((a, abs(t), t < -1, e, c))
        k += n
    return shells


def psi4_shells(basis):
    """[(atom, l, pure, exponents, coefficients)] of a Psi4 basis set."""
    shells = []
    for s in range(basis.nshell()):
        sh = basis.shell(s)
        e = np.array([sh.exp(p) for p in range(sh.nprimitive)])
        c = np.array([sh.original_coef(p) for p in range(sh.nprimitive)])
        shells.append((basis.shell_to_center(s), sh.am,
                       sh.am > 1 and sh.is_pure(), e, c))
    return shells


def unit_contraction(l, exponents, coefficients):
    """The coefficients of a shell's normalised primitives scaled so that
    the contracted function has norm 1 (unchanged if they are all zero).
    Two normalised primitives of exponents a, b overlap by
    (2 sqrt(ab) / (a + b))^(l + 3/2)."""
    a = np.asarray(exponents, dtype=np.float64)
    c = np.asarray(coefficients, dtype=np.float64)
    overlap = (2.0 * np.sqrt(np.outer(a, a)) / np.add.outer(a, a)) ** (l + 1.5)
    norm = float(c @ overlap @ c)
    return c / math.sqrt(norm) if norm > 0 else c


def atom_mismatch(ours, theirs, name):
    """Why one atom's shells in the file (`ours`, from file_shells) are not
    its shells in the Psi4 basis set `name` (`theirs`, from psi4_shells),
    as the end of a message ("has shells ... in the file, ..."), or None
    when they are the same."""
    names_ours = " ".join(_shell_name(l, p) for _, l, p, *_ in ours)
    names_theirs = " ".join(_shell_name(l, p) for _, l, p, *_ in theirs)
    if names_ours != names_theirs:
        return (f"has shells {names_ours or '(none)'} in the file, "
                f"{names_theirs or '(none)'} in {name}")
    for k, (a, b) in enumerate(zip(ours, theirs)):
        shell = f"shell {k + 1} ({_shell_name(a[1], a[2])})"
        if len(a[3]) != len(b[3]):
            return (f"{shell} has {len(a[3])} primitives in the file, "
                    f"{len(b[3])} in {name}")
        for x, y in zip(a[3], b[3]):
            if not math.isclose(x, y, rel_tol=BASIS_TOLERANCE):
                return (f"{shell} has the exponent {x:.8g} in the file, "
                        f"{y:.8g} in {name}")
        ours_c = unit_contraction(a[1], a[3], a[4])
        theirs_c = unit_contraction(b[1], b[3], b[4])
        for p, (x, y) in enumerate(zip(ours_c, theirs_c)):
            if not math.isclose(x, y, rel_tol=BASIS_TOLERANCE):
                return (f"{shell} has the contraction coefficient {x:.8g} "
                        f"in the file, {y:.8g} in {name} (primitive "
                        f"{p + 1}, contraction normalised)")
    return None


def check_basis_matches(fchk, basis):
    """Raises BasisMismatch unless the Psi4 basis set is the file's basis:
    the number of basis functions, the shells of each atom in order
    (angular momentum, pure or Cartesian from d on), their primitive
    exponents and contraction coefficients."""
    name = basis.name()
    where = f"{fchk.path} does not match Psi4's basis set {name}"
    if basis.nbf() != fchk.nbf:
        raise BasisMismatch(f"{where}: {fchk.nbf} basis functions in the "
                            f"file, {basis.nbf()} in {name}")
    ours_all = file_shells(fchk)
    theirs_all = psi4_shells(basis)
    n_atoms = max([s[0] for s in ours_all + theirs_all], default=-1) + 1
    for atom in range(n_atoms):
        why = atom_mismatch([s for s in ours_all if s[0] == atom],
                            [s for s in theirs_all if s[0] == atom], name)
        if why:
            sep = " " if why.startswith("has") else ", "
            raise BasisMismatch(f"{where}: atom {atom + 1}{sep}{why}")
    # Same shells in the same order: the files' and Psi4's shells stand in
    # the same global order only if atoms come in the same order too.
    if [s[0] for s in ours_all] != [s[0] for s in theirs_all]:
        raise BasisMismatch(f"{where}: the shells are not ordered atom by "
                            f"atom as in {name}")
