"""Pauli and qudit strings: the Lie closure, the tensors and the conversions to and from matrices,
against closed-form dimensions and the matrix path."""

import functools
import itertools
import threading

import numpy as np
import pytest
import scipy.sparse

import gorvu
from conftest import SANITIZED
from reference import PAULI, qudit_string_matrix, run_python


def on_sites(n, letters):
    """The Pauli string of n sites with the given letters at the given sites, I elsewhere."""
    return "".join(letters.get(k, "I") for k in range(n))


def bonds(n, letters, periodic=False):
    last = n if periodic else n - 1
    return [on_sites(n, {i: p, (i + 1) % n: p}) for i in range(last) for p in letters]


def fields(n, letter="Z"):
    return [on_sites(n, {i: letter}) for i in range(n)]


def heisenberg_summed(n, periodic=False):
    last = n if periodic else n - 1
    return [{on_sites(n, {i: p, (i + 1) % n: p}): 1.0 for p in "XYZ"} for i in range(last)]


CHAINS = {
    "ising": lambda n: bonds(n, "X") + fields(n),
    "ising-periodic": lambda n: bonds(n, "X", periodic=True) + fields(n),
    "xy-fields": lambda n: bonds(n, "XY") + fields(n),
    "heisenberg": lambda n: bonds(n, "XYZ"),
    "heisenberg-periodic": lambda n: bonds(n, "XYZ", periodic=True),
    "heisenberg-summed": heisenberg_summed,
    "heisenberg-summed-periodic": lambda n: heisenberg_summed(n, periodic=True),
}

# so(2n) for the free-fermion chains, two copies of it for the periodic Ising chain
CLOSED_FORM = [
    *[("ising", n, n * (2 * n - 1)) for n in (2, 3, 10, 50, 100)],
    *[("xy-fields", n, n * (2 * n - 1)) for n in (3, 8, 40)],
    *[("ising-periodic", n, 2 * n * (2 * n - 1)) for n in (3, 6, 30)],
    *[("heisenberg", n, 4 ** (n - 1) - (1 if n % 2 else 4)) for n in (3, 4, 5, 6, 7)],
    *[("heisenberg-periodic", n, 4 ** (n - 1) - (1 if n % 2 else 4)) for n in (3, 4, 6)],
    *[("heisenberg-summed", n, dim) for n, dim in [(3, 4), (4, 12), (5, 40), (6, 129)]],
]


@pytest.mark.parametrize(("chain", "n", "dimension"), CLOSED_FORM)
def test_dimensions_known_in_closed_form(chain, n, dimension):
    basis = gorvu.lie_closure(CHAINS[chain](n))
    assert len(basis) == dimension
    assert all(isinstance(element, dict) for element in basis)


def dense(term, d=None):
    return gorvu.to_matrix(term, d=d, dense=True)


def span_residual(matrix, basis):
    """|matrix - its projection on the span of a Frobenius-orthonormal basis|."""
    coefficients = [np.real(np.vdot(q, matrix)) for q in basis]
    return np.linalg.norm(matrix - sum(c * q for c, q in zip(coefficients, basis, strict=True)))


@pytest.mark.parametrize(
    ("chain", "n"),
    [
        ("ising", 4),
        ("ising-periodic", 3),
        ("xy-fields", 3),
        ("heisenberg", 4),
        ("heisenberg-summed", 4),
        ("heisenberg-summed-periodic", 4),
    ],
)
def test_agrees_with_the_matrix_path(chain, n):
    generators = CHAINS[chain](n)
    strings = gorvu.lie_closure(generators)
    matrices = gorvu.lie_closure([dense(g) for g in generators])
    assert len(strings) == len(matrices)
    as_matrices = [dense(element) for element in strings]
    scale = np.sqrt(2.0**n)  # the string inner product is Re tr(A^H B) / 2^n
    for element in as_matrices:
        np.testing.assert_allclose(element, element.conj().T, atol=1e-14)
        assert span_residual(element / scale, matrices) < 1e-10
    gram = np.array([[np.real(np.vdot(a, b)) for b in as_matrices] for a in as_matrices])
    np.testing.assert_allclose(gram / 2**n, np.eye(len(strings)), atol=1e-12)
    # the first elements span the generators, in their order
    rank = np.linalg.matrix_rank(np.array([dense(g).ravel() for g in generators]))
    assert all(span_residual(dense(g), as_matrices[:rank] / scale) < 1e-10 for g in generators)
    # closed under i[A, B]
    unit = [m / scale for m in as_matrices]
    for a in unit:
        for b in unit[:: max(1, len(unit) // 12)]:
            assert span_residual(1j * (a @ b - b @ a), unit) < 1e-9


TENSOR_BASES = {
    "ising-algebra": (lambda: gorvu.lie_closure(CHAINS["ising"](4)), None),
    "sums": (
        lambda: [{"XX": 2.0, "YZ": -1j}, {"ZI": 0.5}, "IY", {"II": 3.0, "XY": 1.0}, "ZZ"],
        None,
    ),
    # elements that share strings: a Gram matrix with blocks
    "overlapping": (
        lambda: [{"XX": 1, "ZZ": 1}, {"XX": 1, "ZZ": -0.5}, "YY", {"XY": 1, "YX": 1j}, "XY"],
        None,
    ),
    "dependent": (lambda: [{"XX": 1, "ZZ": 1}, "XX", "ZZ", {"XX": 2, "ZZ": 2}, "YI", "IY"], None),
    # more elements than strings, all overlapping: solved as one dense system
    "one-dense-group": (
        lambda: [{"X": 1, "Y": 1, "Z": 1}, {"X": 1, "Y": -1}, {"Y": 1, "Z": 2}, {"X": 1, "Z": 1j}],
        None,
    ),
    "qutrits": (lambda: [{"X Z2": 1.0, "X2 Z": 1.0}, "Z I", {"X2Z I": 1j}, "I I"], 3),
    "qutrits-overlapping": (
        lambda: [{"X Z2": 1.0, "X2 Z": 1.0}, {"X Z2": 1j, "Z I": 1}, "Z I", {"X2 Z": 2, "I I": 1}],
        3,
    ),
}


@pytest.mark.parametrize("function", [gorvu.structure_tensor, gorvu.d_tensor])
@pytest.mark.parametrize("case", list(TENSOR_BASES))
def test_tensors_equal_those_of_the_same_basis_as_matrices(function, case):
    make, d = TENSOR_BASES[case]
    basis = make()
    indices, values = function(basis, d=d)
    expected_indices, expected_values = function([dense(b, d) for b in basis])
    np.testing.assert_array_equal(indices, expected_indices)
    np.testing.assert_allclose(values, expected_values, rtol=1e-10, atol=1e-12)


def scaled_terms(terms, scale):
    return {key: value * scale for key, value in terms.items()}


def overlapping_pauli_basis(scale):
    return [{"X": scale, "Y": scale}, {"Y": scale}, {"Z": scale}]


def pauli_basis(scale):
    return [{"X": scale}, {"Y": scale}, {"Z": scale}]


FAR_SCALES = [1e154, 1e155, 1e160, 1e300, 2.0**600, 1e-160, 1e-170, 1e-200, 1e-300, 2.0**-600]


@pytest.mark.parametrize("scale", FAR_SCALES)
@pytest.mark.parametrize(
    "matrix",
    [
        np.array([[1, 2 + 1j], [2 - 1j, -3]]),
        np.random.default_rng(5).normal(size=(8, 8, 2)) @ [1, 1j],
    ],
    ids=["hermitian-2", "random-8"],
)
def test_to_strings_keeps_every_term_at_any_scale(matrix, scale):
    expected = gorvu.to_strings(matrix)
    got = gorvu.to_strings(scale * matrix)
    assert got.keys() == expected.keys()
    for key, value in expected.items():
        assert abs(got[key] / scale - value) <= 1e-14 * abs(value), key
    if np.log2(scale).is_integer():
        assert got == scaled_terms(expected, scale)


@pytest.mark.parametrize("scale", FAR_SCALES)
def test_expand_in_strings_and_matrices_at_any_scale(scale):
    basis = [{"XX": scale, "ZZ": scale}, {"ZZ": scale}]
    strings = gorvu.expand("XX", basis)
    matrices = gorvu.expand(
        gorvu.to_matrix("XX", dense=True), [gorvu.to_matrix(b, dense=True) for b in basis]
    )
    for got in (strings, matrices):
        np.testing.assert_allclose(got * scale, [1, -1], rtol=1e-14, atol=0)


@pytest.mark.parametrize("function", [gorvu.structure_tensor, gorvu.d_tensor])
@pytest.mark.parametrize("make", [overlapping_pauli_basis, pauli_basis])
@pytest.mark.parametrize("scale", [1e154, 1e155, 1e300, 2.0**600, 2.0**1000])
def test_string_tensors_at_any_scale(function, make, scale):
    # a tensor scales as its basis does
    indices, values = function(make(scale))
    expected_indices, expected_values = function(make(1.0))
    np.testing.assert_array_equal(indices, expected_indices)
    np.testing.assert_allclose(values / scale, expected_values, rtol=1e-14, atol=0)
    if np.log2(scale).is_integer():
        np.testing.assert_array_equal(values, expected_values * scale)


def test_a_string_tensor_beyond_the_double_range_is_refused():
    with pytest.raises(
        ValueError, match="coefficient overflowed: the commutator of basis elements"
    ):
        gorvu.structure_tensor(pauli_basis(1e308))


def test_anti_hermitian_strings_give_an_anti_hermitian_basis():
    generators = [{s: 1j} for s in CHAINS["ising"](3)]
    basis = gorvu.lie_closure(generators)
    assert len(basis) == 15
    for element in basis:
        assert all(c.real == 0 and abs(abs(c) - 1) < 1e-15 for c in element.values())
    _, values = gorvu.structure_tensor(basis)
    np.testing.assert_allclose(values.imag, 0, atol=1e-12)


@pytest.mark.parametrize("scale", [1e-6, 1, 1e6])
def test_dimension_ignores_scale_order_and_repeats(scale):
    generators = CHAINS["ising"](4)
    rng = np.random.default_rng(int(np.log10(scale)) + 10)
    reordered = [{generators[k]: scale} for k in rng.permutation(len(generators))]
    combination = {**reordered[1]}
    combination.update({s: -0.5 * c for s, c in reordered[2].items()})
    dependent = [*reordered, reordered[0], combination]
    mixed = [{g: 10.0 ** rng.integers(-6, 7)} for g in generators]
    for variant in (reordered, dependent, mixed):
        assert len(gorvu.lie_closure(variant)) == 28
    # the first elements follow the generators' order
    first = gorvu.lie_closure(reordered)[: len(generators)]
    assert [next(iter(e)) for e in first] == [next(iter(g)) for g in reordered]


def test_max_dim_and_zero_generators():
    assert len(gorvu.lie_closure(CHAINS["ising"](3), max_dim=15)) == 15
    with pytest.raises(ValueError, match="more than max_dim = 14 dimensions"):
        gorvu.lie_closure(CHAINS["ising"](3), max_dim=14)
    assert gorvu.lie_closure([{"XX": 0}, {"ZZ": 0.0}]) == []


def test_inputs_are_not_modified():
    generators = [{"XXI": 1.0, "IYY": 0.5}, "ZII", {"IIZ": 2.0}]
    before = [g.copy() if isinstance(g, dict) else g for g in generators]
    gorvu.lie_closure(generators)
    gorvu.structure_tensor(generators)
    assert generators == before


# ---- the qudit form ----------------------------------------------------------------------------


def site_word(a, b):
    """The written site X^a Z^b: powers of 1 and factors of power 0 left out."""
    if a == b == 0:
        return "I"
    power = lambda p: str(p) if p > 1 else ""  # noqa: E731
    return (f"X{power(a)}" if a else "") + (f"Z{power(b)}" if b else "")


@pytest.mark.parametrize("d", [2, 3, 5])
def test_qudit_sites_are_gen_sylvesters_matrices(d):
    # gen_sylvester(d): X, Z, then X^a Z^b for a, b = 1 ... d without (1, d), (d, 1), (d, d)
    sylvester = gorvu.gen_sylvester(d)
    products = [(a, b) for a in range(1, d + 1) for b in range(1, d + 1)]
    products = [p for p in products if p not in [(1, d), (d, 1), (d, d)]]
    for (a, b), matrix in zip([(1, 0), (0, 1), *products], sylvester, strict=True):
        word = site_word(a % d, b % d)
        built = dense(word, d)
        if 0 < a < d and 0 < b < d:  # the same products of the same X and Z, bit for bit
            np.testing.assert_array_equal(built, matrix)
        else:  # X^d and Z^d are the identity up to rounding
            np.testing.assert_allclose(built, matrix, atol=1e-14)
        expansion = gorvu.to_strings(matrix, d=d)
        assert list(expansion) == [word]
        assert abs(expansion[word] - 1) < 1e-14


@pytest.mark.parametrize(
    ("term", "d"),
    [
        ({"X2Z I Z": 1.0, "Z2 X X2": 0.5 - 1j}, 3),
        ({"X3Z Z4 I": 2j, "I I X": -1.0}, 5),
        ({"XZ X": 1.0, "Z I": 0.25}, 2),
        ({"XYZ": 1.0, "IYI": -2j, "ZZZ": 0.5}, None),
    ],
)
def test_matrices_round_trip_and_sites_are_kronecker_factors(term, d):
    n = len(next(iter(term)).split()) if d else len(next(iter(term)))
    matrix = gorvu.to_matrix(term, d=d)
    assert scipy.sparse.issparse(matrix) and matrix.shape == ((d or 2) ** n,) * 2
    factors = {}
    for a in range(d or 2):
        for b in range(d or 2):
            factors[site_word(a, b)] = dense(site_word(a, b), d or 2) if d else None
    if d:
        expected = sum(
            c * functools.reduce(np.kron, [factors[w] for w in s.split()]) for s, c in term.items()
        )
    else:
        expected = sum(
            c * functools.reduce(np.kron, [PAULI[letter] for letter in s]) for s, c in term.items()
        )
    np.testing.assert_allclose(matrix.toarray(), expected, atol=1e-14)
    back = gorvu.to_strings(matrix, d=d)
    assert set(back) == set(term)
    assert all(abs(back[s] - c) < 1e-14 for s, c in term.items())


def coefficients_by_definition(matrix, d, n):
    """tr(S^H M) / d^n for every qudit string S with a coefficient above rounding."""
    size = d**n
    scale = np.sqrt(np.vdot(matrix, matrix).real / size)
    words = [(a, b) for a in range(d) for b in range(d)]
    phases = np.exp(2j * np.pi * np.arange(d) / d)
    expected = {}
    for sites in itertools.product(words, repeat=n):
        # S e_c = w^(b . c) e_(c + a): the entries of M that S meets, weighted by conj(w^(b . c))
        c = np.indices((d,) * n).reshape(n, -1)
        rows = np.ravel_multi_index([(c[k] + a) % d for k, (a, _) in enumerate(sites)], (d,) * n)
        columns = np.ravel_multi_index(c, (d,) * n)
        weights = np.prod([phases[(b * c[k]) % d] for k, (_, b) in enumerate(sites)], axis=0)
        value = np.vdot(weights, matrix[rows, columns]) / size
        if abs(value) > 1e-10 * scale:
            expected[" ".join(site_word(a, b) for a, b in sites)] = value
    return expected, scale


@pytest.mark.parametrize(("d", "n"), [(3, 2), (7, 1), (16, 1), (64, 1), (2, 3)])
def test_qudit_conversions_agree_with_the_definition(d, n):
    rng = np.random.default_rng(d * 10 + n)
    size = d**n
    picks = rng.choice(size * size, size=3 * size, replace=False)
    matrix = np.zeros(size * size, complex)
    matrix[picks] = rng.normal(size=picks.size) + 1j * rng.normal(size=picks.size)
    matrix = matrix.reshape(size, size)
    got = gorvu.to_strings(scipy.sparse.csr_array(matrix), d=d)
    expected, scale = coefficients_by_definition(matrix, d, n)
    assert set(got) >= set(expected)
    for text, c in got.items():
        assert abs(c - expected.get(text, 0)) < 1e-12 * scale
    for text in list(expected)[:: max(1, len(expected) // 10)]:
        np.testing.assert_allclose(
            dense(text, d), qudit_string_matrix(text, d), atol=1e-13 * d, rtol=0
        )
    np.testing.assert_allclose(dense(got, d), matrix, atol=1e-12 * scale)


def test_qudit_conversions_cost_what_their_entries_cost():
    # the d^2 site matrices at d = 512 alone would take several GB
    if SANITIZED:
        pytest.skip("the sanitizer runtime needs more address space")
    result = run_python("""
        import resource
        import numpy as np
        import scipy.sparse
        import gorvu

        d = 512
        shift = scipy.sparse.csr_array(np.roll(np.eye(d), 1, axis=0))
        held = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (held + (256 << 20), resource.RLIM_INFINITY))
        matrix = gorvu.to_matrix("X", d=d)
        strings = gorvu.to_strings(shift, d=d)
        rest = max((abs(c) for s, c in strings.items() if s != "X"), default=0.0)
        print(matrix.nnz, abs(matrix - shift).max(), abs(strings["X"] - 1), rest)
    """)
    assert result.returncode == 0, result.stderr
    nnz, difference, error, rest = result.stdout.split()
    assert (int(nnz), float(difference)) == (512, 0.0)
    # the powers of the clock at d = 512 leave rounding of order 1e-12 on other powers of Z
    assert float(error) < 1e-12 and float(rest) < 1e-11


def test_qudit_strings_at_d_2_agree_with_pauli_strings():
    np.testing.assert_allclose(dense("XZ", 2), -1j * dense("Y"), atol=1e-15)
    np.testing.assert_allclose(dense("X Z I", 2), dense("XZI"), atol=1e-15)
    qudit = gorvu.lie_closure([{"X X": 1}, {"Z I": 1}, {"I Z": 1}], d=2)
    pauli = gorvu.lie_closure(["XX", "ZI", "IZ"])
    assert len(qudit) == len(pauli) == 6
    for q, p in zip(qudit, pauli, strict=True):
        np.testing.assert_allclose(dense(q, 2), dense(p), atol=1e-14)


def qutrit_hermitian(n, letters, adjoint_letters):
    """W + W^H for the qutrit string W with the given words at the given sites."""
    words = [" ".join(given.get(k, "I") for k in range(n)) for given in (letters, adjoint_letters)]
    return {words[0]: 1, words[1]: 1}


def qutrit_clock_chain(n, fields_everywhere=False):
    """Bonds Z_i Z_(i+1)^2 + h.c. and fields X + X^2 on the first site (or on every site: the
    Potts chain)."""
    chain = [
        qutrit_hermitian(n, {i: "Z", i + 1: "Z2"}, {i: "Z2", i + 1: "Z"}) for i in range(n - 1)
    ]
    sites = range(n) if fields_everywhere else [0]
    return chain + [qutrit_hermitian(n, {i: "X"}, {i: "X2"}) for i in sites]


def test_qutrit_chain_agrees_with_the_matrix_path():
    for n in (2, 3):
        generators = qutrit_clock_chain(n)
        strings = gorvu.lie_closure(generators, d=3)
        matrices = gorvu.lie_closure([dense(g, 3) for g in generators])
        assert len(strings) == len(matrices) == n + 2
        for element in strings:
            assert span_residual(dense(element, 3) / 3 ** (n / 2), matrices) < 1e-10
    assert len(gorvu.lie_closure(qutrit_clock_chain(20), d=3)) == 22


def test_potts_chain_basis_stays_sparse():
    # 3^8 strings could fill every element; the chain's own basis needs a few hundred per element,
    # and an entry at rounding level is noise that only slows every later reduction
    basis = gorvu.lie_closure(qutrit_clock_chain(4, fields_everywhere=True), d=3)
    assert len(basis) == 1092
    sizes = []
    for element in basis:
        magnitudes = np.abs(np.array(list(element.values())))
        assert magnitudes.min() > 1e-12 * magnitudes.max()
        sizes.append(len(element))
    assert np.mean(sizes) < 300


# ---- errors --------------------------------------------------------------------------------------

BAD = {
    "unknown-letter": (["XQ"], {}, ValueError, "unknown letter 'Q'"),
    "lowercase": (["xx"], {}, ValueError, "unknown letter 'x'"),
    "empty-string": ([""], {}, ValueError, "at least one site"),
    "lengths": (["XX", "XXX"], {}, ValueError, "same number of sites"),
    "lengths-in-a-sum": ([{"XX": 1, "X": 1}], {}, ValueError, "same number of sites"),
    "key-type": ([{1: 1.0}], {}, TypeError, "keys must be str"),
    "coefficient-type": ([{"XX": "a"}], {}, TypeError, "must be a number"),
    "nan": ([{"XX": float("nan")}], {}, ValueError, "not finite"),
    "infinity": ([{"XX": complex(1, float("inf"))}], {}, ValueError, "not finite"),
    "strings-then-matrix": (["XX", np.eye(4)], {}, TypeError, "mixes strings and matrices"),
    "matrix-then-string": ([np.eye(4), "XX"], {}, TypeError, "mixes strings and matrices"),
    "d-with-matrices": ([np.eye(4)], {"d": 2}, TypeError, "d applies to strings"),
    "power-too-large": (["X3 I"], {"d": 3}, ValueError, "powers run from 1 to 2"),
    "power-zero": (["X0 I"], {"d": 3}, ValueError, "powers run from 1 to 2"),
    "qudit-word": (["XY I"], {"d": 3}, ValueError, "a site is I, or X and Z"),
    "d-too-small": (["X"], {"d": 1}, ValueError, "d must be at least 2"),
    "d-too-large": (["X"], {"d": 2**40}, ValueError, "d must be at most 65536"),
    "d-type": (["X"], {"d": 2.5}, TypeError, ""),
    "no-string": ([{}], {}, ValueError, "holds no string"),
    "neither-kind": ([{"X": 1, "Y": 1j}], {}, ValueError, "neither Hermitian nor anti-Hermitian"),
    "mixed-kinds": (["X", {"Z": 1j}], {}, ValueError, "mix Hermitian and anti-Hermitian"),
    "qudit-not-hermitian": (["X I"], {"d": 3}, ValueError, "neither Hermitian"),
}


@pytest.mark.parametrize("case", list(BAD))
def test_bad_strings(case):
    generators, keywords, error, fragment = BAD[case]
    with pytest.raises(error) as info:
        gorvu.lie_closure(generators, **keywords)
    assert fragment in str(info.value)
    if case not in ("neither-kind", "mixed-kinds", "qudit-not-hermitian"):
        with pytest.raises(error):
            gorvu.structure_tensor(generators, **keywords)


REPEATED_HUGE = {"X Z": 1e308, "X  Z": 1e308}  # one string twice: finite terms, an infinite sum


@pytest.mark.parametrize(
    ("call", "fragment"),
    [
        (lambda: gorvu.to_matrix(REPEATED_HUGE, d=3), "term repeats a string"),
        (lambda: gorvu.combine([1], [REPEATED_HUGE], d=3), "basis[0] repeats a string"),
        (lambda: gorvu.expand("X Z", [REPEATED_HUGE], d=3), "basis[0] repeats a string"),
        (lambda: gorvu.expand(REPEATED_HUGE, ["X Z"], d=3), "repeats a string"),
        (lambda: gorvu.lie_closure([REPEATED_HUGE], d=3), "generators[0] repeats a string"),
        (lambda: gorvu.decompose([REPEATED_HUGE], d=3), "algebra[0] repeats a string"),
        (lambda: gorvu.combine([1e308], [{"XX": 10}]), "the combination of row 0"),
        (lambda: gorvu.combine([[1], [1e308]], [{"XX": 10}]), "the combination of row 1"),
    ],
)
def test_sums_beyond_the_double_range_are_overflow(call, fragment):
    with pytest.raises(ValueError, match="a sum overflowed") as info:
        call()
    assert fragment in str(info.value)


def test_repeated_strings_whose_sum_is_finite_are_merged():
    np.testing.assert_allclose(
        gorvu.to_matrix({"X Z": 1e308, "X  Z": -0.5e308}, d=3, dense=True),
        gorvu.to_matrix({"X Z": 0.5e308}, d=3, dense=True),
        rtol=1e-15,
    )


@pytest.mark.parametrize(
    ("text", "d"),
    [
        ("\uff38", None),  # a fullwidth X
        ("X\ud800", None),  # a lone surrogate
        ("X\x00Z", None),
        ("X\tZ", None),
        ("X'Q", None),
        ("", None),
        ("X \u00e9", 3),
        ("X \x00", 3),
        ("X\ud800 Z", 3),
        ("   ", 3),
        ("X" * 50 + "\x01", None),
    ],
)
def test_malformed_strings_are_shown_as_repr(text, d):
    for term in (text, {text: 1.0}):
        with pytest.raises(ValueError) as info:
            gorvu.to_matrix(term, d=d)
        assert repr(text[:40]) in str(info.value)


@pytest.mark.parametrize(
    ("call", "error", "fragment"),
    [
        (lambda: gorvu.to_matrix(["XX"]), TypeError, "term must be a str or a mapping"),
        (lambda: gorvu.to_matrix("X" * 70), MemoryError, ""),
        (lambda: gorvu.to_strings(np.eye(3)), ValueError, "is not one of 2^n x 2^n"),
        (lambda: gorvu.to_strings(np.eye(1)), ValueError, "n >= 1"),
        (lambda: gorvu.to_strings(np.eye(4), d=3), ValueError, "3^n x 3^n"),
        (lambda: gorvu.to_strings("XX"), TypeError, "matrix must be a 2-D array"),
        (lambda: gorvu.to_strings([[1, 0]]), ValueError, "square"),
    ],
)
def test_bad_conversions(call, error, fragment):
    with pytest.raises(error) as info:
        call()
    assert fragment in str(info.value)


def test_to_matrix_without_scipy_gives_an_array():
    result = run_python("""
        import sys
        sys.modules["scipy"] = None  # as if SciPy were not installed
        import numpy as np
        import gorvu
        m = gorvu.to_matrix({"XZ": 1})
        assert type(m) is np.ndarray and m.shape == (4, 4)
        print("array")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "array"


LONG_STRING_CALLS = {
    # the qutrit Potts chain of 6 sites: an algebra of many thousand dimensions
    "lie_closure": (
        f"chain = {qutrit_clock_chain(6, fields_everywhere=True)!r}",
        "gorvu.lie_closure(chain, d=3)",
    ),
    # four strings on 23 sites: 2^23 rows each
    "to_matrix": (
        "term = {'X' * 23: 1.0, 'Z' * 23: 1.0, 'Y' * 23: 1.0, 'XZ' * 11 + 'X': 1.0}",
        "gorvu.to_matrix(term)",
    ),
    # a dense 2048 x 2048 matrix: 4^11 strings
    "to_strings": (
        "import numpy as np; matrix = np.random.default_rng(0).normal(size=(2048, 2048))",
        "gorvu.to_strings(matrix)",
    ),
}


@pytest.mark.parametrize("name", list(LONG_STRING_CALLS))
def test_ctrl_c_interrupts_long_string_calls(name):
    setup, call = LONG_STRING_CALLS[name]
    result = run_python(f"""
        import signal
        import gorvu

        {setup}
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(gorvu.lie_closure(["X", "Z"])) == 3
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"


def test_other_threads_run_while_strings_close():
    chain = qutrit_clock_chain(5, fields_everywhere=True)
    done, ticks, errors = threading.Event(), [], []

    def compute():
        try:
            gorvu.lie_closure(chain, d=3, max_dim=3000)  # a large algebra: stopped after a while
        except ValueError as error:
            errors.append(error)
        finally:
            done.set()

    worker = threading.Thread(target=compute)
    worker.start()
    while not done.is_set():
        ticks.append(1)
        done.wait(0.001)
    worker.join()
    assert "max_dim" in str(errors[0])
    assert len(ticks) > 20
