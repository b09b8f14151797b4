"""Is a converged UHF or UKS state a minimum?  The lowest eigenvalues of its
real orbital Hessian, and following a negative one to a lower state.

The state's real orbital rotations: per spin s (alpha, beta), the
occupied orbitals become those of C_s exp(K_s), with K_s antisymmetric,
its virtual-occupied block kappa_s^T and its occupied-virtual block
-kappa_s (kappa_s: occupied x virtual).  To second order

    E(kappa) = E + g.kappa + kappa.H kappa,   g_ia = 2 F_ia,

and H, the matrix analysed here, is half the second derivative of the
energy: the A + B of linear response,

    (H x)_ia,s = F_ab,s x_ib,s - F_ij,s x_ja,s
                 + [C_occ,s^T G_s(x) C_vir,s]_ia
    G_s(x) = J(D_alpha + D_beta) + f_xc,s(D_alpha, D_beta)
             - a (K(D_s) + K(D_s)^T) - b (wK(D_s) + wK(D_s)^T)

with D_s = C_occ,s x_s C_vir,s^T (so the density changes by D_s + D_s^T),
J and K the Coulomb and exchange matrices of that (non-symmetric) density,
J(D) = J(D + D^T) / 2, a the functional's exact-exchange fraction, b and
omega its long-range exchange (wK: the erf(omega r)/r exchange), f_xc
the exchange-correlation kernel applied to the density change (for UHF
a = 1, and neither b nor f_xc).  Exchange enters as Psi4's SCF applies
it: a K + b wK with a = x_alpha(), b = x_beta(), omega = x_omega() of
the functional.  In the canonical orbitals of a converged state the
one-electron part is (e_a - e_i) x_ia.  This is the
matrix whose eigenvalues Psi4's own UHF->UHF stability analysis prints
(hartree); along a unit eigenvector v with eigenvalue h, E(t v) = E + h
t^2 + O(t^3), t in radians.  A negative eigenvalue: the state is a
saddle point, a lower state lies along v.

The Hessian is never built: OrbitalHessian.product() applies it to
vectors (one JK build on their transition densities; for UKS the kernel
as the difference quotient of Psi4's own XC potential, VBase.compute_V,
between the densities D + h dD and D), and lowest_eigenvalues() finds the
lowest few by Davidson's method, preconditioned by the diagonal
(e_a - e_i), from starting vectors that reach every symmetry of the
rotations (the molecule runs in C1, and its symmetry would keep a root
of another symmetry out of reach).  follow() steps along the lowest eigenvector of a saddle
point, converges again with Psi4 from the rotated orbitals and analyses
the new state, a few times at most.

The kernel is the derivative of the XC potential Psi4's SCF uses, and so
covers what that potential has: LDA and GGA (with exact and long-range
exchange) and the non-local VV10 correlation.  Psi4 1.3.2's own kernel,
UV::compute_Vx, is not used: for a GGA it takes the beta density
gradient for the alpha one (and the alpha z component in gamma_bb), so
its Hessian-vector products are wrong for any spin-polarised state.  A
meta-GGA is refused (StabilityRefused, one line): compute_Vx refuses
it, and the difference quotient of its potential is useless (TPSS on
linear H3: Hessian-vector products 4e-4 off the gradient's finite
difference, eigenvalues of -6e7 Eh).

Needs Psi4 and numpy.
"""

import math
import time
from dataclasses import dataclass, field

import numpy as np

from .stability_text import FOLLOW_ATTEMPTS, FOLLOW_STEP_INCREMENT, \
    FOLLOW_STEP_SCALE

# an eigenvalue below this (hartree) is negative: well beyond what the
# eigensolver's and the SCF's convergence leave
NEGATIVE = -1e-5
# the eigensolver's convergence: the residual norm of every root; an
# eigenvalue is then within it, and in practice within its square over
# the gap to the next root (1e-9 Eh)
RESIDUAL_TOLERANCE = 1e-5
MAX_ITERATIONS = 100
# the random part of Davidson's starting vectors (see starting_vectors)
RANDOM_PART = 0.1
SEED = 28
ROOTS = 3
# the step (in the density change of a unit vector) of the kernel's
# difference quotient: its error (~ step) and its rounding (~ 1e-16 /
# step) are both near 1e-7 of the kernel, far below what the eigenvalues
# need (measured against the central difference with steps 1e-4, 1e-5)
KERNEL_STEP = 1e-7


class StabilityRefused(ValueError):
    """A state whose orbital Hessian cannot be computed here."""


class EigensolverNotConverged(RuntimeError):
    """The Davidson iterations did not converge."""


def refusal(functional):
    """None, or the one line saying why this functional's Hessian is not
    computed: a meta-GGA, whose kernel Psi4 does not give (see above)."""
    if functional.is_meta():
        return (f"no stability analysis for {functional.name()}: Psi4 "
                f"gives no exchange-correlation kernel for a meta-GGA "
                f"functional")
    return None


@dataclass
class Stability:
    eigenvalues: np.ndarray   # hartree, lowest first (Psi4's convention)
    vectors: list             # per eigenvalue (x_alpha, x_beta), occ x vir
    iterations: int           # Davidson iterations
    products: int             # Hessian-vector products
    seconds: float            # wall time of the analysis

    @property
    def lowest(self):
        """The lowest eigenvalue; +inf for a state without rotations (no
        virtual orbitals): nothing can lower it."""
        return float(self.eigenvalues[0]) if len(self.eigenvalues) else math.inf

    @property
    def is_minimum(self):
        return self.lowest >= NEGATIVE


class OrbitalHessian:
    """The real orbital Hessian of a converged unrestricted Psi4
    wavefunction (UHF or UKS), applied to vectors.

    A vector is one flat array: the alpha block x_alpha (occupied x
    virtual, row-major), then the beta block."""

    def __init__(self, psi4, wfn):
        self.psi4 = psi4
        self.wfn = wfn
        functional = wfn.functional()
        why = refusal(functional)
        if why:
            raise StabilityRefused(why)
        self.functional = functional
        self.occ = [wfn.Ca_subset("SO", "OCC").to_array(),
                    wfn.Cb_subset("SO", "OCC").to_array()]
        self.vir = [wfn.Ca_subset("SO", "VIR").to_array(),
                    wfn.Cb_subset("SO", "VIR").to_array()]
        # the left factor of every transition density, built once
        self.occ_matrix = [psi4.core.Matrix.from_array(c) for c in self.occ]
        fock = [wfn.Fa().to_array(), wfn.Fb().to_array()]
        self.fock_occ = [c.T @ f @ c for c, f in zip(self.occ, fock)]
        self.fock_vir = [c.T @ f @ c for c, f in zip(self.vir, fock)]
        self.shapes = [(o.shape[1], v.shape[1])
                       for o, v in zip(self.occ, self.vir)]
        self.sizes = [n * m for n, m in self.shapes]
        self.dimension = sum(self.sizes)
        self.exact_exchange = functional.x_alpha()
        self.long_range = functional.is_x_lrc()
        self.long_range_exchange = functional.x_beta() if self.long_range else 0.0
        self.products = 0

        jk = psi4.core.JK.build(wfn.basisset(),
                                aux=wfn.get_basisset("DF_BASIS_SCF"),
                                do_wK=self.long_range)
        jk.set_do_K(self.exact_exchange != 0.0)
        jk.set_do_wK(self.long_range)
        if self.long_range:
            jk.set_omega(functional.x_omega())
        jk.set_memory(int(psi4.get_memory() * 0.8 / 8))
        jk.initialize()
        self.jk = jk

        self.potential = None
        if functional.needs_xc():
            self.potential = wfn.V_potential()
            if self.potential is None:
                raise StabilityRefused(f"no stability analysis for "
                                       f"{functional.name()}: the "
                                       f"wavefunction has no XC potential")
            self.density = [c @ c.T for c in self.occ]
            self.xc_potential = self._potential(self.density)

    def split(self, x):
        """(x_alpha, x_beta) of a flat vector."""
        na = self.sizes[0]
        return (x[:na].reshape(self.shapes[0]),
                x[na:].reshape(self.shapes[1]))

    def join(self, xa, xb):
        return np.concatenate([np.ravel(xa), np.ravel(xb)])

    def diagonal(self):
        """The orbital-energy differences F_aa - F_ii, flat."""
        return self.join(*[np.diag(fv)[None, :] - np.diag(fo)[:, None]
                           for fo, fv in zip(self.fock_occ, self.fock_vir)])

    def product(self, vectors):
        """H applied to each column of `vectors` (dimension x n)."""
        vectors = np.asarray(vectors, dtype=float)
        if vectors.ndim == 1:
            return self.product(vectors[:, None])[:, 0]
        core = self.psi4.core
        n = vectors.shape[1]
        blocks = [self.split(vectors[:, k]) for k in range(n)]
        self.jk.C_clear()
        # all alpha, then all beta: D_s = C_occ,s x_s C_vir,s^T
        for s in (0, 1):
            for k in range(n):
                self.jk.C_left_add(self.occ_matrix[s])
                self.jk.C_right_add(core.Matrix.from_array(
                    self.vir[s] @ blocks[k][s].T))
        self.jk.compute()
        coulomb = [m.to_array() for m in self.jk.J()]
        exchange = ([m.to_array() for m in self.jk.K()]
                    if self.exact_exchange != 0.0 else None)
        long_range = ([m.to_array() for m in self.jk.wK()]
                      if self.long_range else None)
        self.jk.C_clear()
        kernel = self._kernel(blocks) if self.potential is not None else None

        out = np.empty_like(vectors)
        for k in range(n):
            j_total = 2.0 * (coulomb[k] + coulomb[n + k])
            result = []
            for s in (0, 1):
                index = s * n + k
                g = j_total.copy()
                if exchange is not None:
                    kk = exchange[index]
                    g -= self.exact_exchange * (kk + kk.T)
                if long_range is not None:
                    kk = long_range[index]
                    g -= self.long_range_exchange * (kk + kk.T)
                if kernel is not None:
                    g += kernel[k][s]
                x = blocks[k][s]
                result.append(x @ self.fock_vir[s] - self.fock_occ[s] @ x
                              + self.occ[s].T @ g @ self.vir[s])
            out[:, k] = self.join(*result)
        self.products += n
        return out

    def _potential(self, densities):
        """Psi4's XC potential (alpha, beta; AO) of the given densities."""
        core = self.psi4.core
        nbf = self.occ[0].shape[0]
        self.potential.set_D([core.Matrix.from_array(d) for d in densities])
        v = [core.Matrix(nbf, nbf), core.Matrix(nbf, nbf)]
        self.potential.compute_V(v)
        return [m.to_array() for m in v]

    def _kernel(self, blocks):
        """f_xc applied to each vector's density change (D_s + D_s^T), per
        spin, AO basis: the difference quotient of Psi4's own XC potential
        (VBase.compute_V, as the SCF builds it) between the densities
        D + h (D_s + D_s^T), for the vector scaled to unit norm, and D."""
        out = []
        for xa, xb in blocks:
            norm = math.sqrt(float(np.sum(xa * xa) + np.sum(xb * xb)))
            if norm == 0.0:
                out.append(tuple(np.zeros_like(v) for v in self.xc_potential))
                continue
            moved = []
            for s, x in ((0, xa), (1, xb)):
                d = self.occ[s] @ (x / norm) @ self.vir[s].T
                moved.append(self.density[s] + KERNEL_STEP * (d + d.T))
            v = self._potential(moved)
            out.append(tuple((v[s] - self.xc_potential[s])
                             * (norm / KERNEL_STEP) for s in (0, 1)))
        # leave the potential at the state's own densities
        self._potential(self.density)
        return out


def starting_vectors(diagonal, count, seed=SEED):
    """Davidson's first `count` vectors (orthonormal columns): the unit
    vectors of the smallest diagonal elements, each with a random part in
    every element, weighted to the small ones.

    The random part matters: in a molecule with symmetry the Hessian does
    not couple rotations of different symmetry, and neither does the
    diagonal preconditioner, so unit vectors alone never reach the lowest
    eigenvalue of a symmetry none of them has (the broken-symmetry state
    of Cu2Cl6 gave 0.044871 instead of 0.044781 Eh, and a saddle point
    whose negative root lies in another symmetry would pass for a
    minimum).  The seed is fixed: the same state, the same figures."""
    n = len(diagonal)
    order = np.argsort(diagonal, kind="stable")
    vectors = np.zeros((n, count))
    vectors[order[:count], np.arange(count)] = 1.0
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal((n, count))
    noise /= (diagonal - diagonal[order[0]] + 0.1)[:, None]
    noise /= np.linalg.norm(noise, axis=0)
    vectors += RANDOM_PART * noise
    q, _ = np.linalg.qr(vectors)
    return q


def lowest_eigenvalues(hessian, roots=ROOTS, tolerance=RESIDUAL_TOLERANCE,
                       max_iterations=MAX_ITERATIONS):
    """The lowest `roots` eigenvalues and unit eigenvectors of the
    OrbitalHessian, by Davidson's method: the subspace starts from the
    unit vectors of the smallest diagonal elements and grows by the
    residuals, each divided by (diagonal - eigenvalue); it restarts from
    its current eigenvectors when it would exceed a few times `roots`
    vectors.  Returns Stability; raises EigensolverNotConverged."""
    start = time.monotonic()
    products_before = hessian.products
    n = hessian.dimension
    diagonal = hessian.diagonal()
    roots = min(roots, n)
    if roots == 0:
        return Stability(np.zeros(0), [], 0, 0, time.monotonic() - start)
    # two more vectors than roots: nearly degenerate roots converge
    # (the lowest of a cluster of four within 1e-3 Eh took 44 products
    # alone, 22 with three more vectors); a subspace of 60 vectors before
    # a restart keeps what the restarts would throw away
    block = min(n, max(roots + 2, 4))
    max_subspace = min(n, max(60, 12 * roots))
    basis = starting_vectors(diagonal, block)
    products = hessian.product(basis)
    iteration = 0
    while True:
        iteration += 1
        small = basis.T @ products
        small = 0.5 * (small + small.T)
        values, vectors = np.linalg.eigh(small)
        ritz = basis @ vectors[:, :roots]
        hritz = products @ vectors[:, :roots]
        residuals = hritz - ritz * values[:roots]
        norms = np.linalg.norm(residuals, axis=0)
        if np.all(norms < tolerance) or basis.shape[1] >= n:
            break
        if iteration >= max_iterations:
            raise EigensolverNotConverged(
                f"the stability analysis did not converge in "
                f"{max_iterations} iterations (residual "
                f"{float(np.max(norms)):.1e})")
        new = []
        for k in np.nonzero(norms >= tolerance)[0]:
            denominator = diagonal - values[k]
            denominator[np.abs(denominator) < 1e-4] = 1e-4
            new.append(residuals[:, k] / denominator)
        new = np.array(new).T
        if basis.shape[1] + new.shape[1] > max_subspace:
            # restart from the current Ritz vectors
            keep = min(block, basis.shape[1])
            basis = basis @ vectors[:, :keep]
            products = products @ vectors[:, :keep]
        # orthogonalise the new directions to the subspace, twice
        for _ in range(2):
            new -= basis @ (basis.T @ new)
        q, r = np.linalg.qr(new)
        kept = np.abs(np.diag(r)) > 1e-8 * max(1.0, float(np.max(np.abs(r))))
        q = q[:, kept]
        if q.shape[1] == 0:
            break
        for _ in range(2):
            q -= basis @ (basis.T @ q)
            q /= np.linalg.norm(q, axis=0)
        basis = np.hstack([basis, q])
        products = np.hstack([products, hessian.product(q)])
    eigenvectors = [hessian.split(ritz[:, k] / np.linalg.norm(ritz[:, k]))
                    for k in range(roots)]
    return Stability(values[:roots].copy(), eigenvectors, iteration,
                     hessian.products - products_before,
                     time.monotonic() - start)


def analyse(psi4, wfn, roots=ROOTS):
    """The lowest eigenvalues of the state's orbital Hessian (Stability);
    raises StabilityRefused or EigensolverNotConverged."""
    start = time.monotonic()
    hessian = OrbitalHessian(psi4, wfn)
    result = lowest_eigenvalues(hessian, roots)
    result.seconds = time.monotonic() - start
    return result


def rotated_orbitals(c, occupied, kappa):
    """The orbitals C exp(K) of a real rotation: K antisymmetric, its
    virtual-occupied block kappa^T (kappa: occupied x virtual, radians)."""
    nmo = c.shape[1]
    generator = np.zeros((nmo, nmo))
    generator[occupied:, :occupied] = kappa.T
    generator[:occupied, occupied:] = -kappa
    # exp of an antisymmetric matrix through the eigenvalues of K^2 <= 0
    w, v = np.linalg.eigh(generator @ generator)
    theta = np.sqrt(np.maximum(-w, 0.0))
    cos = v @ np.diag(np.cos(theta)) @ v.T
    sinc = np.where(theta > 1e-12, np.sin(theta) / np.where(theta > 1e-12,
                                                            theta, 1.0), 1.0)
    sin_term = v @ np.diag(sinc) @ v.T @ generator
    return c @ (cos + sin_term)


def rotate_state(wfn, vector, angle):
    """The occupied alpha and beta orbitals of the wavefunction rotated by
    `angle` (radians) along `vector` ((x_alpha, x_beta), unit norm)."""
    result = []
    for c, n, x in ((wfn.Ca().to_array(), wfn.nalpha(), vector[0]),
                    (wfn.Cb().to_array(), wfn.nbeta(), vector[1])):
        result.append(rotated_orbitals(c, n, angle * x)[:, :n])
    return result


@dataclass
class FollowedState:
    state: object             # scf_state.ScfState
    stability: Stability
    step_scale: float = 0.0   # the step that led here (0 for the first)


@dataclass
class Following:
    states: list = field(default_factory=list)   # FollowedState, in order

    @property
    def final(self):
        return self.states[-1]


def follow(psi4, state, converge, roots=ROOTS, attempts=FOLLOW_ATTEMPTS,
           step_scale=FOLLOW_STEP_SCALE):
    """Analyses the state and, while its lowest eigenvalue is negative,
    rotates its occupied orbitals along the eigenvector by step_scale *
    pi / 2 radians and converges again with `converge(state, ca_occ,
    cb_occ)` (which returns the new ScfState), at most `attempts` times.
    When the SCF comes back to the energy it left, the next step is
    FOLLOW_STEP_INCREMENT larger, as Psi4's own following does.  Returns
    Following: every state reached, the first one the given state."""
    run = Following([FollowedState(state, analyse(psi4, state.wavefunction,
                                                  roots))])
    scale = step_scale
    for _ in range(attempts):
        last = run.final
        if last.stability.is_minimum:
            break
        ca, cb = rotate_state(last.state.wavefunction,
                              last.stability.vectors[0], scale * math.pi / 2)
        new = converge(last.state, ca, cb)
        stability = analyse(psi4, new.wavefunction, roots)
        run.states.append(FollowedState(new, stability, scale))
        if abs(new.energy - last.state.energy) < 1e-6:
            scale += FOLLOW_STEP_INCREMENT
    return run
