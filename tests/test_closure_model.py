"""lie_closure against an independent model: qudit strings and Pauli sums built from their
definitions, and the span of nested commutators ranked by SVD. The closure must agree with the
model wherever the model sees a clear gap, or say that it cannot decide; never answer wrongly."""

import functools

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import gorvu
from reference import PAULI, generated_dimension, hermitian_coordinates, qudit_string_matrix

UNDECIDED = "cannot decide the algebra's dimension"


def pauli_matrix(word):
    return functools.reduce(np.kron, [PAULI[c] for c in word])


def random_qudit_word(rng, d, sites):
    words = []
    for a, b in rng.integers(0, d, size=(sites, 2)):
        word = ("X" + (str(a) if a > 1 else "") if a else "") + (
            "Z" + (str(b) if b > 1 else "") if b else ""
        )
        words.append(word or "I")
    return " ".join(words)


def hermitian_qudit_sum(rng, d, sites, terms):
    """M + M^H less its trace, M a random complex combination of qudit strings."""
    m = sum(
        (rng.normal() + 1j * rng.normal())
        * qudit_string_matrix(random_qudit_word(rng, d, sites), d)
        for _ in range(terms)
    )
    h = m + m.conj().T
    return h - np.trace(h) / h.shape[0] * np.eye(h.shape[0])


def three_decade_pauli_sums(rng, n):
    """Two sums of three Pauli strings with coefficients 2, 0.001, 0.3 and 1.5, 0.002, -0.7."""
    while True:
        words = ["".join(rng.choice(list("IXYZ"), n)) for _ in range(6)]
        if "I" * n not in words:
            break
    weights = [2, 0.001, 0.3, 1.5, 0.002, -0.7]
    return [{words[k]: weights[k] for k in range(3 * j, 3 * j + 3)} for j in range(2)]


def closures(generators, d):
    """The dimension of lie_closure (or UNDECIDED) from matrices and from strings, both orders."""
    strings = [gorvu.to_strings(g, d=d) for g in generators]
    out = {}
    for order in (1, -1):
        for path, given_form, site in (("matrices", generators, None), ("strings", strings, d)):
            try:
                out[path, order] = len(gorvu.lie_closure(given_form[::order], d=site))
            except ValueError as error:
                assert UNDECIDED in str(error)
                out[path, order] = UNDECIDED
    return out


def check_agrees_with_model(generators, d):
    expected = generated_dimension(generators)
    got = closures(generators, d)
    bound = generators[0].shape[0] ** 2 - 1
    for key, dimension in got.items():
        assert dimension == UNDECIDED or dimension <= bound, key
        if expected is not None:
            assert dimension in (expected, UNDECIDED), (key, dimension, expected)
    return expected, got


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("d, sites", [(3, 2), (4, 2), (5, 2), (3, 3)])
def test_random_qudit_sums_agree_with_the_model(d, sites, seed):
    rng = np.random.default_rng(100 * d + 10 * sites + seed)
    generators = [hermitian_qudit_sum(rng, d, sites, rng.integers(1, 4)) for _ in range(2)]
    expected, got = check_agrees_with_model(generators, None if d == 2 else d)
    if expected is not None:
        # these generators are not pathological: both paths decide
        assert set(got.values()) == {expected}


@pytest.mark.parametrize("seed", range(6))
def test_pauli_sums_over_three_decades_are_right_or_undecided(seed):
    rng = np.random.default_rng(seed)
    sums = three_decade_pauli_sums(rng, 4)
    generators = [sum(c * pauli_matrix(w) for w, c in s.items()) for s in sums]
    check_agrees_with_model(generators, None)


def test_the_qutrit_and_ququart_cases():
    w = np.exp(2j * np.pi / 3)
    qutrit = [
        {"X2Z2 I": 2, "XZ I": 2 * w, "X2 XZ2": -1, "X X2Z": -(w**2)},
        {"Z2 Z2": 1j, "Z Z": -1j, "XZ2 Z2": 0.5, "X2Z Z": 0.5 * w**2},
    ]
    basis = gorvu.lie_closure(qutrit, d=3)
    assert len(basis) == 80
    for element in basis:
        m = gorvu.to_matrix(element, d=3, dense=True)
        np.testing.assert_allclose(m, m.conj().T, atol=1e-14)
    # two generators whose commutant is two-dimensional: their algebra is su(8) + su(8)
    ququart = [
        {"X X2Z": 2, "X3 X2Z3": -2, "X2Z Z": 0.5 + 1j, "X2Z3 Z3": -0.5 + 1j},
        {"X2 X3Z3": 1, "X2 XZ": 1j, "X2Z2 Z2": 2},
    ]
    matrices = [gorvu.to_matrix(g, d=4, dense=True) for g in ququart]
    assert len(gorvu.lie_closure(matrices)) == 126
    assert len(gorvu.lie_closure(matrices[::-1])) == 126
    assert len(gorvu.lie_closure(ququart, d=4)) == 126
    assert len(gorvu.lie_closure(ququart[::-1], d=4)) == 126


def span_projector(basis):
    q = np.array([hermitian_coordinates(b) for b in basis]).T
    return q @ q.T


def check_basis(basis, generators):
    """Exactly Hermitian, traceless, orthonormal and closed under the generators."""
    for q in basis:
        assert np.array_equal(q, q.conj().T)
        assert abs(np.trace(q)) < 1e-13
    coordinates = np.array([hermitian_coordinates(q) for q in basis])
    np.testing.assert_allclose(coordinates @ coordinates.T, np.eye(len(basis)), atol=1e-12)
    projector = coordinates.T @ coordinates
    for g in generators:
        for q in basis:
            c = hermitian_coordinates(1j * (g @ q - q @ g))
            assert np.linalg.norm(c - projector @ c) < 1e-9 * np.linalg.norm(g)


words = st.text(alphabet="IXYZ", min_size=3, max_size=3).filter(lambda w: w != "III")
pauli_sum = st.dictionaries(
    words, st.floats(-2, 2).filter(lambda c: abs(c) > 0.1), min_size=1, max_size=3
)


@settings(max_examples=40, deadline=None)
@given(
    sums=st.lists(pauli_sum, min_size=1, max_size=3),
    data=st.data(),
)
def test_reordering_repeating_and_rescaling_keep_the_span(sums, data):
    generators = [sum(c * pauli_matrix(w) for w, c in s.items()) for s in sums]
    basis = gorvu.lie_closure(generators)
    assert len(basis) <= 63
    check_basis(basis, generators)
    order = data.draw(st.permutations(range(len(generators))))
    scales = data.draw(
        st.lists(
            st.sampled_from([1e-6, 1e-3, 1.0, 7.0, 1e6]),
            min_size=len(generators),
            max_size=len(generators),
        )
    )
    changed = [generators[k] * s for k, s in zip(order, scales, strict=True)] + [generators[0]]
    other = gorvu.lie_closure(changed)
    assert len(other) == len(basis)
    if basis:
        np.testing.assert_allclose(span_projector(other), span_projector(basis), atol=1e-9)


# Found by the sweep above: elements bracketed as their orthogonalised residuals carried the
# rounding of the vectors they were reduced against, and this pair closed to 20 or was refused.
SWEEP_PAIR = [{"IXI": 0.40625, "XXX": 0.625, "YYI": 0.5}, {"XYI": 1.4609375, "YIY": 1.0}]


@pytest.mark.parametrize("scale", [1e-6, 1.0, 1e6])
@pytest.mark.parametrize("order", [1, -1])
@pytest.mark.parametrize("form", ["matrices", "strings"])
def test_a_pair_found_by_the_sweep_closes_as_the_model_does(scale, order, form):
    matrices = [sum(c * pauli_matrix(w) for w, c in s.items()) for s in SWEEP_PAIR]
    sums = [{w: c * scale for w, c in s.items()} for s in SWEEP_PAIR]
    given = [m * scale for m in matrices] if form == "matrices" else sums
    assert len(gorvu.lie_closure(given[::order])) == generated_dimension(matrices)
