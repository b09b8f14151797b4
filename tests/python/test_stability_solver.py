"""The stability analysis' numerics without Psi4: Davidson's lowest
eigenvalues against numpy's full diagonalisation, and the exponential of
a real orbital rotation."""

import numpy as np
import pytest

from fragmerge_psi4 import stability


class MatrixHessian:
    """A stand-in for OrbitalHessian: a dense symmetric matrix over an
    alpha block (na x va) and a beta block (nb x vb)."""

    def __init__(self, matrix, shapes):
        self.matrix = matrix
        self.shapes = shapes
        self.sizes = [n * m for n, m in shapes]
        self.dimension = sum(self.sizes)
        self.products = 0

    def split(self, x):
        na = self.sizes[0]
        return (x[:na].reshape(self.shapes[0]), x[na:].reshape(self.shapes[1]))

    def join(self, xa, xb):
        return np.concatenate([np.ravel(xa), np.ravel(xb)])

    def diagonal(self):
        return np.diag(self.matrix).copy()

    def product(self, vectors):
        vectors = np.asarray(vectors)
        self.products += 1 if vectors.ndim == 1 else vectors.shape[1]
        return self.matrix @ vectors


def hessian_like(rng, shapes, shift=0.0, degenerate=False):
    """Diagonally dominant like an orbital Hessian: orbital-energy
    differences on the diagonal, a coupling off it; `degenerate`: the
    alpha and beta blocks' diagonals are the same (a restricted start)."""
    sizes = [n * m for n, m in shapes]
    gaps = np.sort(rng.uniform(0.2, 3.0, sizes[0]))
    if degenerate:
        diagonal = np.concatenate([gaps, gaps])
    else:
        diagonal = np.concatenate([gaps, np.sort(rng.uniform(0.2, 3.0,
                                                             sizes[1]))])
    coupling = rng.standard_normal((sum(sizes), sum(sizes))) * 0.3 / np.sqrt(sum(sizes))
    return np.diag(diagonal + shift) + coupling + coupling.T


# (case, shapes (alpha, beta), diagonal shift, degenerate, roots)
CASES = [
    ("restricted start, one negative root", [(3, 5), (3, 5)], -0.6, True, 3),
    ("open shell", [(4, 6), (3, 7)], 0.0, False, 3),
    ("larger, several roots", [(20, 30), (19, 31)], -0.3, False, 5),
    ("fewer vectors than roots", [(1, 1), (1, 1)], 0.0, False, 3),
]


@pytest.mark.parametrize("case, shapes, shift, degenerate, roots", CASES,
                         ids=[c[0] for c in CASES])
def test_davidson_finds_the_lowest_eigenvalues(case, shapes, shift,
                                               degenerate, roots):
    rng = np.random.default_rng(7)
    matrix = hessian_like(rng, shapes, shift, degenerate)
    hessian = MatrixHessian(matrix, shapes)
    found = stability.lowest_eigenvalues(hessian, roots)
    exact = np.linalg.eigvalsh(matrix)[:min(roots, len(matrix))]
    np.testing.assert_allclose(found.eigenvalues, exact, atol=1e-9)
    for value, (xa, xb) in zip(found.eigenvalues, found.vectors):
        x = hessian.join(xa, xb)
        assert abs(np.linalg.norm(x) - 1.0) < 1e-12
        assert np.linalg.norm(matrix @ x - value * x) < stability.RESIDUAL_TOLERANCE
    if len(matrix) > 500:   # matrix-free: far fewer products than columns
        assert found.products < len(matrix) / 2


def test_davidson_finds_a_lower_root_of_another_symmetry():
    """Two blocks the matrix does not couple (two symmetries): the eight
    smallest diagonal elements are all in the first, the lowest roots (a
    saddle point) in the second, pulled down by its couplings."""
    rng = np.random.default_rng(1)
    n = 60
    first = np.sort(rng.uniform(0.1, 0.3, n))
    first[8:] += 0.3
    second = np.sort(rng.uniform(0.35, 2.0, n))
    a = rng.standard_normal((n, n)) * 0.01
    b = rng.standard_normal((n, n)) * 0.1
    blocks = [np.diag(first) + a + a.T, np.diag(second) + b + b.T]
    blocks[1][:4, :4] -= 0.3 * (np.ones((4, 4)) - np.eye(4))
    matrix = np.zeros((2 * n, 2 * n))
    matrix[:n, :n], matrix[n:, n:] = blocks
    order = rng.permutation(2 * n)
    matrix = matrix[np.ix_(order, order)]
    assert np.linalg.eigvalsh(blocks[1])[0] < 0 < np.linalg.eigvalsh(blocks[0])[0]
    found = stability.lowest_eigenvalues(MatrixHessian(matrix, [(2 * n, 1), (0, 0)]), 3)
    np.testing.assert_allclose(found.eigenvalues, np.linalg.eigvalsh(matrix)[:3], atol=1e-9)
    assert not found.is_minimum


def test_davidson_refuses_to_go_on_forever():
    rng = np.random.default_rng(3)
    shapes = [(10, 30), (10, 30)]
    hessian = MatrixHessian(hessian_like(rng, shapes), shapes)
    with pytest.raises(stability.EigensolverNotConverged) as refused:
        stability.lowest_eigenvalues(hessian, 3, max_iterations=2)
    assert "did not converge in 2 iterations" in str(refused.value)


def test_rotation_is_the_exponential_of_the_antisymmetric_generator():
    rng = np.random.default_rng(5)
    nbf, nocc = 6, 2
    c, _ = np.linalg.qr(rng.standard_normal((nbf, nbf)))
    kappa = 0.3 * rng.standard_normal((nocc, nbf - nocc))
    rotated = stability.rotated_orbitals(c, nocc, kappa)
    # orthonormal, and exp(K) by its series
    np.testing.assert_allclose(rotated.T @ rotated, np.eye(nbf), atol=1e-12)
    generator = np.zeros((nbf, nbf))
    generator[nocc:, :nocc] = kappa.T
    generator[:nocc, nocc:] = -kappa
    series, term = np.eye(nbf), np.eye(nbf)
    for k in range(1, 30):
        term = term @ generator / k
        series = series + term
    np.testing.assert_allclose(rotated, c @ series, atol=1e-12)
    # to first order the occupied orbitals gain C_vir kappa^T
    small = stability.rotated_orbitals(c, nocc, 1e-6 * kappa)
    np.testing.assert_allclose((small - c)[:, :nocc] / 1e-6,
                               c[:, nocc:] @ kappa.T, atol=1e-5)


def test_a_state_without_rotations_is_a_minimum():
    # no virtual orbitals (He in STO-3G): nothing can lower the energy
    found = stability.lowest_eigenvalues(
        MatrixHessian(np.zeros((0, 0)), [(1, 0), (1, 0)]))
    assert len(found.eigenvalues) == 0
    assert found.is_minimum and found.lowest == float("inf")
