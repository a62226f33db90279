import itertools
from collections import namedtuple

import numpy as np
import pytest

import gorvu
from conftest import SINGLE_TERM_BASES, raises_internal
from reference import (
    lstsq,
    negligible,
    oracle_d_coefficients,
    oracle_structure_constants,
    pauli_strings,
    random_basis,
    system_of,
    tables_agree,
)

E12 = np.array([[0, 1], [0, 0]], dtype=complex)
E21 = E12.T.copy()
BIG_DIAGONAL = np.diag([1e8, 0]).astype(complex)
PAULI_TABLE = {
    (0, 1): (2, 2j),
    (1, 0): (2, -2j),
    (0, 2): (1, -2j),
    (2, 0): (1, 2j),
    (1, 2): (0, 2j),
    (2, 1): (0, -2j),
}


def assert_tables_agree(got, expected, atol=1e-10):
    assert got.keys() == expected.keys()
    assert tables_agree(got, expected, atol)


# ---- structure constants --------------------------------------------------------------------


def test_pauli_structure_constants(pauli):
    table = gorvu.get_structure_constants(pauli)
    assert_tables_agree(table, PAULI_TABLE, atol=1e-12)
    for (i, j), (k, f) in table.items():
        assert type(i) is int and type(j) is int and type(k) is int and type(f) is complex


def test_single_and_commuting_matrices():
    assert gorvu.get_structure_constants([np.eye(2, dtype=complex)]) == {}
    diagonal = [np.diag([1, -1]).astype(complex), np.diag([2, 3]).astype(complex)]
    assert gorvu.get_structure_constants(diagonal) == {}


def test_only_the_lowest_index_term_is_kept():
    # [E12, E21] = diag(1, -1) = H0 - H1 with both diagonal matrices in the basis
    h0 = np.diag([1, 0]).astype(complex)
    h1 = np.diag([0, 1]).astype(complex)
    table = gorvu.get_structure_constants([E12, E21, h0, h1])
    k, f = table[(0, 1)]
    assert k == 2 and abs(f - 1) < 1e-12


def test_gellmann_first_term_rule():
    basis = gorvu.gen_gellmann(3)
    table = gorvu.get_structure_constants(basis)
    # B2 and B6 come from the pair (1, 3); their commutator is proportional to diag(1, 0, -1),
    # which mixes the two diagonal matrices B0 and B4
    commutator = basis[2] @ basis[6] - basis[6] @ basis[2]
    full = lstsq(system_of(basis), commutator)
    assert [k for k, v in enumerate(full) if not negligible(v)] == [0, 4]
    k, f = table[(2, 6)]
    assert k == 0 and abs(f - full[0]) < 1e-12
    assert all(value[0] != 4 for key, value in table.items() if set(key) == {2, 6})


# ---- d-coefficients -------------------------------------------------------------------------


def test_d_coefficient_examples(pauli):
    ((key, value),) = gorvu.get_d_coefficients([np.eye(2, dtype=complex)]).items()
    assert key == (0, 0, 0) and abs(value - 0.75) < 1e-12
    assert gorvu.get_d_coefficients([np.ones((1, 1), complex)]) == {(0, 0, 0): 0.5}
    assert gorvu.get_d_coefficients(pauli) == {}
    table = gorvu.get_d_coefficients([np.ones((1, 1), complex), 2 * np.ones((1, 1), complex)])
    expected = {
        (0, 0, 0): 0.1,
        (0, 0, 1): 0.2,
        (0, 1, 0): 0.4,
        (1, 0, 0): 0.4,
        (0, 1, 1): 0.8,
        (1, 0, 1): 0.8,
        (1, 1, 0): 0.7,
        (1, 1, 1): 1.4,
    }
    assert_tables_agree(table, expected, atol=1e-12)
    for key, value in table.items():
        assert type(value) is complex and all(type(i) is int for i in key)


@pytest.mark.parametrize("function", [gorvu.get_structure_constants, gorvu.get_d_coefficients])
@pytest.mark.parametrize(
    ("scale", "recorded"),
    [(1 + 1j, False), (complex(np.nextafter(1, 2), 1), True)],
)
def test_threshold_at_exactly_1e8(function, scale, recorded):
    # [scale E12, E21] = scale * diag(1, -1) and {scale E12, E21} = scale * I: the coefficient of
    # either on diag(1e8, 0) is scale * 1e-8, negligible when both parts are at most 1e-8
    table = function([scale * E12, E21, BIG_DIAGONAL])
    keys = [(0, 1), (1, 0)] if function is gorvu.get_structure_constants else [(0, 1, 2), (1, 0, 2)]
    assert [key in table for key in keys] == [recorded, recorded]


def test_d_table_iteration_order_is_not_part_of_the_result():
    # the same entries listed in any order are the same table to the operations that take it
    table = gorvu.get_d_coefficients(gorvu.gen_gellmann(3))
    items = list(table.items())
    rng = np.random.default_rng(0)
    a = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
    b = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
    expected = gorvu.dot(a, b, table)
    for order in [items[::-1], [items[k] for k in rng.permutation(len(items))]]:
        reordered = dict(order)
        assert list(reordered) != list(table) and reordered == table
        np.testing.assert_array_equal(gorvu.dot(a, b, reordered), expected)


# ---- agreement with an independent least-squares oracle (every route: test_routes.py) ----------


def test_dense_targets_across_many_blocks():
    # 1953 commutators of 64 entries fill the blocks of the dense route twice over
    rng = np.random.default_rng(11)
    basis = random_basis(rng, 8, 63)
    assert_tables_agree(gorvu.get_structure_constants(basis), oracle_structure_constants(basis))


TABLE_BASES = {**SINGLE_TERM_BASES, "gellmann-3": lambda: gorvu.gen_gellmann(3)}


@pytest.mark.parametrize("name", list(TABLE_BASES))
def test_tables_are_antisymmetric_and_symmetric(name):
    basis = TABLE_BASES[name]()
    f = gorvu.get_structure_constants(basis)
    for (i, j), (k, c) in f.items():
        assert f[(j, i)][0] == k and abs(f[(j, i)][1] + c) < 1e-12
    t = gorvu.get_d_coefficients(basis)
    for (i, j, k), c in t.items():
        assert abs(t[(j, i, k)] - c) < 1e-15


@pytest.mark.parametrize("name", list(SINGLE_TERM_BASES))
def test_structure_constants_satisfy_the_jacobi_identity(name):
    basis = SINGLE_TERM_BASES[name]()
    n = len(basis)
    full = np.zeros((n, n, n), complex)
    for (i, j), (k, c) in gorvu.get_structure_constants(basis).items():
        full[i, j, k] = c
    jacobi = (
        np.einsum("ijm,mkl->ijkl", full, full)
        + np.einsum("jkm,mil->ijkl", full, full)
        + np.einsum("kim,mjl->ijkl", full, full)
    )
    np.testing.assert_allclose(jacobi, 0, atol=1e-10)


# ---- failures -------------------------------------------------------------------------------


def ones(*shape):
    return np.ones(shape, complex)


F = gorvu.get_structure_constants
D = gorvu.get_d_coefficients
MATMUL = "shapes {} and {} are not compatible for matrix multiplication"
BROADCAST = "could not broadcast array from shape {} into shape {}"

# Bases whose matrices are not all d x d: each call ends at the first pair, in the order (i, j),
# whose products or difference cannot be formed, with exactly that text. Those that pass every
# pair can only be empty tables.
UNEQUAL_SHAPES = {
    "empty": (F, [], "index out of bounds: the len is 0 but the index is 0"),
    "empty-d": (D, [], "index out of bounds: the len is 0 but the index is 0"),
    "column-major": (
        F,
        [ones(2, 2), np.asfortranarray(np.arange(4, dtype=complex).reshape(2, 2))],
        "a required value was absent: basis matrix 1 is not held in row-major contiguous storage",
    ),
    "too-few-entries": (F, [ones(2, 2), ones(1, 3)], "shape error: out of bounds indexing"),
    "too-few-entries-later": (D, [ones(3, 3), ones(2, 2)], "shape error: out of bounds indexing"),
    "inner-dimensions": (F, [ones(2, 2), ones(3, 3)], MATMUL.format("(2, 2)", "(3, 3)")),
    "difference": (F, [ones(2, 3), ones(3, 2)], BROADCAST.format("(3, 3)", "(2, 2)")),
    "non-square-first": (D, [ones(2, 3)], MATMUL.format("(2, 3)", "(2, 3)")),
    "wider-second": (F, [ones(1, 1), ones(1, 2)], MATMUL.format("(1, 2)", "(1, 1)")),
    "wider-third": (F, [ones(1, 1), ones(1, 1), ones(1, 2)], MATMUL.format("(1, 2)", "(1, 1)")),
    "row-times-column": (F, [ones(1, 2), ones(2, 1)], BROADCAST.format("(2, 2)", "(1, 1)")),
    "d-after-a-good-pair": (D, [ones(1, 1), ones(1, 3)], MATMUL.format("(1, 3)", "(1, 1)")),
    "d-overflow-before-shapes": (
        D,
        [1e200 * ones(1, 1), ones(1, 3)],
        "a product overflowed: the anti-commutator of basis matrices 0 and 0 holds a non-finite "
        "value",
    ),
    "d-one-and-two": (D, [ones(1, 1), ones(2, 2)], MATMUL.format("(1, 1)", "(2, 2)")),
    "empty-rows": (
        F,
        [np.zeros((0, 1), complex), np.zeros((1, 0), complex)],
        BROADCAST.format("(0, 0)", "(1, 1)"),
    ),
    "empty-rows-wide": (
        F,
        [np.zeros((0, 3), complex), np.zeros((3, 0), complex)],
        BROADCAST.format("(3, 3)", "(0, 0)"),
    ),
    "empty-non-square": (D, [np.zeros((0, 2), complex)], MATMUL.format("(0, 2)", "(0, 2)")),
    "empty-then-wide": (
        F,
        [np.zeros((0, 0), complex), np.zeros((0, 2), complex)],
        MATMUL.format("(0, 2)", "(0, 0)"),
    ),
    "zero-by-zero": (F, [np.zeros((0, 0), complex)] * 2, {}),
    "zero-by-zero-d": (D, [np.zeros((0, 0), complex)] * 2, {}),
    "single-wide": (F, [ones(2, 3)], {}),
    "single-wide-d": (D, [ones(1, 3)], MATMUL.format("(1, 3)", "(1, 3)")),
}


@pytest.mark.parametrize("case", list(UNEQUAL_SHAPES))
def test_unequal_shapes(case):
    function, basis, expected = UNEQUAL_SHAPES[case]
    if isinstance(expected, dict):
        assert function(basis) == expected
        return
    with raises_internal() as info:
        function(basis)
    assert str(info.value) == expected
    # the failure leaves nothing behind
    assert len(function(gorvu.gen_gellmann(2))) == (6 if function is F else 0)


# ---- non-finite values never reach LAPACK ----------------------------------------------------


@pytest.mark.parametrize("function", [gorvu.get_structure_constants, gorvu.get_d_coefficients])
@pytest.mark.parametrize("position", [0, 1, 2])
@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf, complex(0, np.nan)])
def test_non_finite_basis_entries(function, position, value, pauli, capfd):
    basis = [p.copy() for p in pauli]
    basis[position][1, 0] = value
    with raises_internal(f"basis matrix {position} holds a non-finite value"):
        function(basis)
    err = capfd.readouterr().err
    assert "On entry" not in err and "parameter" not in err
    assert function(pauli) == function([p.copy() for p in pauli])


@pytest.mark.parametrize("function", [gorvu.get_structure_constants, gorvu.get_d_coefficients])
@pytest.mark.parametrize("position", [0, 1, 2])
def test_overflowing_products(function, position, pauli, capfd):
    basis = [p.copy() for p in pauli]
    basis[position] *= 1e200
    basis[(position + 1) % 3] *= 1e200
    with raises_internal("a product overflowed", "basis matrices") as info:
        function(basis)
    named = {int(word) for word in str(info.value).split() if word.isdigit()}
    assert named <= {position, (position + 1) % 3}
    err = capfd.readouterr().err
    assert "On entry" not in err
    assert function(pauli) == function([p.copy() for p in pauli])


# ---- table conversion -----------------------------------------------------------------------


@pytest.fixture
def ab():
    return np.ones((3, 1), complex), np.ones((3, 1), complex)


def test_returned_tables_are_accepted_back(pauli, ab):
    a, b = ab
    f = gorvu.get_structure_constants(pauli)
    t = gorvu.get_d_coefficients([np.ones((1, 1), complex), 2 * np.ones((1, 1), complex)])
    # with all coefficients 1: row k sums the table's coefficients that land on k
    np.testing.assert_allclose(gorvu.cross(a, b, f), [[0], [0], [0]], atol=1e-12)
    np.testing.assert_allclose(gorvu.su_commutator(a, b, f, pauli), np.zeros((2, 2)), atol=1e-12)
    np.testing.assert_allclose(
        gorvu.dot(a, b, t), [[0.1 + 2 * 0.4 + 0.7], [0.2 + 2 * 0.8 + 1.4], [0]]
    )
    np.testing.assert_array_equal(gorvu.dot(a, b, {}), np.zeros((3, 1)))
    np.testing.assert_array_equal(gorvu.cross(a, b, {}), np.zeros((3, 1)))


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (
            lambda a, b, f, t: gorvu.dot(a, b, f),
            ValueError,
            "Expected tuple of length 3, but got tuple of length 2.",
        ),
        (
            lambda a, b, f, t: gorvu.cross(a, b, t),
            ValueError,
            "Expected tuple of length 2, but got tuple of length 3.",
        ),
        (
            lambda a, b, f, t: gorvu.cross(a, b, {(0, 1): 2j}),
            TypeError,
            "argument 'f_ijk': 'complex' object cannot be converted to 'PyTuple'",
        ),
        (
            lambda a, b, f, t: gorvu.cross(a, b, {(0, 1): (1, 2, 3)}),
            ValueError,
            "Expected tuple of length 2, but got tuple of length 3.",
        ),
        (
            lambda a, b, f, t: gorvu.cross(a, b, {1: (1, 2)}),
            TypeError,
            "argument 'f_ijk': 'int' object cannot be converted to 'PyTuple'",
        ),
        (
            lambda a, b, f, t: gorvu.cross(a, b, [(0, 1)]),
            TypeError,
            "argument 'f_ijk': 'list' object cannot be converted to 'PyDict'",
        ),
        (
            lambda a, b, f, t: gorvu.dot(a, b, {(0, 1, 2.0): 1j}),
            TypeError,
            "argument 'f_ijk': 'float' object cannot be interpreted as an integer",
        ),
        (lambda a, b, f, t: gorvu.dot(a, b, {(0, 1, 2): "x"}), TypeError, "argument 'f_ijk': "),
        (
            lambda a, b, f, t: gorvu.cross(a, b, {(0, 1): (0, None)}),
            TypeError,
            "argument 'f_ijk': ",
        ),
    ],
)
def test_table_conversion_errors(call, error, message, ab, pauli):
    f = gorvu.get_structure_constants(pauli)
    t = gorvu.get_d_coefficients(gorvu.gen_gellmann(3))
    with pytest.raises(error) as info:
        call(*ab, f, t)
    if message.endswith(": "):
        assert str(info.value).startswith(message)
    else:
        assert str(info.value) == message


def test_accepted_table_forms(ab):
    a, b = ab
    Key = namedtuple("Key", "i j k")

    class Table(dict):
        pass

    a = np.array([[1], [0], [0]], dtype=complex)  # a_0 = 1
    b = np.array([[0], [1], [0]], dtype=complex)  # b_1 = 1
    assert gorvu.dot(a, b, {(0, 1, 2): 1})[2, 0] == 1 + 0j
    assert gorvu.dot(a, b, Table({Key(0, 1, 2): np.float32(2)}))[2, 0] == 2
    # keys that convert to the same triple: the later one in dict order wins
    assert gorvu.dot(a, b, {(0, 1, 2): 1, (0, 1, np.int64(2)): 5})[2, 0] == 5
    assert gorvu.dot(a, b, {(0, 1, 2): 1, (0, np.uint8(1), 2): 7})[2, 0] == 7


def test_exact_and_general_table_conversions_agree(ab):
    a, b = ab
    f = gorvu.get_structure_constants(gorvu.gen_gellmann(2))
    t = gorvu.get_d_coefficients(gorvu.gen_gellmann(2))
    # numpy integers and tuple subclasses take the conversion that calls __index__
    Pair = namedtuple("Pair", "i j")
    f_general = {Pair(*key): (np.uint16(k), value) for key, (k, value) in f.items()}
    t_general = {tuple(np.int64(i) for i in key): np.complex128(v) for key, v in t.items()}
    np.testing.assert_array_equal(gorvu.cross(a, b, f), gorvu.cross(a, b, f_general))
    np.testing.assert_array_equal(gorvu.dot(a, b, t), gorvu.dot(a, b, t_general))


@pytest.mark.parametrize("seed", range(6))
def test_linearly_dependent_bases_have_a_stable_rank(seed):
    # dependent matrices leave singular values of rounding size; they must count as zero whatever
    # the decomposition, so that the minimum-norm coefficients are well defined
    rng = np.random.default_rng(seed)
    d, rank, n = 4, 5, 12
    independent = random_basis(rng, d, rank)
    mix = rng.normal(size=(n, rank))
    basis = list(np.einsum("nr,rij->nij", mix, np.array(independent)))
    assert_tables_agree(
        gorvu.get_structure_constants(basis), oracle_structure_constants(basis), atol=1e-8
    )
    assert_tables_agree(gorvu.get_d_coefficients(basis), oracle_d_coefficients(basis), atol=1e-8)


PAULI_WORDS_3 = ["".join(w) for w in itertools.product("IXYZ", repeat=3)][1:]


@pytest.mark.parametrize(
    ("small", "partner"),
    [("XZZ", "ZII"), ("IIX", "IIY"), ("YXI", "XYZ"), ("ZZZ", "IZI")],
)
@pytest.mark.parametrize("overlap", [1e-13, 1e-12, 1e-11])
def test_a_tiny_element_overlapping_another_takes_nothing_of_what_is_orthogonal_to_both(
    small, partner, overlap
):
    # the tiny element and its partner are solved together; a commutator orthogonal to both
    # lies on the other elements, all orthogonal, and has no coefficient on either of the two
    strings = [1j * p for p in pauli_strings(3)]
    k, partner_index = PAULI_WORDS_3.index(small), PAULI_WORDS_3.index(partner)
    basis = list(strings)
    basis[k] = strings[k] * 1e-9 + overlap * strings[partner_index]
    # inner products with the strings, whose entries keep every product here exact
    system = system_of(strings)
    got = gorvu.get_structure_constants(basis)
    orthogonal = 0
    for i, j in itertools.permutations(range(len(basis)), 2):
        commutator = (basis[i] @ basis[j] - basis[j] @ basis[i]).reshape(-1)
        inner = np.einsum("pm,p->m", system.conj(), commutator)
        if inner[k] or inner[partner_index] or not inner.any():
            continue
        orthogonal += 1
        # every other element is a Pauli string of squared norm 8, orthogonal to the rest
        kept = np.flatnonzero(~negligible(inner / 8))
        if not kept.size:
            assert (i, j) not in got
            continue
        m, value = got[(i, j)]
        assert m == kept[0], (i, j)
        assert abs(value - inner[m] / 8) <= 1e-15 * abs(value), (i, j)
    assert orthogonal > 1000


@pytest.mark.parametrize("function", [gorvu.get_structure_constants, gorvu.get_d_coefficients])
def test_basis_of_zero_matrices(function):
    # no entry at all: every singular value is zero and every coefficient with it
    assert function([np.zeros((2, 2), complex)] * 3) == {}
