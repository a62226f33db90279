import itertools

import numpy as np
import pytest

import gorvu
from conftest import SINGLE_TERM_BASES, column, combine, raises_internal
from reference import bits

# ---- cross ----------------------------------------------------------------------------------


def test_cross_examples():
    a, b = column(0, 3, 0), column(0, 0, 5)
    np.testing.assert_array_equal(gorvu.cross(a, b, {(1, 2): (0, 2j)}), column(30j, 0, 0))
    np.testing.assert_array_equal(gorvu.cross(a, b, {(1, 2): (3, 2j)}), column(0, 0, 0))


@pytest.mark.parametrize("operation", [gorvu.cross, gorvu.dot])
def test_empty_arguments_give_zeros_shaped_like_l_a(operation):
    a = column(1, 2, 3)
    table = {(0, 0): (0, 1)} if operation is gorvu.cross else {(0, 0, 0): 1}
    np.testing.assert_array_equal(operation(a, a, {}), np.zeros((3, 1)))
    np.testing.assert_array_equal(operation(a, np.zeros((0, 4), complex), table), np.zeros((3, 1)))
    for shape in [(0, 3), (3, 0), (0, 0)]:
        result = operation(np.zeros(shape, complex), a, table)
        assert result.shape == shape and result.dtype == np.complex128


def test_cross_two_by_two_l_a():
    a = np.array([[1, 2], [3, 4]], dtype=complex)
    b = np.ones((1, 1), complex)
    table = {(i, 0): (i % 2, 10**i) for i in range(4)}
    result = gorvu.cross(a, b, table)
    np.testing.assert_array_equal(result, [[1 + 300, 0], [20 + 4000, 0]])
    # Fortran order does not change the numbering of the entries
    np.testing.assert_array_equal(gorvu.cross(np.asfortranarray(a), b, table), result)


def test_cross_has_no_threshold_and_keeps_nan():
    a, b = column(1e-20, 0), column(1, 0)
    assert gorvu.cross(a, b, {(0, 0): (1, 1)})[1, 0] == 1e-20
    assert np.isnan(gorvu.cross(column(np.nan, 0), b, {(0, 0): (0, 1)})[0, 0].real)


def test_contributions_are_added_in_pair_order():
    # (1e16 + 1) - 1e16 is 0 in doubles; any other order would give 1
    a = column(1e16, 1, -1e16)
    b = column(1)
    table = {(i, 0): (0, 1) for i in range(3)}
    assert gorvu.cross(a, b, table)[0, 0] == 0
    assert gorvu.dot(a, b, {(i, 0, 0): 1 for i in range(3)})[0, 0] == 0
    basis = [np.ones((1, 1), complex)]
    assert gorvu.su_commutator(a, b, table, basis)[0, 0] == 0


# ---- dot ------------------------------------------------------------------------------------


def test_dot_examples():
    a, b = column(1, 2, 3), column(5, 6, 7)
    np.testing.assert_array_equal(gorvu.dot(a, b, {(0, 1, 2): 4}), column(128, 88, 64))
    # as a row, l_a has one row: only k = 0 is formed, from the triples (1, 2, 0) and (2, 1, 0)
    np.testing.assert_array_equal(gorvu.dot(a.T, b, {(0, 1, 2): 4}), [[128, 0, 0]])


@pytest.mark.parametrize(
    ("a", "b", "expected"),
    [
        (column(1, 0, 0), column(0, 1, 0), column(0, 0, 1)),
        (column(0, 1, 0), column(1, 0, 0), column(0, 0, 100)),
    ],
)
def test_dot_first_arrangement_wins(a, b, expected):
    table = {(0, 1, 2): 1, (1, 0, 2): 100}
    np.testing.assert_array_equal(gorvu.dot(a, b, table), expected)


def test_dot_repeated_indices_and_short_l_a():
    three = column(0, 0, 1)
    np.testing.assert_array_equal(gorvu.dot(three, three, {(2, 2, 2): 3}), column(0, 0, 3))
    a, b = column(2, 3), column(5, 7, 11)
    np.testing.assert_array_equal(gorvu.dot(a, b, {(0, 1, 2): 1}), column(3 * 11, 2 * 11))


def test_dot_grouping_is_t_times_a_then_b():
    t, a, b = 1 + 1e-16j, 3 + 1e16j, 1e-16 + 7j
    expected = (t * a) * b
    result = gorvu.dot(column(a), column(b), {(0, 0, 0): t})[0, 0]
    real = t.real * a.real - t.imag * a.imag
    imag = t.real * a.imag + t.imag * a.real
    expected = complex(real * b.real - imag * b.imag, real * b.imag + imag * b.real)
    assert bits(np.array([result])) == bits(np.array([expected]))


# ---- su_commutator --------------------------------------------------------------------------


@pytest.fixture
def three_basis():
    return [np.full((2, 2), k + 1, dtype=complex) for k in range(3)]


def test_su_commutator_single_term(three_basis):
    table = {(1, 2): (2, 0.5j)}
    a, b = column(0, 1, 0), column(0, 0, 1)
    np.testing.assert_array_equal(
        gorvu.su_commutator(a, b, table, three_basis), three_basis[2] * 0.5j
    )
    np.testing.assert_array_equal(
        gorvu.su_commutator(a, column(0, 1, 0), table, three_basis), np.zeros((2, 2))
    )
    # a row and a column with the same values are numbered alike
    np.testing.assert_array_equal(
        gorvu.su_commutator(a.T, b.T, table, three_basis), three_basis[2] * 0.5j
    )


@pytest.mark.parametrize(
    ("a0", "b0", "kept"),
    [
        (1e-8, 1, False),
        (2e-8, 1, True),
        (complex(0.7e-8, 0.7e-8), 1, False),  # modulus 0.99e-8
        (complex(0.75e-8, 0.7e-8), 1, True),  # modulus 1.03e-8
        (np.nan, 1, False),
        (complex(np.nan, np.nan), 1, False),
        (np.inf, 1, False),  # (inf * 1) * 1 has a NaN real part: NaN modulus, dropped
        (1e200, 1e200, True),  # (inf, NaN): hypot is infinite, the term is kept
    ],
)
def test_su_commutator_threshold(three_basis, a0, b0, kept):
    result = gorvu.su_commutator(column(a0), column(b0), {(0, 0): (0, 1)}, three_basis)
    assert bool(np.any(result != 0)) == kept


def test_nan_coefficient_is_dropped_and_others_stay_finite(three_basis):
    a = column(complex(np.nan, np.nan), 1)
    table = {(0, 0): (0, 1), (1, 0): (1, 1)}
    result = gorvu.su_commutator(a, column(1), table, three_basis)
    np.testing.assert_array_equal(result, three_basis[1])


def test_out_of_range_index_fails_only_when_its_term_is_kept(three_basis):
    table = {(0, 0): (7, 1)}
    with raises_internal("a required value was absent"):
        gorvu.su_commutator(column(1), column(1), table, three_basis)
    np.testing.assert_array_equal(
        gorvu.su_commutator(column(0), column(1), table, three_basis), np.zeros((2, 2))
    )


def test_su_commutator_shapes_and_failures(three_basis):
    a = column(1, 1)
    with raises_internal("index out of bounds: the len is 0 but the index is 0"):
        gorvu.su_commutator(np.zeros((0, 1), complex), a, {}, [])
    np.testing.assert_array_equal(
        gorvu.su_commutator(np.zeros((0, 3), complex), a, {(0, 0): (0, 1)}, three_basis),
        np.zeros((2, 2)),
    )
    np.testing.assert_array_equal(gorvu.su_commutator(a, a, {}, three_basis), np.zeros((2, 2)))
    stretched = [np.eye(2, dtype=complex), np.array([[1, 2]], dtype=complex)]
    np.testing.assert_array_equal(
        gorvu.su_commutator(column(1), column(1), {(0, 0): (1, 1)}, stretched), [[1, 2], [1, 2]]
    )
    wrong = [np.eye(2, dtype=complex), np.ones((3, 3), complex)]
    with raises_internal("could not broadcast", "(3, 3)", "(2, 2)"):
        gorvu.su_commutator(column(1), column(1), {(0, 0): (1, 1)}, wrong)


# ---- the physics, end to end ----------------------------------------------------------------


@pytest.mark.parametrize("name", list(SINGLE_TERM_BASES))
def test_operations_reproduce_the_matrix_commutator(name):
    basis = SINGLE_TERM_BASES[name]()
    f = gorvu.get_structure_constants(basis)
    rng = np.random.default_rng(len(basis))
    n = len(basis)
    for _ in range(3):
        a = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
        b = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
        ma, mb = combine(a, basis), combine(b, basis)
        commutator = ma @ mb - mb @ ma
        np.testing.assert_allclose(gorvu.su_commutator(a, b, f, basis), commutator, atol=1e-10)
        np.testing.assert_allclose(combine(gorvu.cross(a, b, f), basis), commutator, atol=1e-10)


@pytest.mark.parametrize("d", [3, 4])
def test_dot_gives_the_traceless_anticommutator(d):
    # the d-coefficients of the Gell-Mann basis are totally symmetric, so dot combines
    # a and b into the traceless part of {A, B} / 2
    basis = gorvu.gen_gellmann(d)
    t = gorvu.get_d_coefficients(basis)
    rng = np.random.default_rng(d)
    n = len(basis)
    a = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
    b = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
    ma, mb = combine(a, basis), combine(b, basis)
    half = (ma @ mb + mb @ ma) / 2
    traceless = half - np.trace(half) / d * np.eye(d)
    np.testing.assert_allclose(combine(gorvu.dot(a, b, t), basis), traceless, atol=1e-10)


# ---- walking the table and looking pairs up give the same bits --------------------------------


def padded(table, size, make_entry):
    """The same table grown with entries that no pair can reach (index far out of range)."""
    grown = dict(table)
    for extra in range(size):
        grown.update(make_entry(10**6 + extra))
    return grown


@pytest.mark.parametrize("seed", range(4))
def test_table_walk_and_pair_lookup_agree_bit_for_bit(seed):
    rng = np.random.default_rng(seed)
    n = 6
    scale = 10.0 ** rng.integers(-12, 12, size=(n, 1))
    a = (rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))) * scale
    b = (rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))) * scale[::-1]
    f = {
        (int(i), int(j)): (int(rng.integers(0, n + 2)), complex(*rng.normal(size=2)))
        for i, j in rng.integers(0, n + 1, size=(20, 2))
    }
    t = {
        tuple(int(x) for x in key): complex(*rng.normal(size=2))
        for key in rng.integers(0, n + 1, size=(30, 3))
    }
    basis = [rng.normal(size=(3, 3)) + 0j for _ in range(n + 2)]

    big_f = padded(f, n * n, lambda x: {(x, 0): (0, 1j)})
    big_t = padded(t, n * n * n, lambda x: {(x, 0, 0): 1j})
    assert len(big_f) >= n * n and len(f) < n * n
    for small, big, call in [
        (f, big_f, lambda table: gorvu.cross(a, b, table)),
        (t, big_t, lambda table: gorvu.dot(a, b, table)),
        (f, big_f, lambda table: gorvu.su_commutator(a, b, table, basis)),
    ]:
        assert bits(call(small)) == bits(call(big))


@pytest.mark.parametrize("seed", range(3))
def test_sparse_basis_terms_keep_every_bit(seed):
    # zero entries of a basis matrix add nothing; leaving them out must not change a single bit,
    # signed zeros included (a column-major basis takes the entry-by-entry loop)
    rng = np.random.default_rng(seed)
    basis = gorvu.gen_gellmann(4)
    n = len(basis)
    scale = 10.0 ** rng.integers(-9, 9, size=(n, 1))
    a = (rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))) * scale
    b = -a[::-1].copy()
    f = gorvu.get_structure_constants(basis)
    f = {key: (k, value * 10.0 ** rng.integers(-6, 6)) for key, (k, value) in f.items()}
    fortran = [np.asfortranarray(m) for m in basis]
    assert bits(gorvu.su_commutator(a, b, f, basis)) == bits(gorvu.su_commutator(a, b, f, fortran))


# ---- long coefficient vectors and sparse tables, against the definitions -----------------------


def cross_by_definition(a, b, table):
    """Every pair of the table that the vectors reach, in the order (i, then j)."""
    a, b = a.ravel(), b.ravel()
    n = a.size
    result = [0j] * n
    for (i, j), (k, f) in sorted(table.items()):
        if i < a.size and j < b.size and k < n:
            result[k] += (f * complex(a[i])) * complex(b[j])
    return np.array(result).reshape(-1, 1)


def dot_by_definition(a, b, table):
    """Every triple (i, j, k) that some arrangement of a table key reaches, answered by its first
    arrangement present, added in the order (i, then j)."""
    a, b = a.ravel(), b.ravel()
    n = a.size
    served = {}
    for key in table:
        for i, j, k in itertools.permutations(key):
            if i < a.size and j < b.size and k < n and (i, j, k) not in served:
                tries = [(i, j, k), (i, k, j), (j, i, k), (j, k, i), (k, i, j), (k, j, i)]
                served[(i, j, k)] = next(table[t] for t in tries if t in table)
    result = [0j] * n
    for (i, j, k), t in sorted(served.items()):
        result[k] += (t * complex(a[i])) * complex(b[j])
    return np.array(result).reshape(-1, 1)


def random_vector(rng, size):
    # magnitudes over many decades make every change of addition order visible
    scale = 10.0 ** rng.integers(-8, 8, size=size)
    return ((rng.normal(size=size) + 1j * rng.normal(size=size)) * scale).reshape(-1, 1)


def random_keys(rng, count, bounds):
    return {tuple(int(rng.integers(0, bound)) for bound in bounds) for _ in range(count)}


def long_cross_case(rng, size_a, size_b, entries):
    table = {
        key: (int(rng.integers(0, size_a)), complex(*rng.normal(size=2)))
        for key in random_keys(rng, entries, (size_a, size_b))
    }
    return gorvu.cross, cross_by_definition, table


def long_dot_case(rng, size_a, size_b, entries):
    keys = random_keys(rng, entries, (size_a, size_b, size_a))
    return gorvu.dot, dot_by_definition, {key: complex(*rng.normal(size=2)) for key in keys}


# (operation, length of a, length of b, table entries): which ordering of the walked table each
# exercises. cross: one counting pass over (i, j), two passes, or a comparison sort; dot, where the
# bound on all three indices decides: one counting pass over the two smallest indices, three
# passes, or a comparison sort.
LONG_CASES = {
    "cross-one-counting-pass": (long_cross_case, 100, 100, 3000),
    "cross-two-counting-passes": (long_cross_case, 3000, 3000, 5000),
    "cross-comparison-sort": (long_cross_case, 100_000, 50, 200),
    "dot-pair-counting": (long_dot_case, 40, 40, 2000),
    "dot-three-passes": (long_dot_case, 3000, 3000, 5000),
    "dot-comparison-sort": (long_dot_case, 100_000, 50, 300),
}


@pytest.mark.parametrize("case", list(LONG_CASES))
def test_operations_on_long_vectors(case):
    make, size_a, size_b, entries = LONG_CASES[case]
    rng = np.random.default_rng(entries)
    a, b = random_vector(rng, size_a), random_vector(rng, size_b)
    operation, by_definition, table = make(rng, size_a, size_b, entries)
    expected = by_definition(a, b, table)
    assert np.count_nonzero(expected) > 30
    assert bits(operation(a, b, table)) == bits(expected)
