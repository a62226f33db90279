"""Independent references for the tests and the benchmarks: a per-pair least-squares oracle, the
bases users bring, and small comparison helpers. Nothing here calls gorvu's tables."""

import functools
import itertools
import subprocess
import sys
import textwrap

import numpy as np
import scipy.linalg

THRESHOLD = 1e-8

PAULI = {
    "I": np.eye(2, dtype=complex),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.array([[1, 0], [0, -1]], dtype=complex),
}


# ---- the per-pair least-squares oracle ----------------------------------------------------------


def lstsq(system, target):
    """Minimum-norm least squares; singular values up to max(m, N) times the double rounding unit
    (relative to the largest) count as zero."""
    cond = max(system.shape) * 2.0**-53
    return scipy.linalg.lstsq(system, target.reshape(-1), cond=cond, lapack_driver="gelsd")[0]


def negligible(z):
    return (np.abs(np.real(z)) <= THRESHOLD) & (np.abs(np.imag(z)) <= THRESHOLD)


def system_of(basis):
    return np.stack([np.asarray(b).reshape(-1) for b in basis], axis=1)


def pair_expansions(basis, anti):
    """(i, j, x) for every ordered pair: the least-squares coefficients of the commutator
    (i != j), or of the anti-commutator less I/d when i == j."""
    basis = [np.asarray(b) for b in basis]
    d = basis[0].shape[0]
    system = system_of(basis)
    for i, j in itertools.product(range(len(basis)), repeat=2):
        if not anti and i == j:
            continue
        product = basis[i] @ basis[j]
        other = basis[j] @ basis[i]
        target = product + other - (np.eye(d) / d if i == j else 0) if anti else product - other
        yield i, j, lstsq(system, target)


def oracle_structure_constants(basis):
    table = {}
    for i, j, x in pair_expansions(basis, anti=False):
        kept = np.flatnonzero(~negligible(x))
        if kept.size:
            table[(i, j)] = (int(kept[0]), complex(x[kept[0]]))
    return table


def oracle_d_coefficients(basis):
    return {
        (i, j, int(k)): complex(x[k] / 2)
        for i, j, x in pair_expansions(basis, anti=True)
        for k in np.flatnonzero(~negligible(x))
    }


def oracle_structure_tensor(basis):
    """{(i, j, k): x_k} for every coefficient of every commutator that is not negligible."""
    return {
        (i, j, int(k)): complex(x[k])
        for i, j, x in pair_expansions(basis, anti=False)
        for k in np.flatnonzero(~negligible(x))
    }


def tables_agree(got, expected, atol=1e-10):
    """Same keys, same basis indices, values within atol."""
    if got.keys() != expected.keys():
        return False
    for key, value in expected.items():
        if isinstance(value, tuple):
            if got[key][0] != value[0] or abs(got[key][1] - value[1]) > atol:
                return False
        elif abs(got[key] - value) > atol:
            return False
    return True


# ---- bases ----------------------------------------------------------------------------------


def pauli_strings(n):
    """All tensor products of I, X, Y, Z on n qubits but the identity, in lexicographic order."""
    return [
        functools.reduce(np.kron, [PAULI[c] for c in word])
        for word in itertools.product("IXYZ", repeat=n)
        if set(word) != {"I"}
    ]


def hermitian_gellmann(d):
    """The generalized Gell-Mann matrices lambda with tr(lambda_a lambda_b) = 2 delta_ab, built
    from their definition."""
    out = []
    for j in range(d):
        for k in range(d):
            if j == d - 1 and k == d - 1:
                break
            m = np.zeros((d, d), dtype=complex)
            if j > k:
                m[j, k] = m[k, j] = 1
            elif j < k:
                m[j, k], m[k, j] = -1j, 1j
            else:
                m[np.arange(j + 1), np.arange(j + 1)] = 1
                m[j + 1, j + 1] = -(j + 1)
                m *= np.sqrt(2 / ((j + 1) * (j + 2)))
            out.append(m)
    return out


def tensor_basis(single, n):
    """All n-fold tensor products of the identity and `single`, but the identity itself."""
    d = single[0].shape[0]
    factors = [np.eye(d, dtype=complex) * np.sqrt(2 / d), *single]
    return [
        functools.reduce(np.kron, [factors[c] for c in combo])
        for combo in itertools.product(range(len(factors)), repeat=n)
        if any(combo)
    ]


def pauli_sums(n, count, terms, rng):
    """`count` random real combinations of `terms` distinct Pauli strings each: sparse, not
    orthogonal."""
    strings = pauli_strings(n)
    out = []
    for _ in range(count):
        chosen = rng.choice(len(strings), size=terms, replace=False)
        out.append(sum(rng.normal() * strings[c] for c in chosen))
    return out


def strings_and_overlapping_sums():
    """Sparse and not orthogonal: three sums that share Pauli strings, beside strings that are
    orthogonal to them."""
    s = pauli_strings(3)
    return [*s[:40], s[41] + s[50], s[41] - 2 * s[55], s[50] + s[55] + 3 * s[60]]


def hermitian_pair(rng, d, traceless=False):
    """Two generic Hermitian d x d matrices: they generate u(1) + su(d), or su(d) when traceless."""
    pair = []
    for _ in range(2):
        a = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
        a = a + a.conj().T
        pair.append(a - np.trace(a) / d * np.eye(d) if traceless else a)
    return pair


def random_basis(rng, d, n, rank=None):
    matrices = rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d))
    if rank is not None:
        mix = rng.normal(size=(n, rank)) + 1j * rng.normal(size=(n, rank))
        matrices = np.einsum("nr,rij->nij", mix, matrices[:rank])
    return list(matrices)


# ---- small helpers --------------------------------------------------------------------------


def bits(array):
    """Exact bit pattern, so that signed zeros and last-place rounding count."""
    return np.ascontiguousarray(array).view(np.uint64).tolist()


def run_python(code, timeout=300):
    """Runs `code` in a fresh interpreter that turns warnings into errors."""
    return subprocess.run(
        [sys.executable, "-W", "error", "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        check=False,
    )


# ---- the Lie algebra that operators generate, from the definitions ------------------------------


def clock_and_shift(d):
    """The shift X (X e_c = e_(c+1 mod d)) and the clock Z = diag(w^k), w = exp(2 pi i / d)."""
    shift = np.roll(np.eye(d, dtype=complex), 1, axis=0)
    clock = np.diag(np.exp(2j * np.pi * np.arange(d) / d))
    return shift, clock


def qudit_string_matrix(text, d):
    """The matrix of a qudit string such as "X2Z I": kron over sites of X^a Z^b."""
    shift, clock = clock_and_shift(d)
    factors = []
    for word in text.split():
        a = b = 0
        if word != "I":
            x, _, z = word.partition("Z")
            has_z = "Z" in word
            a = 0 if not x else int(x[1:] or 1)
            b = 0 if not has_z else int(z or 1)
        factors.append(np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b))
    return functools.reduce(np.kron, factors)


def hermitian_coordinates(h):
    """Real coordinates of a Hermitian matrix whose dot product is Re tr(A^H B)."""
    upper = np.triu_indices(h.shape[0], 1)
    return np.concatenate(
        [h.diagonal().real, np.sqrt(2) * h[upper].real, np.sqrt(2) * h[upper].imag]
    )


def generated_dimension(generators, new=1e-9, rounding=1e-12):
    """The dimension of the real Lie algebra that Hermitian (or anti-Hermitian) matrices generate:
    the span of the generators and their nested commutators i[G, W], each formed from unit
    factors, ranked at each depth by the singular values of all words (relative to the largest).
    The words kept for the next depth are the most independent ones (QR with column pivoting), as
    brackets formed them. None when there is no clear gap: a singular value between `rounding`
    and `new`."""
    hermitian = [g if np.allclose(g, g.conj().T) else -1j * g for g in generators]
    units = [g / np.linalg.norm(g) for g in hermitian if np.linalg.norm(g) > 0]
    kept, frontier, rank = [], units, 0
    while frontier:
        words = kept + frontier
        matrix = np.array([hermitian_coordinates(w) for w in words]).T
        s = np.linalg.svd(matrix, compute_uv=False)
        s = s / s[0]
        if np.any((s > rounding) & (s < new)):
            return None
        new_rank = int(np.sum(s >= new))
        if new_rank == rank:
            return rank
        _, order = scipy.linalg.qr(matrix, mode="r", pivoting=True)
        chosen = sorted(order[:new_rank])
        frontier = [
            1j * (g @ words[c] - words[c] @ g) for c in chosen if c >= len(kept) for g in units
        ]
        kept = [words[c] for c in chosen]
        rank = new_rank
    return rank
