"""Symmetric spaces and symmetries: cartan_decomposition, horizontal_cartan_subalgebra, kak and
commutant, checked against models built from the definitions with NumPy and SciPy (matrix
involutions written out, expm, kron, null spaces by SVD)."""

import functools
import itertools

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse

import gorvu
from reference import PAULI, run_python

X, Y, Z, I2 = PAULI["X"], PAULI["Y"], PAULI["Z"], np.eye(2)


def on_sites(n, letters):
    return "".join(letters.get(k, "I") for k in range(n))


def ising_terms(n):
    return [on_sites(n, {i: "X", i + 1: "X"}) for i in range(n - 1)] + [
        on_sites(n, {i: "Z"}) for i in range(n)
    ]


def heisenberg_terms(n):
    return [on_sites(n, {i: c, i + 1: c}) for i in range(n - 1) for c in "XYZ"]


def matrix(term, d=None):
    """The dense matrix of a string or sum of strings, or a matrix as an array."""
    if isinstance(term, (str, dict)):
        return np.asarray(gorvu.to_matrix(term, d=d, dense=True))
    if scipy.sparse.issparse(term):
        return term.toarray()
    return np.asarray(term, dtype=complex)


def matrices(operators, d=None):
    return [matrix(o, d) for o in operators]


def inner(a, b):
    return np.vdot(a, b).real


def gram(ms):
    return np.array([[inner(a, b) for b in ms] for a in ms])


def span_rank(ms, tol=1e-9):
    if not ms:
        return 0
    return np.linalg.matrix_rank(np.array([m.ravel() for m in ms]), tol=tol)


def in_span(x, ms, tol=1e-8):
    """Whether the matrix x lies in the real span of the (Hermitian) matrices ms."""
    if not ms:
        return np.linalg.norm(x) < tol
    a = np.array([np.concatenate([m.ravel().real, m.ravel().imag]) for m in ms]).T
    b = np.concatenate([x.ravel().real, x.ravel().imag])
    coefficients = np.linalg.lstsq(a, b, rcond=None)[0]
    return np.linalg.norm(a @ coefficients - b) <= tol * max(1.0, np.linalg.norm(b))


def bracket(a, b):
    return 1j * (a @ b - b @ a)  # the bracket of Hermitian matrices


def real_span(ms):
    """An orthonormal basis of the real span of Hermitian matrices, as real vectors."""
    a = np.array([np.concatenate([m.ravel().real, m.ravel().imag]) for m in ms]).T
    u, s, _ = np.linalg.svd(a, full_matrices=False)
    return u[:, s > 1e-9 * s[0]]


def same_span(first, second):
    return span_rank(first + second) == span_rank(first) == span_rank(second)


# ---- the involutions written out, on Hermitian matrices H (x = iH)


def block_j(n):
    """J = [[0, 1], [-1, 0]] in blocks of n / 2."""
    half = n // 2
    return np.block(
        [[np.zeros((half, half)), np.eye(half)], [-np.eye(half), np.zeros((half, half))]]
    )


def i_pq(p, q):
    return np.diag([1.0] * p + [-1.0] * q)


def k_pq(p, q):
    return np.diag([1.0] * p + [-1.0] * q + [1.0] * p + [-1.0] * q)


def theta_of(name, n, p=None, q=None):
    """theta on Hermitian H, from theta(x) on x = iH in u(n): H -> -i theta(iH)."""
    if name in ("AI", "CI", "concurrence"):
        return lambda h: -1j * np.conj(1j * h)
    if name == "even_odd":
        ys = functools.reduce(np.kron, [Y] * int(np.log2(n)))
        return lambda h: -1j * ys @ np.conj(1j * h) @ ys
    if name == "AII":
        j = block_j(n)
        return lambda h: -1j * j @ np.conj(1j * h) @ j.T
    if name in ("AIII", "BDI"):
        s = i_pq(p if p is not None else n // 2, q if q is not None else n // 2)
        return lambda h: s @ h @ s
    if name == "CII":
        s = k_pq(p if p is not None else n // 4, q if q is not None else n // 4)
        return lambda h: s @ h @ s
    if name in ("DIII", "A", "BD", "C"):
        j = block_j(n)
        return lambda h: j @ h @ j.T
    raise AssertionError(name)


def check_split(algebra, k, m, theta, scale=1.0):
    """k and m orthonormal (under Re tr(A^H B) / scale), their union spans the algebra, theta = +1
    on k and -1 on m, and the bracket relations of a symmetric pair hold."""
    assert np.allclose(gram(k + m) / scale, np.eye(len(k) + len(m)), atol=1e-10)
    assert same_span(k + m, algebra)
    for x in k:
        assert np.allclose(theta(x), x, atol=1e-10)
    for x in m:
        assert np.allclose(theta(x), -x, atol=1e-10)
    rng = np.random.default_rng(0)
    xk = sum(rng.normal() * x for x in k) if k else None
    xm = sum(rng.normal() * x for x in m) if m else None
    if xk is not None:
        assert all(in_span(bracket(xk, y), k) for y in k)
        assert all(in_span(bracket(xk, y), m) for y in m)
    if xm is not None:
        assert all(in_span(bracket(xm, y), k) for y in m)


def su(n):
    """Hermitian basis of su(n) from the Gell-Mann matrices."""
    return [1j * b for b in gorvu.gen_gellmann(n)]


def so(n):
    """Hermitian generators i(E_ab - E_ba) of so(n)."""
    out = []
    for a, b in itertools.combinations(range(n), 2):
        e = np.zeros((n, n), complex)
        e[a, b], e[b, a] = 1j, -1j
        out.append(e)
    return out


def sp(n):
    """sp(n) inside su(2n): the Hermitian H with J conj(H) J^T = -H."""
    j = block_j(2 * n)
    return [
        h for h in (0.5 * (g - j @ np.conj(g) @ j.T) for g in su(2 * n)) if np.linalg.norm(h) > 1e-9
    ]


# (algebra, involution, parameters, dim k, dim m, rank): the compact symmetric spaces of the
# textbooks, from their matrix definitions
SYMMETRIC_SPACES = {
    "AI su(4)/so(4)": (lambda: su(4), "AI", {}, 6, 9, 3),
    "AII su(4)/sp(2)": (lambda: su(4), "AII", {}, 10, 5, 1),
    "AIII su(5)/s(u(2)+u(3))": (lambda: su(5), "AIII", {"p": 2, "q": 3}, 12, 12, 2),
    "AIII su(4), wire 1": (lambda: su(4), "AIII", {"wire": 1}, 7, 8, 2),
    "BDI so(5)/so(2)+so(3)": (lambda: so(5), "BDI", {"p": 2, "q": 3}, 4, 6, 2),
    "CI sp(2)/u(2)": (lambda: sp(2), "CI", {}, 4, 6, 2),
    "CII sp(3)/sp(1)+sp(2)": (lambda: sp(3), "CII", {"p": 1, "q": 2}, 13, 8, 1),
    "DIII so(6)/u(3)": (lambda: so(6), "DIII", {}, 9, 6, 1),
}


@pytest.mark.parametrize("name", list(SYMMETRIC_SPACES))
def test_named_involutions_on_matrices_split_the_textbook_symmetric_spaces(name):
    make, involution, parameters, dim_k, dim_m, rank = SYMMETRIC_SPACES[name]
    algebra = gorvu.lie_closure(make())
    n = algebra[0].shape[0]
    k, m = gorvu.cartan_decomposition(algebra, involution, **parameters)
    assert (len(k), len(m)) == (dim_k, dim_m)
    if "wire" in parameters:  # Z on qubit 1: diag(1, -1, 1, -1)
        z1 = np.kron(I2, Z)
        theta = lambda h: z1 @ h @ z1  # noqa: E731
    else:
        theta = theta_of(involution, n, parameters.get("p"), parameters.get("q"))
    check_split(algebra, k, m, theta)
    a, rest, r = gorvu.horizontal_cartan_subalgebra(k, m)
    assert r == len(a) == rank
    assert same_span(a + rest, m)


STRING_INVOLUTIONS = ["even_odd", "concurrence", "AI", "AII", "AIII", "BDI", "CII", "DIII", "CI"]


@pytest.mark.parametrize("involution", STRING_INVOLUTIONS)
@pytest.mark.parametrize(
    "terms", [ising_terms(4), heisenberg_terms(3)], ids=["ising", "heisenberg"]
)
def test_named_involutions_on_pauli_strings_are_their_matrix_definitions(involution, terms):
    algebra = gorvu.lie_closure(terms)
    k, m = gorvu.cartan_decomposition(algebra, involution)
    # a basis of single strings splits into its own strings
    assert sorted(map(str, k + m)) == sorted(map(str, algebra))
    n = 2 ** len(terms[0])
    check_split(matrices(algebra), matrices(k), matrices(m), theta_of(involution, n), scale=n)


def test_strings_matrices_and_sparse_matrices_give_the_same_split():
    terms = ising_terms(4)
    as_strings = gorvu.cartan_decomposition(gorvu.lie_closure(terms), "AIII")
    dense = gorvu.lie_closure(matrices(terms))
    as_dense = gorvu.cartan_decomposition(dense, "AIII")
    sparse = gorvu.lie_closure([scipy.sparse.csr_array(t) for t in matrices(terms)])
    as_sparse = gorvu.cartan_decomposition(sparse, "AIII")
    assert all(isinstance(x, np.ndarray) for x in as_dense[0] + as_dense[1])
    assert all(isinstance(x, scipy.sparse.csr_array) for x in as_sparse[0] + as_sparse[1])
    for part in range(2):
        assert same_span(matrices(as_strings[part]), matrices(as_dense[part]))
        assert same_span(matrices(as_strings[part]), matrices(as_sparse[part]))


def test_pennylane_documented_decompositions():
    # PennyLane's documentation of cartan_decomp: the closure of X0 X1, Z0, Z1 split by the
    # concurrence involution gives k = [Y0 X1, X0 Y1], and by the even-odd involution k = [Z0, Z1]
    algebra = gorvu.lie_closure(["XX", "ZI", "IZ"])
    k, m = gorvu.cartan_decomposition(algebra, "concurrence")
    assert {s for x in k for s in x} == {"YX", "XY"}
    assert {s for x in m for s in x} == {"XX", "ZI", "IZ", "YY"}
    k, m = gorvu.cartan_decomposition(algebra, "even_odd")
    assert {s for x in k for s in x} == {"ZI", "IZ"}
    assert {s for x in m for s in x} == {"XX", "YX", "XY", "YY"}


# PennyLane's documentation of horizontal_cartan_subalgebra and center: (generators, as matrices
# or not, involution) -> (dim k, dim m, rank), and the centre of the closure of X0, X0 X1, Y1 is X0
PENNYLANE_DOCUMENTED = {
    "su(4), even-odd": ([a + b for a in "IXYZ" for b in "IXYZ"][1:], False, (6, 9, 3)),
    "Heisenberg, 3 qubits as matrices": (heisenberg_terms(3), True, (6, 9, 3)),
}


@pytest.mark.parametrize("name", list(PENNYLANE_DOCUMENTED))
def test_pennylane_documented_symmetric_spaces(name):
    terms, as_matrices, expected = PENNYLANE_DOCUMENTED[name]
    algebra = gorvu.lie_closure(matrices(terms) if as_matrices else terms)
    k, m = gorvu.cartan_decomposition(algebra, "even_odd")
    a, rest, rank = gorvu.horizontal_cartan_subalgebra(k, m)
    assert (len(k), len(m), rank) == expected and len(rest) == len(m) - rank


def test_pennylane_documented_centre():
    assert gorvu.commutant(["XI", "XX", "IY"])["centre"] == [{"XI": 1}]


def test_callables_give_images_or_signs():
    algebra = gorvu.lie_closure(ising_terms(4))
    named = gorvu.cartan_decomposition(algebra, "concurrence")

    def image(term):  # H -> -H^T on strings: an odd number of Y keeps the sign
        return {s: (c if s.count("Y") % 2 else -c) for s, c in term.items()}

    def sign(term):
        (s,) = term
        return s.count("Y") % 2 == 1

    for involution in (image, sign):
        k, m = gorvu.cartan_decomposition(algebra, involution)
        assert (k, m) == named
    dense = gorvu.lie_closure(matrices(ising_terms(3)))
    k, m = gorvu.cartan_decomposition(dense, lambda h: -h.T)
    check_split(dense, k, m, lambda h: -h.T)


def test_a_spanning_set_with_mixed_elements_is_orthonormalised_first():
    algebra = matrices(gorvu.lie_closure(ising_terms(3)))
    rng = np.random.default_rng(3)
    mixed = [
        sum(c * x for c, x in zip(row, algebra, strict=True)) for row in rng.normal(size=(20, 15))
    ]
    k, m = gorvu.cartan_decomposition(mixed, "BDI")
    check_split(algebra, k, m, theta_of("BDI", 8))


def test_qudit_strings_take_a_callable():
    # theta(H) = -H^T on qutrit clock-and-shift sums
    terms = [{"Z Z2": 1, "Z2 Z": 1}, {"X I": 1, "X2 I": 1}, {"I X": 1, "I X2": 1}]
    algebra = gorvu.lie_closure(terms, d=3)
    dense = matrices(algebra, 3)
    transpose = lambda h: -h.T  # noqa: E731
    images = {id(x): gorvu.to_strings(transpose(matrix(x, 3)), d=3) for x in algebra}
    k, m = gorvu.cartan_decomposition(algebra, lambda x: images[id(x)], d=3)
    check_split(dense, matrices(k, 3), matrices(m, 3), transpose, scale=9)
    with pytest.raises(ValueError, match="Pauli"):
        gorvu.cartan_decomposition(algebra, "concurrence", d=3)


SU2_PLUS_SU2 = [{s: 1.0} for s in ["XI", "YI", "ZI", "IX", "IY", "IZ"]]


@pytest.mark.parametrize(
    ("involution", "message"),
    [
        # +1 on XI, YI and IX: linear and involutive, but [XI, YI] = ZI leaves k
        (lambda s: next(iter(s)) in ("XI", "YI", "IX"), r"\[k, k\] is not in k"),
        # -1 everywhere: [m, m] = m
        (lambda s: False, r"\[m, m\] is not in k"),
        (lambda s: {key: 2 * v for key, v in s.items()}, "not an involution"),
        (lambda s: {"ZZ": 1}, "outside the span"),
        (lambda s: {"XI": 1, "YI": 1} if "XI" in s else s, "inner product"),
    ],
    ids=["k-k", "m-m", "not-involutive", "outside", "not-isometric"],
)
def test_maps_that_are_no_involution_of_the_algebra_are_refused(involution, message):
    with pytest.raises(ValueError, match=message):
        gorvu.cartan_decomposition(SU2_PLUS_SU2, involution)


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: gorvu.cartan_decomposition(["XX"], "BII"), ValueError, "unknown involution"),
        (lambda: gorvu.cartan_decomposition(["XX"], 3), TypeError, "name or a callable"),
        (lambda: gorvu.cartan_decomposition(["XX"], "AIII", p=1), ValueError, "Pauli strings take"),
        (lambda: gorvu.cartan_decomposition(["XX"], "AIII", wire=2), ValueError, "not a site"),
        (lambda: gorvu.cartan_decomposition(["XX"], bool, wire=0), TypeError, "named"),
        (lambda: gorvu.cartan_decomposition(su(3), "AIII", p=1, q=1), ValueError, "p \\+ q"),
        (lambda: gorvu.cartan_decomposition(su(3), "AII"), ValueError, "even size"),
        (lambda: gorvu.cartan_decomposition("XX", "AI"), TypeError, "sequence"),
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


# ---- horizontal_cartan_subalgebra


def centraliser_dimension(a, m):
    """dim of {y in m : [y, a_i] = 0 for all i}, by SVD of the stacked brackets."""
    if not m:
        return 0
    columns = [np.concatenate([bracket(y, x).ravel() for x in a]) if a else np.zeros(1) for y in m]
    s = np.linalg.svd(np.array(columns).T, compute_uv=False)
    return len(m) - int(np.sum(s > 1e-9 * max(1.0, s[0])))


@pytest.mark.parametrize(
    ("terms", "involution", "rank"),
    [
        (ising_terms(5), "concurrence", 5),  # so(10) / so(5) + so(5)
        (ising_terms(4), "even_odd", None),
        (heisenberg_terms(4), "concurrence", None),
        (heisenberg_terms(3), "AIII", None),
    ],
)
def test_a_is_a_maximal_abelian_subalgebra_of_m(terms, involution, rank):
    k, m = gorvu.cartan_decomposition(gorvu.lie_closure(terms), involution)
    a, rest, r = gorvu.horizontal_cartan_subalgebra(k, m)
    am, restm, mm = matrices(a), matrices(rest), matrices(m)
    assert r == len(a) and rank in (None, r)
    assert all(np.allclose(bracket(x, y), 0) for x in am for y in am)
    assert np.allclose(gram(am + restm) / 2 ** len(terms[0]), np.eye(len(mm)), atol=1e-10)
    assert same_span(am + restm, mm)
    assert centraliser_dimension(am, mm) == len(am)


def test_a_basis_of_m_mixed_by_a_rotation_still_gives_a_maximal_abelian_subalgebra():
    k, m = gorvu.cartan_decomposition(gorvu.lie_closure(heisenberg_terms(3)), "concurrence")
    rank = gorvu.horizontal_cartan_subalgebra(k, m)[2]
    mm = matrices(m)
    q, _ = np.linalg.qr(np.random.default_rng(2).normal(size=(len(mm), len(mm))))
    mixed = [sum(c * x for c, x in zip(row, mm, strict=True)) for row in q]
    a, rest, r = gorvu.horizontal_cartan_subalgebra(matrices(k), mixed)
    assert r == rank
    assert all(np.allclose(bracket(x, y), 0, atol=1e-10) for x in a for y in a)
    assert centraliser_dimension(a, mm) == r
    assert same_span(a + rest, mm)


def test_m_that_is_not_the_minus_one_space_of_k_is_refused():
    with pytest.raises(ValueError, match=r"\[m, m\] is not in k"):
        gorvu.horizontal_cartan_subalgebra(["ZI"], ["XI", "YI", "XX"])
    with pytest.raises(ValueError, match="not orthogonal"):
        gorvu.horizontal_cartan_subalgebra(["Z"], [{"X": 1, "Z": 1}])


# ---- kak


def check_kak(hamiltonian, k, a, kappa, h, info, d=None, hermitian=True):
    H, kap, hh = matrix(hamiltonian, d), matrix(kappa, d), matrix(h, d)
    K = scipy.linalg.expm(1j * kap if hermitian else kap)
    assert np.allclose(K @ K.conj().T, np.eye(len(K)), atol=1e-12)
    error = np.linalg.norm(K @ hh @ K.conj().T - H) / np.linalg.norm(H)
    assert error < 1e-10
    assert info["residual"] < 1e-10
    assert abs(info["residual"] - error) < 1e-12
    assert in_span(kap, matrices(k, d)) and in_span(hh, matrices(a, d))
    # the time evolution it compiles: e^(-itH) = K e^(-ith) K^H
    for t in (0.3, 2.0):
        U = scipy.linalg.expm(-1j * t * H)
        assert np.allclose(K @ scipy.linalg.expm(-1j * t * hh) @ K.conj().T, U, atol=1e-9)


@pytest.mark.parametrize("n", [3, 4, 6])
def test_kak_of_ising_hamiltonians(n):
    k, m = gorvu.cartan_decomposition(gorvu.lie_closure(ising_terms(n)), "concurrence")
    a, _, _ = gorvu.horizontal_cartan_subalgebra(k, m)
    rng = np.random.default_rng(n)
    for hamiltonian in (
        {t: 1.0 for t in ising_terms(n)},  # uniform couplings
        {t: rng.normal() for t in ising_terms(n)},
    ):
        check_kak(hamiltonian, k, a, *gorvu.kak(hamiltonian, k, a))


@pytest.mark.parametrize(
    "name", ["AI su(4)/so(4)", "AIII su(5)/s(u(2)+u(3))", "CI sp(2)/u(2)", "DIII so(6)/u(3)"]
)
@pytest.mark.parametrize("form", ["dense", "sparse", "anti-Hermitian"])
def test_kak_of_random_elements_of_m_in_matrix_forms(name, form):
    make, involution, parameters, *_ = SYMMETRIC_SPACES[name]
    algebra = gorvu.lie_closure(make())
    if form == "sparse":
        algebra = [scipy.sparse.coo_array(x) for x in algebra]
    if form == "anti-Hermitian":
        algebra = [1j * x for x in algebra]
    k, m = gorvu.cartan_decomposition(algebra, involution, **parameters)
    a, _, _ = gorvu.horizontal_cartan_subalgebra(k, m)
    rng = np.random.default_rng(7)
    hamiltonian = sum(c * x for c, x in zip(rng.normal(size=len(m)), m, strict=True))
    kappa, h, info = gorvu.kak(hamiltonian, k, a)
    if form == "sparse":
        assert scipy.sparse.issparse(kappa) and scipy.sparse.issparse(h)
    hermitian = form != "anti-Hermitian"
    check_kak(hamiltonian, k, a, kappa, h, info, hermitian=hermitian)


def test_kak_of_an_element_of_a_is_itself():
    k, m = gorvu.cartan_decomposition(gorvu.lie_closure(ising_terms(4)), "concurrence")
    a, _, _ = gorvu.horizontal_cartan_subalgebra(k, m)
    hamiltonian = {s: c for x, c in zip(a, [0.3, -1.2, 0.7, 2.0], strict=True) for s in x}
    kappa, h, info = gorvu.kak(hamiltonian, k, a)
    assert info["iterations"] == 0 and info["residual"] < 1e-14
    assert kappa == {"IIII": 0j} and np.allclose(matrix(h), matrix(hamiltonian))  # the zero sum


def test_kak_refuses_what_is_not_a_symmetric_pair():
    k, m = gorvu.cartan_decomposition(gorvu.lie_closure(ising_terms(3)), "concurrence")
    a, _, _ = gorvu.horizontal_cartan_subalgebra(k, m)
    with pytest.raises(ValueError, match="not in m"):
        gorvu.kak({next(iter(k[0])): 1.0, "XXI": 1.0}, k, a)
    with pytest.raises(ValueError, match="not abelian"):
        gorvu.kak("XXI", k, m)


# ---- commutant


def commuting_pauli_strings(generators):
    """Every Pauli string that commutes with every generator, by brute force over 4^n."""
    n = len(generators[0])
    gs = matrices(generators)
    found = []
    for letters in itertools.product("IXYZ", repeat=n):
        s = "".join(letters)
        p = matrix(s)
        if all(np.allclose(p @ g, g @ p) for g in gs):
            found.append(s)
    return found


def commutant_dimension(gs):
    """dim of {X : [G, X] = 0}, the null space of stacked I (x) G - G^T (x) I."""
    n = gs[0].shape[0]
    system = np.vstack([np.kron(np.eye(n), g) - np.kron(g.T, np.eye(n)) for g in gs])
    s = np.linalg.svd(system, compute_uv=False)
    return n * n - int(np.sum(s > 1e-9 * s[0]))


@pytest.mark.parametrize(
    "generators",
    [
        ising_terms(3),
        ["XXI", "IXX", "ZZZ"],
        ["XYZ", "ZZI"],
        heisenberg_terms(3),
        ["XI", "IY", "ZZ"],
    ],
)
def test_the_commutant_of_pauli_strings_is_every_commuting_string(generators):
    found = gorvu.commutant(generators)
    expected = commuting_pauli_strings(generators)
    assert found["dim"] == len(expected)
    assert sorted(next(iter(x)) for x in found["basis"]) == sorted(expected)
    assert all(list(x.values()) == [1] for x in found["basis"])
    # products of the generators give every commuting string
    products = {"I" * len(generators[0])}
    for g in found["generators"]:
        (s,) = g
        products |= {gorvu.to_strings(matrix(p) @ matrix(s)).popitem()[0] for p in products}
    assert products == set(expected)


def test_commuting_strings_at_many_sites_are_counted_not_listed():
    n = 80
    found = gorvu.commutant(ising_terms(n))
    # the parity Z...Z and the identity: 2n - (2n - 1) free exponents
    assert found["dim"] == 2 and found["generators"] == [{"Z" * n: 1}]
    found = gorvu.commutant([on_sites(n, {0: "X"}), on_sites(n, {1: "Z"})], max_dim=1000)
    assert found["dim"] == 4 ** (n - 1) and found["basis"] is None
    assert len(found["generators"]) == 2 * (n - 1)


@pytest.mark.parametrize(
    "generators",
    [
        [np.kron(X, X) + np.kron(Y, Y), np.kron(Z, I2) + np.kron(I2, Z)],
        [np.kron(X, X) + np.kron(Y, Y) + np.kron(Z, Z)],
        su(3),
        [np.diag([1.0, 1.0, 2.0]), np.diag([0.0, 0.0, 1.0])],
    ],
    ids=["xy-pair", "swap", "su3", "diagonal"],
)
def test_the_commutant_of_matrices_matches_the_null_space_of_the_brackets(generators):
    found = gorvu.commutant(generators)
    basis = found["basis"]
    assert (
        found["dim"]
        == len(basis)
        == commutant_dimension([np.asarray(g, complex) for g in generators])
    )
    assert np.allclose(gram(basis), np.eye(len(basis)), atol=1e-10)
    assert all(np.allclose(b, b.conj().T) for b in basis)
    assert all(np.allclose(b @ g, g @ b, atol=1e-10) for b in basis for g in generators)


def test_the_commutant_of_sums_of_strings_is_found_as_matrices():
    terms = [{on_sites(3, {i: c, i + 1: c}): 1.0 for c in "XYZ"} for i in range(2)]  # Heisenberg
    found = gorvu.commutant(terms)
    dense = matrices(terms)
    assert found["dim"] == len(found["basis"]) == commutant_dimension(dense)
    assert all(
        np.allclose(matrix(b) @ g, g @ matrix(b), atol=1e-10) for b in found["basis"] for g in dense
    )


@pytest.mark.parametrize(
    ("generators", "centre"),
    [
        (["XI", "ZI", "IZ"], ["IZ"]),  # su(2) + u(1)
        (ising_terms(3), []),  # so(6)
        (["XX", "ZZ"], ["XX", "ZZ"]),  # abelian
    ],
)
def test_the_centre_is_the_commutant_within_the_algebra(generators, centre):
    for form in (lambda g: g, matrices):
        found = gorvu.commutant(form(generators))
        assert same_span(matrices(found["centre"]), matrices(centre))
        algebra = matrices(gorvu.lie_closure(generators))
        assert all(in_span(c, algebra) for c in matrices(found["centre"]))


def test_qudit_strings_of_prime_dimension_commute_over_their_field():
    found = gorvu.commutant(["X X2 I", "I Z Z"], d=3)
    n_exponents, rank = 6, 2
    assert found["dim"] == 3 ** (n_exponents - rank)
    gs = matrices(["X X2 I", "I Z Z"], 3)
    assert all(
        np.allclose(matrix(b, 3) @ g, g @ matrix(b, 3)) for b in found["generators"] for g in gs
    )
    assert found["centre"] is None  # single qudit strings are not Hermitian: no algebra


def test_max_dim_bounds_a_commutant_of_matrices():
    with pytest.raises(ValueError, match="max_dim"):
        gorvu.commutant([np.diag([1.0, 2.0, 3.0, 4.0])], max_dim=3)


# ---- Ctrl-C

LONG_CALLS = {
    "cartan_decomposition": (
        "g = gorvu.lie_closure(heisenberg(7))",
        "gorvu.cartan_decomposition(g, 'concurrence')",
    ),
    "horizontal_cartan_subalgebra": (
        "k, m = gorvu.cartan_decomposition(gorvu.lie_closure(heisenberg(7)), 'concurrence')",
        "gorvu.horizontal_cartan_subalgebra(k, m)",
    ),
    "kak": (
        "k, m = gorvu.cartan_decomposition(gorvu.lie_closure(ising(24)), 'concurrence'); "
        "a = gorvu.horizontal_cartan_subalgebra(k, m)[0]",
        "gorvu.kak({t: 1.0 + 0.1 * i for i, t in enumerate(ising(24))}, k, a)",
    ),
    "commutant": (
        "g = [np.kron(np.eye(8), np.diag(np.arange(16.0)))]",
        "gorvu.commutant(g, max_dim=20000)",
    ),
}


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_ctrl_c_interrupts(name):
    setup, call = LONG_CALLS[name]
    result = run_python(f"""
        import signal
        import numpy as np
        import gorvu

        def chain(n, bonds, fields):
            out = ["I" * i + b + "I" * (n - i - 2) for i in range(n - 1) for b in bonds]
            return out + ["I" * i + f + "I" * (n - i - 1) for i in range(n) for f in fields]

        def heisenberg(n):
            return chain(n, ["XX", "YY", "ZZ"], [])

        def ising(n):
            return chain(n, ["XX"], ["Z"])

        {setup}
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"
