"""Which compact Lie algebra a basis spans: centre, simple ideals and their types."""

import itertools

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse
from test_closure import ising, on_sites
from test_strings import CHAINS, qutrit_clock_chain

import gorvu
from reference import PAULI, generated_dimension, hermitian_pair, run_python

X, Y, Z = (PAULI[c] for c in "XYZ")


def string(word):
    return on_sites(len(word), {q: PAULI[c] for q, c in enumerate(word)})


def periodic_ising(n):
    return [*ising(n), on_sites(n, {n - 1: X, 0: X})]


def heisenberg(n):
    """XX, YY and ZZ on every bond, as separate terms."""
    return [on_sites(n, {i: PAULI[c], i + 1: PAULI[c]}) for i in range(n - 1) for c in "XYZ"]


def spin(j):
    """The spin-j representation of su(2) as three anti-Hermitian matrices."""
    jz, jx, i_jy = gorvu.gen_su2(j)
    return [1j * jz, 1j * jx, i_jy]


def so(k):
    """Real antisymmetric matrices E_ij - E_ji."""
    basis = []
    for i, j in itertools.combinations(range(k), 2):
        m = np.zeros((k, k))
        m[i, j], m[j, i] = 1, -1
        basis.append(m)
    return basis


def sp_pair(rng, k):
    """Two generic elements of sp(k) inside su(2k): [[A, B], [-conj B, conj A]], A anti-Hermitian,
    B symmetric."""
    pair = []
    for _ in range(2):
        a = rng.normal(size=(k, k)) + 1j * rng.normal(size=(k, k))
        b = rng.normal(size=(k, k)) + 1j * rng.normal(size=(k, k))
        a, b = a - a.conj().T, b + b.T
        pair.append(np.block([[a, b], [-b.conj(), a.conj()]]))
    return pair


def g2():
    """The derivations of the octonions: the elements of so(7) that keep the 3-form
    e123 + e145 + e167 + e246 - e257 - e347 - e356."""
    phi = np.zeros((7, 7, 7))
    terms = [(0, 1, 2, 1), (0, 3, 4, 1), (0, 5, 6, 1), (1, 3, 5, 1)]
    terms += [(1, 4, 6, -1), (2, 3, 6, -1), (2, 4, 5, -1)]
    for *axes, sign in terms:
        for order in itertools.permutations(range(3)):
            parity = np.linalg.det(np.eye(3)[list(order)])
            phi[tuple(axes[o] for o in order)] = sign * parity
    so7 = so(7)
    action = [
        np.einsum("li,ljk->ijk", a, phi)
        + np.einsum("lj,ilk->ijk", a, phi)
        + np.einsum("lk,ijl->ijk", a, phi)
        for a in so7
    ]
    kernel = scipy.linalg.null_space(np.array([t.ravel() for t in action]).T)
    assert kernel.shape[1] == 14
    return [sum(c * a for c, a in zip(v, so7, strict=True)) for v in kernel.T]


def block_sum(*blocks):
    """Block-diagonal generators: each block's own, padded with zeros."""
    sizes = [len(b[0]) for b in blocks]
    result = []
    for position, block in enumerate(blocks):
        for m in block:
            parts = [m if p == position else np.zeros((s, s)) for p, s in enumerate(sizes)]
            result.append(scipy.linalg.block_diag(*parts))
    return result


def qutrit_chain(rng, n):
    """Generic Hermitian terms on neighbouring qutrits of an n-site chain."""
    terms = []
    for i in range(n - 1):
        a = rng.normal(size=(9, 9)) + 1j * rng.normal(size=(9, 9))
        pad = [np.eye(3**i), a + a.conj().T, np.eye(3 ** (n - i - 2))]
        terms.append(np.kron(np.kron(pad[0], pad[1]), pad[2]))
    return terms


def su(k):
    return (f"su({k})", k * k - 1, k - 1)


def sp(k):
    return (f"sp({k})", k * (2 * k + 1), k)


def so_type(k):
    return (f"so({k})", k * (k - 1) // 2, k // 2)


U1 = ("u(1)", 1, 1)
SO = {3: [su(2)], 4: [su(2), su(2)], 5: [so_type(5)], 6: [su(4)], 7: [so_type(7)]}
SO.update({k: [so_type(k)] for k in (8, 9, 10)})


def rng(seed):
    return np.random.default_rng(seed)


# (generators, closed by lie_closure first?) -> the parts, centre first, then largest first
CASES = {
    **{
        f"su({d})": (lambda d=d: hermitian_pair(rng(d), d, traceless=True), [su(d)])
        for d in range(2, 9)
    },
    **{f"u(1)+su({d})": (lambda d=d: hermitian_pair(rng(d), d), [U1, su(d)]) for d in range(2, 9)},
    **{f"spin-{j}": (lambda j=j: spin(j), [su(2)]) for j in (0.5, 1, 1.5, 3, 7.5)},
    **{f"so({k})": (lambda k=k: so(k), SO[k]) for k in range(3, 11)},
    **{
        f"sp({k})": (lambda k=k: sp_pair(rng(k), k), [sp(k) if k > 2 else SO[5][0]])
        for k in (2, 3, 4)
    },
    "g2": (g2, [("g2", 14, 2)]),
    "so(7)+sp(3)": (lambda: block_sum(so(7), sp_pair(rng(3), 3)), [so_type(7), sp(3)]),
    "so(9)+sp(4)": (lambda: block_sum(sp_pair(rng(4), 4), so(9)), [so_type(9), sp(4)]),
    "u(1)^2+su(3)+su(2)": (
        lambda: block_sum(
            [X, Z, np.eye(2)], [*hermitian_pair(rng(0), 3, traceless=True), np.eye(3)]
        ),
        [("u(1)^2", 2, 2), su(3), su(2)],
    ),
    **{f"ising-{n}": (lambda n=n: ising(n), SO[2 * n]) for n in (3, 4, 5)},
    **{f"periodic-ising-{n}": (lambda n=n: periodic_ising(n), 2 * SO[2 * n]) for n in (3, 4, 5)},
    "heisenberg-4": (lambda: heisenberg(4), 4 * [su(4)]),
    "heisenberg-5": (lambda: heisenberg(5), [su(16)]),
    "heisenberg-6": (lambda: heisenberg(6), 4 * [su(16)]),
    "qutrit-chain-3": (lambda: qutrit_chain(rng(3), 3), [U1, su(27)]),
    # paulie's anticommutation graph calls these 4 so(2); the algebra has dimension 12
    "ZXIYI-ZIZXX-YIZIX-IYYYI": (
        lambda: [string(w) for w in ("ZXIYI", "ZIZXX", "YIZIX", "IYYYI")],
        4 * [su(2)],
    ),
}


def summary(parts):
    return [(p["type"], p["dim"], p["rank"]) for p in parts]


@pytest.mark.parametrize("case", list(CASES))
def test_types_of_known_algebras(case):
    make, expected = CASES[case]
    assert summary(gorvu.decompose(gorvu.lie_closure(make()))) == expected


def inner(a, b):
    return np.real(np.vdot(a, b))


def bracket(a, b, hermitian):
    return 1j * (a @ b - b @ a) if hermitian else a @ b - b @ a


def outside(matrix, basis):
    """|matrix - its projection on the span of an orthonormal basis|."""
    rest = matrix - sum((inner(q, matrix) * q for q in basis), np.zeros_like(matrix))
    return np.linalg.norm(rest)


@pytest.mark.parametrize("case", ["u(1)^2+su(3)+su(2)", "heisenberg-4", "so(7)+sp(3)", "g2"])
@pytest.mark.parametrize("hermitian", [True, False])
def test_parts_are_orthonormal_closed_commuting_and_span_the_algebra(case, hermitian):
    as_hermitian = [g if np.allclose(g, g.conj().T) else 1j * g for g in CASES[case][0]()]
    generators = [h if hermitian else 1j * h for h in as_hermitian]
    algebra = gorvu.lie_closure(generators)
    parts = gorvu.decompose(algebra)
    bases = [p["basis"] for p in parts]
    everything = [m for basis in bases for m in basis]
    assert sum(p["dim"] for p in parts) == len(everything) == len(algebra)
    gram = np.array([[inner(a, b) for b in everything] for a in everything])
    np.testing.assert_allclose(gram, np.eye(len(everything)), atol=1e-12)
    for m in everything:
        assert m.dtype == np.complex128
        np.testing.assert_allclose(m, m.conj().T if hermitian else -m.conj().T, atol=1e-14)
    assert max(outside(a, everything) for a in algebra) < 1e-10
    for basis, other in itertools.permutations(bases, 2):
        assert max(np.linalg.norm(bracket(a, b, hermitian)) for a in basis for b in other) < 1e-10
    for basis in bases:
        for a, b in itertools.combinations(basis, 2):
            assert outside(bracket(a, b, hermitian), basis) < 1e-9
    if parts[0]["type"].startswith("u(1)"):
        assert max(np.linalg.norm(bracket(z, a, True)) for z in bases[0] for a in algebra) < 1e-10


def test_the_ideal_that_holds_an_observable():
    parts = gorvu.decompose(gorvu.lie_closure(periodic_ising(4)))
    observable = on_sites(4, {0: Z}) + on_sites(4, {1: Z})
    weights = [sum(inner(q, observable) ** 2 for q in p["basis"]) for p in parts]
    assert sum(weights) == pytest.approx(np.linalg.norm(observable) ** 2)
    assert weights[0] == pytest.approx(weights[1])  # Z_i lies half in each so(8)


def rotated(basis, seed):
    q, _ = np.linalg.qr(rng(seed).normal(size=(len(basis), len(basis))))
    return [sum(c * b for c, b in zip(row, basis, strict=True)) for row in q]


VARIANTS = {
    "as-is": lambda basis: basis,
    "scaled-1e-6-to-1e6": lambda basis: [b * 10.0 ** rng(7).integers(-6, 7) for b in basis],
    "other-orthonormal-basis": lambda basis: rotated(basis, 5),
    "spanning-set-with-repeats": lambda basis: [*basis, basis[0], basis[1] - 2 * basis[2]],
    "noise-1e-12": lambda basis: [
        b + 1e-12 * np.abs(b).max() * (lambda e: e + e.conj().T)(rng(k).normal(size=b.shape))
        for k, b in enumerate(basis)
    ],
    "sparse": lambda basis: [scipy.sparse.csr_array(b) for b in basis],
}


@pytest.mark.parametrize("variant", list(VARIANTS))
def test_answer_does_not_change_with_the_basis(variant):
    # so(7) and sp(3) share dimension and rank; a centre and su(2) beside them
    generators = block_sum(so(7), sp_pair(rng(3), 3), [1j * X, 1j * Z, 1j * np.eye(2)])
    basis = gorvu.lie_closure(generators)
    expected = [U1, so_type(7), sp(3), su(2)]
    assert summary(gorvu.decompose(VARIANTS[variant](basis))) == expected


def test_sparse_input_gives_sparse_parts_of_its_class():
    # single Pauli strings: the parts are short sums of them, a few entries per row, not
    # combinations of the whole basis
    n = 6
    algebra = [scipy.sparse.csr_matrix(m) for m in gorvu.lie_closure(ising(n))]
    (part,) = gorvu.decompose(algebra)
    assert all(isinstance(m, scipy.sparse.csr_matrix) for m in part["basis"])
    assert max(m.nnz for m in part["basis"]) <= 4 * 2**n
    dense = [m.toarray() for m in part["basis"]]
    assert max(outside(m.toarray(), dense) for m in algebra) < 1e-12


def test_abelian_and_zero_algebras():
    diagonal = [np.diag(v) for v in rng(1).normal(size=(3, 4))]
    (centre,) = gorvu.decompose(diagonal)
    assert (centre["type"], centre["dim"], centre["rank"]) == ("u(1)^3", 3, 3)
    assert gorvu.decompose([np.zeros((2, 2))]) == []
    assert summary(gorvu.decompose([np.zeros((2, 2)), X, np.zeros((2, 2))])) == [U1]
    # a matrix has its kind at any scale, a subnormal one too; the largest double is a unit
    assert summary(gorvu.decompose([[[2.2e-311]], [[-1.7e308]]])) == [U1]
    with pytest.raises(ValueError, match="mixes Hermitian and anti-Hermitian"):
        gorvu.decompose([[[2.2e-311j]], [[-1.7e308]]])


BAD = {
    "not-closed": ([X, Z], ValueError, "not closed under the commutator"),
    # sparse orthonormal strings go through their structure constants, which see only the span
    "not-closed-strings": (
        [string("XII"), string("ZII"), string("IZZ")],
        ValueError,
        "not closed under the commutator",
    ),
    "mixed-kinds": ([X, 1j * Z], ValueError, "mixes Hermitian and anti-Hermitian"),
    "neither": ([X + np.array([[0, 1], [0, 0]])], ValueError, "algebra[0] is neither Hermitian"),
    "empty": ([], ValueError, "algebra is empty"),
    "not-square": ([np.ones((2, 3))], ValueError, "square"),
    "non-finite": ([X, np.diag([1, np.nan])], ValueError, "non-finite"),
    "unknown-letter": (["ab"], ValueError, "unknown letter 'a'"),
    "not-a-sequence": (X[0, 0], TypeError, "algebra must be a sequence"),
}


@pytest.mark.parametrize("case", list(BAD))
def test_bad_algebras(case):
    algebra, error, fragment = BAD[case]
    with pytest.raises(error) as info:
        gorvu.decompose(algebra)
    assert fragment in str(info.value)


@pytest.mark.parametrize(
    "tilt, outcome",
    [(1e-10, "su(2)"), (3e-7, "cannot decide whether"), (1e-3, "not closed under")],
)
def test_a_span_slightly_off_an_algebra_is_closed_refused_or_undecided(tilt, outcome):
    # XI, YI and ZI + tilt IZ: closed only as tilt goes to 0
    sums = [{"XI": 1}, {"YI": 1}, {"ZI": 1, "IZ": tilt}]
    for algebra in (sums, [gorvu.to_matrix(s, dense=True) for s in sums]):
        if outcome.startswith("su(2)"):
            types = sorted(part["type"] for part in gorvu.decompose(algebra))
            assert types == ["su(2)"]
        else:
            with pytest.raises(ValueError, match=outcome):
                gorvu.decompose(algebra)


# ---- algebras given as Pauli and qudit strings ---------------------------------------------------

PAULIE_EXAMPLE = ["ZXIYI", "ZIZXX", "YIZIX", "IYYYI"]

# (generators, d) -> the parts, as for matrices
STRING_CASES = {
    **{
        f"ising-{n}": ((CHAINS["ising"](n), None), SO.get(2 * n, [so_type(2 * n)]))
        for n in (3, 4, 30)
    },
    **{
        f"periodic-ising-{n}": ((CHAINS["ising-periodic"](n), None), 2 * [so_type(2 * n)])
        for n in (4, 12)
    },
    "xy-fields-8": ((CHAINS["xy-fields"](8), None), [so_type(16)]),
    "heisenberg-4": ((CHAINS["heisenberg"](4), None), 4 * [su(4)]),
    "heisenberg-5": ((CHAINS["heisenberg"](5), None), [su(16)]),
    "heisenberg-6": ((CHAINS["heisenberg"](6), None), 4 * [su(16)]),
    "heisenberg-7": ((CHAINS["heisenberg"](7), None), [su(64)]),
    "heisenberg-summed-5": ((CHAINS["heisenberg-summed"](5), None), [U1, su(5), su(4)]),
    # 130 sums of up to a few hundred strings: rounding in their squared norms alone looked like
    # a commutator leaving the span by 1e-7
    "heisenberg-summed-field-6": (
        (
            CHAINS["heisenberg-summed"](6) + [{"I" * k + "Z" + "I" * (5 - k): 1 for k in range(6)}],
            None,
        ),
        [("u(1)^2", 2, 2), su(9), su(5), su(5)],
    ),
    "qutrit-clock-chain-20": ((qutrit_clock_chain(20), 3), [("u(1)^19", 19, 19), su(2)]),
    "qutrit-potts-2": ((qutrit_clock_chain(2, True), 3), [U1, su(3), su(2)]),
    "qutrit-potts-3": ((qutrit_clock_chain(3, True), 3), [U1, su(9), su(5), su(4)]),
    "ququart-fields": (
        (
            [
                {"X I": 1, "X3 I": 1},
                {"Z I": 1, "Z3 I": 1},
                {"Z X": 1, "Z3 X3": 1},
                {"I Z": 1, "I Z3": 1},
            ],
            4,
        ),
        None,
    ),
    # paulie's anticommutation graph calls these 4 so(2); the algebra has dimension 12
    "paulie-example": ((PAULIE_EXAMPLE, None), 4 * [su(2)]),
}


def string_case(case):
    (generators, d), expected = STRING_CASES[case]
    return gorvu.lie_closure(generators, d=d), d, expected


def dense_strings(basis, d):
    """The sums as matrices, orthonormal under Re tr(X^H Y) like decompose's matrix bases."""
    if not basis:
        return []
    sites = len(next(iter(basis[0])).split()) if d else len(next(iter(basis[0])))
    scale = np.sqrt(float(d or 2) ** sites)
    return [gorvu.to_matrix(b, d=d, dense=True) / scale for b in basis]


@pytest.mark.parametrize("case", list(STRING_CASES))
def test_types_of_algebras_given_as_strings(case):
    algebra, d, expected = string_case(case)
    parts = gorvu.decompose(algebra, d=d)
    if expected is not None:
        assert summary(parts) == expected
    for part in parts:
        assert all(isinstance(b, dict) for b in part["basis"])
        assert all(isinstance(c, complex) for b in part["basis"] for c in b.values())
    assert sum(p["dim"] for p in parts) == len(algebra)


def projector(basis):
    vectors = np.array([m.ravel() for m in basis])
    real = np.concatenate([vectors.real, vectors.imag], axis=1)
    return real.T @ real


@pytest.mark.parametrize(
    "case",
    ["heisenberg-4", "periodic-ising-4", "heisenberg-summed-5", "qutrit-potts-3", "ququart-fields"],
)
@pytest.mark.parametrize("hermitian", [True, False])
def test_string_parts_are_the_parts_of_the_same_algebra_as_matrices(case, hermitian):
    algebra, d, _ = string_case(case)
    if not hermitian:
        algebra = [{w: 1j * c for w, c in b.items()} for b in algebra]
    parts = gorvu.decompose(algebra, d=d)
    matrix_parts = gorvu.decompose(dense_strings(algebra, d))
    assert summary(parts) == summary(matrix_parts)
    bases = [dense_strings(p["basis"], d) for p in parts]
    everything = [m for basis in bases for m in basis]
    gram = np.array([[inner(a, b) for b in everything] for a in everything])
    np.testing.assert_allclose(gram, np.eye(len(everything)), atol=1e-12)
    for m in everything:
        np.testing.assert_allclose(m, m.conj().T if hermitian else -m.conj().T, atol=1e-14)
    # each part spans one part of the matrix path with its type (parts of one type in any order)
    unmatched = [(p["type"], projector(p["basis"])) for p in matrix_parts]
    for part, basis in zip(parts, bases, strict=True):
        mine = projector(basis)
        match = [
            k
            for k, (t, q) in enumerate(unmatched)
            if t == part["type"] and np.allclose(q, mine, atol=1e-9)
        ]
        assert match, part["type"]
        del unmatched[match[0]]
    for basis, other in itertools.combinations(bases, 2):
        assert max(np.linalg.norm(bracket(a, b, hermitian)) for a in basis for b in other) < 1e-10


def test_string_parts_of_a_basis_of_single_strings_stay_short():
    # so(20) of the Ising chain: its Cartan subalgebra is spanned by strings of the basis, and each
    # root plane by a few strings that commute with it in the same way
    (part,) = gorvu.decompose(gorvu.lie_closure(CHAINS["ising"](10)))
    assert max(len(b) for b in part["basis"]) <= 10
    assert min(abs(c) for b in part["basis"] for c in b.values()) > 1e-3


def random_words(seed):
    """3 to 6 distinct Pauli strings on 3 to 6 qubits, none the identity."""
    rng = np.random.default_rng(seed)
    sites, count = (int(k) for k in rng.integers(3, 7, size=2))
    words = []
    while len(words) < count:
        word = "".join(rng.choice(list("IXYZ"), sites))
        if set(word) != {"I"} and word not in words:
            words.append(word)
    return words


# generators whose closure is a basis of single Pauli strings: random sets (so(5), sp(4), so(7),
# su(4), centres) and chains
SINGLE_STRING_GENERATORS = {
    **{f"random-{seed}": lambda seed=seed: random_words(seed) for seed in range(24)},
    "ising-5": lambda: CHAINS["ising"](5),
    "periodic-ising-4": lambda: CHAINS["ising-periodic"](4),
    "heisenberg-4": lambda: CHAINS["heisenberg"](4),
    "identity-and-su(2)": lambda: ["III", "XII", "ZII", "IZZ", "IXX"],
}


def widened(algebra):
    """The same span with its first element a sum of two strings: the route of general sums."""
    return [{**algebra[0], **algebra[1]}, *algebra[1:]]


def matrix_of(element):
    """A sum of Pauli strings as a matrix, from kron of the letters."""
    if isinstance(element, str):
        element = {element: 1}
    return sum(c * string(w) for w, c in element.items())


def real_rows(matrices):
    """Rows whose dot products are Re tr(A^H B)."""
    flat = np.array([m.ravel() for m in matrices])
    return np.concatenate([flat.real, flat.imag], axis=1)


def residual_outside(matrices, orthonormal_rows):
    rows = real_rows(matrices)
    return np.linalg.norm(rows - rows @ orthonormal_rows.T @ orthonormal_rows, axis=1).max()


@pytest.mark.parametrize("case", list(SINGLE_STRING_GENERATORS))
def test_single_strings_name_the_parts_of_the_general_route(case):
    generators = SINGLE_STRING_GENERATORS[case]()
    algebra = gorvu.lie_closure(generators)
    assert all(len(element) == 1 for element in algebra)
    parts = gorvu.decompose(algebra)
    assert summary(parts) == summary(gorvu.decompose(widened(algebra)))
    assert sum(p["dim"] for p in parts) == generated_dimension([string(w) for w in generators])


@pytest.mark.parametrize("case", list(SINGLE_STRING_GENERATORS))
def test_single_string_parts_are_orthonormal_commuting_ideals(case):
    generators = [string(w) for w in SINGLE_STRING_GENERATORS[case]()]
    algebra = gorvu.lie_closure(SINGLE_STRING_GENERATORS[case]())
    parts = gorvu.decompose(algebra)
    scale = np.sqrt(generators[0].shape[0])
    bases = [[matrix_of(b) / scale for b in p["basis"]] for p in parts]
    everything = real_rows([m for basis in bases for m in basis])
    np.testing.assert_allclose(everything @ everything.T, np.eye(len(algebra)), atol=1e-12)
    assert residual_outside([matrix_of(a) / scale for a in algebra], everything) < 1e-12
    for part, basis in zip(parts, bases, strict=True):
        for m in basis:
            np.testing.assert_allclose(m, m.conj().T, atol=1e-14)
        rows = real_rows(basis)
        # an ideal: ad of every generator keeps it, and so does ad of the algebra they generate
        moved = [bracket(g, m, True) for g in generators for m in basis]
        assert residual_outside(moved, rows) < 1e-10
        # its rank: the centraliser of a generic element within it
        x = sum(c * m for c, m in zip(rng(1).normal(size=len(basis)), basis, strict=True))
        ad = rows @ real_rows([bracket(x, m, True) for m in basis]).T
        s = np.linalg.svd(ad, compute_uv=False)
        s = s / max(s[0], 1.0)
        assert not np.any((s > 1e-10) & (s < 1e-4))
        assert int(np.sum(s <= 1e-10)) == part["rank"]
        if part["type"].startswith("u(1)"):
            assert part["dim"] == part["rank"]
    for basis, other in itertools.combinations(bases, 2):
        brackets = np.einsum("aij,bjk->abik", basis, other) - np.einsum(
            "bij,ajk->abik", other, basis
        )
        assert np.abs(brackets).max() < 1e-10


@pytest.mark.parametrize(("case", "terms"), [("heisenberg-6", 4), ("heisenberg-7", 1)])
def test_string_parts_of_chains_of_single_strings_stay_short(case, terms):
    # 4 su(16) on 6 sites: each ideal holds a string times a projector on the symmetries X^6, Z^6,
    # four strings; the one su(64) on 7 sites is spanned by the strings themselves
    algebra, _, expected = string_case(case)
    parts = gorvu.decompose(algebra)
    assert summary(parts) == expected
    assert max(len(b) for p in parts for b in p["basis"]) == terms


@pytest.mark.parametrize(
    "words",
    [
        ["XII", "ZII", "IZZ"],
        # the closure of the Heisenberg chain on 4 sites, one string left out
        [w for w in gorvu.lie_closure(CHAINS["heisenberg"](4)) if "IXYZ" not in w],
        # a closed su(4) on the first two sites and a string whose bracket with the last leaves
        [*gorvu.lie_closure(["XXI", "ZII", "IZI"]), "IIX", "IYY"],
    ],
    ids=["three", "heisenberg-4-less-one", "reached-late"],
)
def test_single_strings_not_closed_are_refused(words):
    with pytest.raises(ValueError, match="not closed under the commutator: a commutator"):
        gorvu.decompose(words)


def rotated_strings(basis, seed):
    q, _ = np.linalg.qr(rng(seed).normal(size=(len(basis), len(basis))))
    result = []
    for row in q:
        total = {}
        for c, b in zip(row, basis, strict=True):
            for w, v in b.items():
                total[w] = total.get(w, 0) + c * v
        result.append(total)
    return result


STRING_VARIANTS = {
    "as-is": lambda basis: basis,
    "scaled-1e-6-to-1e6": lambda basis: [
        {w: c * 10.0**k for w, c in b.items()}
        for b, k in zip(basis, rng(7).integers(-6, 7, len(basis)), strict=True)
    ],
    "other-orthonormal-basis": lambda basis: rotated_strings(basis, 5),
    "spanning-set-with-repeats": lambda basis: [*basis, basis[0], {**basis[1], **basis[2]}],
    "noise-1e-12": lambda basis: [
        {
            w: c * (1 + 1e-12 * e)
            for (w, c), e in zip(b.items(), rng(k).normal(size=len(b)), strict=True)
        }
        for k, b in enumerate(basis)
    ],
    "anti-hermitian": lambda basis: [{w: -1j * c for w, c in b.items()} for b in basis],
}


@pytest.mark.parametrize("variant", list(STRING_VARIANTS))
def test_string_answer_does_not_change_with_the_basis(variant):
    # on 9 sites: the periodic Ising ring of 3 (two su(4) = so(6)), the Ising chain of 4 (so(8)),
    # a centre and su(2)
    ring = [w + "I" * 6 for w in CHAINS["ising-periodic"](3)]
    chain = ["III" + w + "II" for w in CHAINS["ising"](4)]
    generators = [*ring, *chain, "IIIIIIIZI", "IIIIIIIIX", "IIIIIIIIZ"]
    basis = gorvu.lie_closure(generators)
    expected = [U1, so_type(8), su(4), su(4), su(2)]
    assert summary(gorvu.decompose(STRING_VARIANTS[variant](basis))) == expected


def test_abelian_and_zero_string_algebras():
    assert summary(gorvu.decompose(["ZZI", "IZZ", {"ZIZ": 2.0}])) == [("u(1)^3", 3, 3)]
    assert gorvu.decompose([{"XY": 0.0}]) == []
    clock_pair = [{"Z I": 0}, {"Z I": 1, "Z2 I": 1}, {"I Z": 1j, "I Z2": -1j}]
    assert summary(gorvu.decompose(clock_pair, d=3)) == [("u(1)^2", 2, 2)]


BAD_STRINGS = {
    "not-closed": ((["XII", "ZII", "IZZ"], None), ValueError, "not closed under the commutator"),
    "not-closed-sums": (([{"XI": 1, "IX": 1}, {"ZI": 1, "IZ": 1}], None), ValueError, "not closed"),
    "mixed-kinds": ((["XX", {"ZI": 1j}], None), ValueError, "mixes Hermitian and anti-Hermitian"),
    "neither": ((["X I"], 3), ValueError, "algebra[0] is neither Hermitian"),
    "unequal-lengths": ((["XX", "Z"], None), ValueError, "same number of sites"),
    "strings-and-matrices": ((["XX", np.eye(4)], None), TypeError, "mixes strings and matrices"),
    "d-with-matrices": (([X, Z], 2), TypeError, "d applies to strings"),
    "non-finite": (([{"X": np.inf}], None), ValueError, "not finite"),
}


@pytest.mark.parametrize("case", list(BAD_STRINGS))
def test_bad_string_algebras(case):
    (algebra, d), error, fragment = BAD_STRINGS[case]
    with pytest.raises(error) as info:
        gorvu.decompose(algebra, d=d)
    assert fragment in str(info.value)


HEISENBERG_ALGEBRAS = {
    "matrices": """
        pauli = [np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1, -1])]
        def on_sites(n, factors):
            return functools.reduce(np.kron, [factors.get(q, np.eye(2)) for q in range(n)])
        terms = [on_sites(6, {i: p, i + 1: p}) for i in range(5) for p in pauli]
        algebra = gorvu.lie_closure(terms)""",
    # single strings take seconds only from 8 sites on
    "strings": """
        terms = ["I" * i + 2 * c + "I" * (6 - i) for i in range(7) for c in "XYZ"]
        algebra = gorvu.lie_closure(terms)""",
    # one sum of two strings: the route of general sums
    "sums": """
        terms = ["I" * i + 2 * c + "I" * (5 - i) for i in range(6) for c in "XYZ"]
        algebra = gorvu.lie_closure(terms)
        algebra[0] = {**algebra[0], **algebra[1]}""",
}


@pytest.mark.parametrize("form", list(HEISENBERG_ALGEBRAS))
def test_ctrl_c_interrupts_a_long_decomposition(form):
    result = run_python(f"""
        import functools
        import signal
        import numpy as np
        import gorvu
        {HEISENBERG_ALGEBRAS[form]}
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            gorvu.decompose(algebra)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert gorvu.decompose(algebra[:3])[0]["type"] == "u(1)^3"
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"
