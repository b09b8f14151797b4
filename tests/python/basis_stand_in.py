"""A stand-in for Psi4's BasisSet in the numpy-only tests: the methods the
package's basis check and basis-order mapping call, and STO-3G oxygen."""


class Shell:
    """Psi4's GaussianShell as the check uses it: original_coef is the
    library's coefficient of the normalised primitive."""

    def __init__(self, am, exponents, coefficients, pure=True):
        self.am = am
        self.nprimitive = len(exponents)
        self.nfunction = 2 * am + 1 if pure or am < 2 else (am + 1) * (am + 2) // 2
        self._pure = pure
        self.exponents = exponents
        self.coefficients = coefficients

    def is_pure(self):
        return self._pure

    def exp(self, p):
        return self.exponents[p]

    def original_coef(self, p):
        return self.coefficients[p]


class Basis:
    def __init__(self, name, shells_per_atom):
        self._name = name
        self._shells = [(atom, shell) for atom, shells in enumerate(shells_per_atom)
                        for shell in shells]

    def name(self):
        return self._name

    def nbf(self):
        return sum(shell.nfunction for _, shell in self._shells)

    def nshell(self):
        return len(self._shells)

    def shell(self, s):
        return self._shells[s][1]

    def shell_to_center(self, s):
        return self._shells[s][0]


# STO-3G oxygen as Gaussian and Q-Chem write it: an s shell and an SP shell.
O_1S = ([130.70932, 23.808861, 6.4436083], [0.15432897, 0.53532814, 0.44463454])
O_SP = ([5.0331513, 1.1695961, 0.380389], [-0.09996723, 0.39951283, 0.70011547],
        [0.15591627, 0.60768372, 0.39195739])


def psi4_oxygen(sp_exponents=O_SP[0], p_coefficients=O_SP[2]):
    """Psi4's STO-3G oxygen: the SP shell as an s and a p shell."""
    return [Shell(0, *O_1S), Shell(0, sp_exponents, O_SP[1]),
            Shell(1, sp_exponents, p_coefficients)]
