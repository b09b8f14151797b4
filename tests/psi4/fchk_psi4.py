"""Reading fchk files into Psi4: records, basis-function order, energies.

Helpers of the Psi4 closing-the-loop test.  An fchk file is read as written
(fixed columns: 16-column reals, 12-column integers); the MO coefficients
are stored MO by MO, nbf values per MO.

Basis-function order.  Psi4 (1.3) writes its fchk files in the usual fchk
order and normalisation, which differ from its own:
  * pure p (Psi4 orders m = 0, +1, -1, i.e. z, x, y): the file has x, y, z;
  * pure d and higher: same order in both (m = 0, +1, -1, +2, -2, ...);
  * Cartesian p: x, y, z in both;
  * Cartesian d, f, g: the file orders xx, yy, zz, xy, xz, yz (d; f and g as
    in CARTESIAN_FCHK_ORDER), Psi4 orders lexicographically (xx, xy, xz,
    yy, yz, zz), and the file's functions are each unit-normalised, while
    Psi4 gives every component the normalisation of x^l: a Psi4 coefficient
    is the file's divided by sqrt((2lx-1)!!(2ly-1)!!(2lz-1)!!/(2l-1)!!).
psi4_rows_from_fchk() turns that into an index and a scale per Psi4 row.
"""

import glob
import math
import os
import sys

import numpy as np


def import_psi4():
    """Returns (psi4 module or None, why not)."""
    why = ""
    try:
        import psi4  # noqa: F401
        return psi4, ""
    except Exception as e:  # ImportError, or a module built for another Python
        why = f"{type(e).__name__}: {e}"
    for init in sorted(glob.glob("/usr/lib/*/psi4/__init__.py")):
        sys.path.insert(0, os.path.dirname(os.path.dirname(init)))
        try:
            import psi4  # noqa: F401
            return psi4, ""
        except Exception as e:
            why = f"{init}: {type(e).__name__}: {e}"
            sys.path.pop(0)
            for name in [m for m in sys.modules if m == "psi4" or m.startswith("psi4.")]:
                del sys.modules[name]
    return None, why


# --------------------------------------------------------------------------
# fchk records

class Fchk:
    """The records of an fchk file: title, type line, {label: value}."""

    def __init__(self, path):
        self.path = path
        with open(path) as f:
            lines = f.read().splitlines()
        self.title = lines[0]
        self.type_line = lines[1]
        self.labels = []          # in file order
        self.records = {}
        i = 2
        while i < len(lines):
            line = lines[i]
            if not line.strip():
                i += 1
                continue
            label = line[:43].strip()
            kind = line[43]
            rest = line[44:].split()
            i += 1
            if rest[0] == "N=":
                count = int(rest[1])
                width = 12 if kind == "I" else 16
                values = []
                while len(values) < count:
                    data = lines[i]
                    i += 1
                    for k in range(0, len(data), width):
                        field = data[k:k + width].strip()
                        if field:
                            values.append(field)
                conv = int if kind == "I" else float
                value = np.array([conv(v) for v in values[:count]])
            else:
                value = int(rest[0]) if kind == "I" else float(rest[0])
            self.labels.append(label)
            self.records[label] = value

    def __contains__(self, label):
        return label in self.records

    def __getitem__(self, label):
        return self.records[label]

    @property
    def nbf(self):
        return self["Number of basis functions"]

    def mo_coefficients(self, label):
        """The coefficient matrix of a record, one column per MO."""
        values = self[label]
        nbf = self.nbf
        if len(values) % nbf:
            raise ValueError(f"{self.path}: {label}: {len(values)} values "
                             f"are not a whole number of MOs of {nbf}")
        return values.reshape(-1, nbf).T

    @property
    def basis_name(self):
        return self.type_line.split()[-1]


# --------------------------------------------------------------------------
# basis-function order

# Cartesian components in the order of the fchk file, for l = 2, 3, 4.
CARTESIAN_FCHK_ORDER = {
    2: ["xx", "yy", "zz", "xy", "xz", "yz"],
    3: ["xxx", "yyy", "zzz", "xyy", "xxy", "xxz", "xzz", "yzz", "yyz",
        "xyz"],
    4: ["xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "xyyy", "yyyz", "xzzz",
        "yzzz", "xxyy", "xxzz", "yyzz", "xxyz", "xyyz", "xyzz"],
}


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
    """For a Psi4 basis set: (index, scale) with C_psi4 = C_fchk[index] * scale
    row by row."""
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
                raise ValueError(f"no fchk order for Cartesian l = {l}")
            for p in _psi4_cartesian_order(l):
                index.append(offset + fchk.index(p))
                norm = math.prod(_double_factorial(2 * k - 1) for k in p)
                scale.append(1.0 / math.sqrt(norm / _double_factorial(2 * l - 1)))
        offset += n
    return np.array(index), np.array(scale)


def to_psi4_order(basis, c_fchk):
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


def check_basis_matches(fchk, basis):
    """Raises unless the Psi4 basis has the file's shells, in its order."""
    types = fchk["Shell types"]
    nprim = fchk["Number of primitives per shell"]
    atom = fchk["Shell to atom map"]
    exps = fchk["Primitive exponents"]
    if basis.nshell() != len(types) or basis.nbf() != fchk.nbf:
        raise ValueError(f"{fchk.path}: {len(types)} shells / {fchk.nbf} "
                         f"functions, Psi4 basis {basis.nshell()} / "
                         f"{basis.nbf()}")
    k = 0
    for s in range(basis.nshell()):
        shell = basis.shell(s)
        t = int(types[s])
        pure = shell.is_pure() and shell.am > 1
        if abs(t) != shell.am or (t < 0) != pure or nprim[s] != shell.nprimitive \
                or atom[s] - 1 != basis.shell_to_center(s):
            raise ValueError(f"{fchk.path}: shell {s + 1} differs from Psi4's")
        for p in range(shell.nprimitive):
            if not math.isclose(exps[k], shell.exp(p), rel_tol=1e-7):
                raise ValueError(f"{fchk.path}: shell {s + 1}: exponent "
                                 f"{exps[k]} vs Psi4's {shell.exp(p)}")
            k += 1


# --------------------------------------------------------------------------
# Psi4 molecule and basis from an fchk file

def molecule_from_fchk(psi4, fchk):
    import qcelemental as qcel
    z = fchk["Atomic numbers"]
    xyz = fchk["Current cartesian coordinates"].reshape(-1, 3)
    lines = [f"{fchk['Charge']} {fchk['Multiplicity']}"]
    for zi, (x, y, zc) in zip(z, xyz):
        lines.append(f"{qcel.periodictable.to_E(int(zi))} {x:.10f} {y:.10f} {zc:.10f}")
    lines += ["units bohr", "symmetry c1", "no_com", "no_reorient"]
    return psi4.geometry("\n".join(lines))


# --------------------------------------------------------------------------
# determinants: density, energy, <S^2>, spin populations

def orthonormal_occupied(c_occ, s):
    """Symmetric (Loewdin) orthonormalisation of occupied orbitals: the
    occupied space, and so the determinant, stays the same."""
    if c_occ.shape[1] == 0:
        return c_occ
    m = c_occ.T @ s @ c_occ
    w, v = np.linalg.eigh(m)
    return c_occ @ (v @ np.diag(w ** -0.5) @ v.T)


def s_squared(ca_occ, cb_occ, s):
    """<S^2> of the UHF determinant of the given occupied orbitals."""
    ca = orthonormal_occupied(ca_occ, s)
    cb = orthonormal_occupied(cb_occ, s)
    na, nb = ca.shape[1], cb.shape[1]
    sz = 0.5 * (na - nb)
    overlap = ca.T @ s @ cb
    return sz * (sz + 1) + nb - np.sum(overlap ** 2)


class Integrals:
    """One- and two-electron integrals of a molecule in a Psi4 basis."""

    def __init__(self, psi4, molecule, basis):
        self.psi4 = psi4
        self.basis = basis
        mints = psi4.core.MintsHelper(basis)
        self.s = mints.ao_overlap().to_array()
        self.h = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
        self.e_nuc = molecule.nuclear_repulsion_energy()
        self.jk = psi4.core.JK.build(basis, jk_type="PK", memory=200_000_000)
        self.jk.initialize()

    def energy(self, ca_occ, cb_occ):
        """UHF energy of the determinant of the given occupied orbitals."""
        M = self.psi4.core.Matrix
        ca = orthonormal_occupied(ca_occ, self.s)
        cb = orthonormal_occupied(cb_occ, self.s)
        self.jk.C_clear()
        for c in (ca, cb):
            # an empty spin set as one zero column: the JK object wants one
            self.jk.C_left_add(M.from_array(c if c.shape[1] else np.zeros((c.shape[0], 1))))
        self.jk.compute()
        j = [x.to_array() for x in self.jk.J()]
        k = [x.to_array() for x in self.jk.K()]
        da, db = ca @ ca.T, cb @ cb.T
        dt = da + db
        jt = j[0] + j[1]
        return (self.e_nuc + np.sum(dt * self.h)
                + 0.5 * (np.sum(dt * jt) - np.sum(da * k[0]) - np.sum(db * k[1])))

    def s_squared(self, ca_occ, cb_occ):
        return s_squared(ca_occ, cb_occ, self.s)

    def spin_populations(self, ca_occ, cb_occ, blocks):
        """Mulliken spin population (alpha - beta) on each block of rows."""
        ca = orthonormal_occupied(ca_occ, self.s)
        cb = orthonormal_occupied(cb_occ, self.s)
        ps = np.diag((ca @ ca.T - cb @ cb.T) @ self.s)
        return [float(np.sum(ps[lo:hi])) for lo, hi in blocks]
