"""Matrices from their coefficients in a basis (combine) and back (expand)."""

import itertools

import numpy as np
import pytest
import scipy.sparse
import threadpoolctl

import gorvu
from reference import pauli_strings, random_basis, run_python


def bases():
    rng = np.random.default_rng(3)
    return {
        "gellmann-5": gorvu.gen_gellmann(5),
        "sylvester-4": gorvu.gen_sylvester(4),
        "pauli-strings-2": pauli_strings(2),
        "spin-3/2": gorvu.gen_su2(1.5),
        "random-dense": random_basis(rng, 4, 10),
        "rank-deficient": random_basis(rng, 3, 7, rank=4),
    }


DENSE_BASES = {"random-dense", "rank-deficient"}


def random_coefficients(rng, *shape):
    return rng.normal(size=shape) + 1j * rng.normal(size=shape)


# ---- combine --------------------------------------------------------------------------------


@pytest.mark.parametrize("case", list(bases()))
def test_combine_agrees_with_tensordot(case):
    basis = bases()[case]
    n, d = len(basis), basis[0].shape[0]
    rng = np.random.default_rng(n)
    stack = random_coefficients(rng, 6, n)
    expected = np.tensordot(stack, np.array(basis), axes=1)
    got = gorvu.combine(stack, basis)
    assert got.shape == (6, d, d) and got.dtype == np.complex128
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12)
    # one vector at a time gives the same matrices as the stack: to the last bit where the sums
    # are taken term by term, to rounding where a dense basis goes through BLAS
    for row, matrix in zip(stack, got, strict=True):
        one = gorvu.combine(row, basis)
        assert one.shape == (d, d)
        if case in DENSE_BASES:
            np.testing.assert_allclose(one, matrix, rtol=0, atol=1e-13)
        else:
            np.testing.assert_array_equal(one, matrix)


def test_combine_of_many_vectors_shared_among_threads():
    # enough work for the rows to be shared among threads where the BLAS limit allows two
    basis = gorvu.gen_gellmann(6)
    stack = random_coefficients(np.random.default_rng(8), 20000, 35)
    np.testing.assert_allclose(
        gorvu.combine(stack, basis), np.tensordot(stack, np.array(basis), axes=1), atol=1e-12
    )


@pytest.mark.parametrize(
    ("basis", "d"),
    [
        (["XX", {"ZI": 1, "IZ": 1}, "YZ", {"XY": 0.5, "YX": -0.5}], None),
        (["X2 I", {"Z I": 1, "I Z2": 1j}, "X Z"], 3),
    ],
    ids=["pauli", "qutrit"],
)
def test_combine_of_strings_agrees_with_their_matrices(basis, d):
    stack = random_coefficients(np.random.default_rng(9), 3, len(basis))
    sums = gorvu.combine(stack, basis, d=d)
    assert isinstance(sums, list) and all(isinstance(s, dict) for s in sums)
    matrices = [gorvu.to_matrix(term, d=d, dense=True) for term in basis]
    for row, total in zip(stack, sums, strict=True):
        np.testing.assert_allclose(
            gorvu.to_matrix(total, d=d, dense=True), gorvu.combine(row, matrices), atol=1e-14
        )
        assert gorvu.combine(row, basis, d=d) == total


def test_combine_of_no_vectors_and_of_real_and_integer_input():
    basis = gorvu.gen_gellmann(3)
    assert gorvu.combine(np.zeros((0, 8)), basis).shape == (0, 3, 3)
    x, z = np.array([[0, 1], [1, 0]]), np.diag([1, -1])
    np.testing.assert_array_equal(gorvu.combine([2, 1], [x, z]), [[1, 2], [2, -1]])
    np.testing.assert_array_equal(gorvu.combine((True, 0), [x.tolist(), z]), x)


SPARSE_KINDS = [
    scipy.sparse.csr_array,
    scipy.sparse.csc_array,
    scipy.sparse.coo_array,
    scipy.sparse.csr_matrix,
    scipy.sparse.coo_matrix,
    scipy.sparse.lil_matrix,
]


@pytest.mark.parametrize("kind", SPARSE_KINDS, ids=lambda kind: kind.__name__)
def test_combine_of_a_sparse_basis_is_sparse_of_its_kind(kind):
    basis = gorvu.gen_gellmann(4)
    sparse = [kind(b) for b in basis]
    rng = np.random.default_rng(1)
    stack = random_coefficients(rng, 3, 15)
    stack[2] = 0
    stack[1, 3:] = 0  # few terms: the sum is sparser than the matrices
    dense = gorvu.combine(stack, basis)
    got = gorvu.combine(stack, sparse)
    assert isinstance(got, list) and len(got) == 3
    for matrix, expected in zip(got, dense, strict=True):
        assert type(matrix) is type(sparse[0])
        np.testing.assert_array_equal(matrix.toarray(), expected)
    assert got[2].nnz == 0
    assert got[1].nnz == np.count_nonzero(dense[1])
    one = gorvu.combine(stack[0], sparse)
    assert type(one) is type(sparse[0]) and one.shape == (4, 4)
    np.testing.assert_array_equal(one.toarray(), dense[0])


def test_combine_of_a_mixed_basis_is_dense():
    basis = gorvu.gen_gellmann(2)
    mixed = [scipy.sparse.csr_array(basis[0]), *basis[1:]]
    result = gorvu.combine([1, 2, 3], mixed)
    assert isinstance(result, np.ndarray)
    np.testing.assert_array_equal(result, gorvu.combine([1, 2, 3], basis))


@pytest.mark.parametrize(
    "basis",
    [
        np.array([10 * np.eye(2)]),  # fills its matrices: one matrix product
        np.array([10 * np.eye(40)]),  # sparse arrays: entry by entry
        [scipy.sparse.csr_array(10 * np.eye(2))],
    ],
    ids=["dense", "sparse-array", "scipy-sparse"],
)
def test_combine_beyond_the_double_range_is_overflow(basis):
    # finite inputs whose product is infinite: not inf + nan j
    with pytest.raises(ValueError, match="a sum overflowed: the combination of row 1"):
        gorvu.combine([[1.0], [1e308]], basis)


# ---- expand ---------------------------------------------------------------------------------


def min_norm_least_squares(targets, basis):
    """lstsq's minimum-norm coefficients, with the rank rule of the tables."""
    system = np.array([np.asarray(b).ravel() for b in basis]).T
    cutoff = max(system.shape) * 2.0**-53
    rows = np.asarray(targets).reshape(len(targets), -1).T
    return np.linalg.lstsq(system, rows, rcond=cutoff)[0].T


@pytest.mark.parametrize("case", list(bases()))
def test_expand_is_the_minimum_norm_least_squares_solution(case):
    basis = bases()[case]
    n, d = len(basis), basis[0].shape[0]
    rng = np.random.default_rng(n + 1)
    targets = random_coefficients(rng, 5, d, d)  # not in the span in general
    got = gorvu.expand(targets, basis)
    assert got.shape == (5, n) and got.dtype == np.complex128
    np.testing.assert_allclose(got, min_norm_least_squares(targets, basis), rtol=0, atol=1e-12)
    # one matrix at a time gives the coefficients of the stack
    for target, row in zip(targets, got, strict=True):
        one = gorvu.expand(target, basis)
        assert one.shape == (n,)
        np.testing.assert_allclose(one, row, rtol=0, atol=1e-13)


@pytest.mark.parametrize("case", list(bases()))
def test_round_trips(case):
    basis = bases()[case]
    n = len(basis)
    rng = np.random.default_rng(n + 2)
    coefficients = random_coefficients(rng, 4, n)
    matrices = gorvu.combine(coefficients, basis)
    # on the span, combine(expand(m)) is m, for any basis
    np.testing.assert_allclose(
        gorvu.combine(gorvu.expand(matrices, basis), basis), matrices, rtol=0, atol=1e-11
    )
    # for independent matrices, expand(combine(c)) is c
    if case != "rank-deficient":
        np.testing.assert_allclose(gorvu.expand(matrices, basis), coefficients, rtol=0, atol=1e-11)


def test_bloch_vector_of_a_density_matrix():
    basis = gorvu.gen_gellmann(3)
    rng = np.random.default_rng(4)
    psi = rng.normal(size=3) + 1j * rng.normal(size=3)
    rho = np.outer(psi, psi.conj()) / np.vdot(psi, psi)
    x = gorvu.expand(rho - np.eye(3) / 3, basis)
    # rho = I/3 + sum_a x_a B_a with B_a = i lambda_a: the textbook Bloch vector is
    # r_a = tr(rho lambda_a) = 2 i x_a, real
    np.testing.assert_allclose(np.eye(3) / 3 + gorvu.combine(x, basis), rho, atol=1e-14)
    r = 2j * x
    np.testing.assert_allclose(r.imag, 0, atol=1e-15)
    np.testing.assert_allclose(r.real, [np.trace(rho @ (b / 1j)).real for b in basis], atol=1e-14)
    # the identity part lies outside the span of a traceless basis and leaves no trace
    np.testing.assert_allclose(gorvu.expand(rho, basis), x, atol=1e-15)


@pytest.mark.parametrize("kind", SPARSE_KINDS, ids=lambda kind: kind.__name__)
def test_expand_of_sparse_input_agrees_with_dense(kind):
    basis = gorvu.gen_gellmann(4)
    rng = np.random.default_rng(6)
    targets = random_coefficients(rng, 3, 4, 4)
    expected = gorvu.expand(targets, basis)
    sparse_basis = [kind(b) for b in basis]
    np.testing.assert_allclose(gorvu.expand(targets, sparse_basis), expected, atol=1e-14)
    # sparse matrices to expand: one, and a sequence of them
    one = gorvu.expand(kind(targets[0]), basis)
    assert one.shape == (15,)
    np.testing.assert_allclose(one, expected[0], atol=1e-14)
    stack = gorvu.expand([kind(t) for t in targets], sparse_basis)
    np.testing.assert_allclose(stack, expected, atol=1e-14)


@pytest.mark.parametrize(
    ("basis", "targets", "d"),
    [
        (
            ["XX", {"ZI": 1, "IZ": 1}, "YZ", {"XY": 0.5, "YX": -0.5}, {"XX": 1, "YZ": 1}],
            [{"XX": 2, "ZI": 1, "IZ": -1, "YY": 3}, "YX", {"XY": 1j, "ZI": 0.5}],
            None,
        ),
        (["X2 I", {"Z I": 1, "I Z2": 1j}, "X Z"], ["X2 I", {"Z I": 2, "X X": 1}], 3),
    ],
    ids=["pauli-dependent", "qutrit"],
)
def test_expand_of_strings_agrees_with_their_matrices(basis, targets, d):
    got = gorvu.expand(targets, basis, d=d)
    assert got.shape == (len(targets), len(basis))
    matrices = [gorvu.to_matrix(term, d=d, dense=True) for term in basis]
    as_matrices = np.array([gorvu.to_matrix(term, d=d, dense=True) for term in targets])
    # the minimum-norm least squares, whatever the basis
    np.testing.assert_allclose(got, gorvu.expand(as_matrices, matrices), atol=1e-12)
    np.testing.assert_allclose(gorvu.expand(targets[0], basis, d=d), got[0], atol=1e-14)


def many_targets_on_a_basis_with_a_group(form):
    """A basis whose first element overlaps another (solved together) and targets enough for two
    threads; as matrices, or as sums of strings with the same basis as matrices for reference."""
    rng = np.random.default_rng(12)
    if form == "matrices":
        basis = gorvu.gen_gellmann(6)
        basis[0] = basis[0] + basis[1]
        return basis, random_coefficients(rng, 40000, 6, 6), basis, None
    strings = ["".join(s) for s in itertools.product("IXYZ", repeat=3)][1:]
    basis = [{"XXI": 1, "XXX": 1}, *strings]
    picks = rng.integers(0, len(strings), size=(20000, 3))
    values = random_coefficients(rng, 20000, 3)
    targets = [
        dict(zip((strings[i] for i in row), v, strict=True))
        for row, v in zip(picks, values, strict=True)
    ]
    as_matrix = {s: gorvu.to_matrix(s, dense=True) for s in strings}
    matrices = [sum(as_matrix[s] * c for s, c in t.items()) for t in targets]
    return basis, targets, [gorvu.to_matrix(b, dense=True) for b in basis], matrices


@pytest.mark.parametrize("form", ["matrices", "strings"])
def test_expand_of_many_targets_shared_among_threads_is_that_of_one(form):
    basis, targets, basis_matrices, target_matrices = many_targets_on_a_basis_with_a_group(form)
    results = []
    for threads in (1, 2):
        with threadpoolctl.threadpool_limits(limits=threads, user_api="blas"):
            results.append(gorvu.expand(targets, basis))
    assert results[0].tobytes() == results[1].tobytes()
    expected = min_norm_least_squares(
        targets if target_matrices is None else target_matrices, basis_matrices
    )
    np.testing.assert_allclose(results[1], expected, rtol=0, atol=1e-12)


def test_expand_of_strings_refuses_other_matrices():
    with pytest.raises(TypeError, match="strings or sums of strings"):
        gorvu.expand(np.eye(4), ["XX", "ZZ"])
    with pytest.raises(ValueError, match="strings of 3 sites, but the basis strings have 2"):
        gorvu.expand("XXX", ["XX", "ZZ"])


def test_expand_of_no_matrices_and_of_real_and_integer_input():
    basis = gorvu.gen_gellmann(2)
    for empty in (np.zeros((0, 2, 2)), [], ()):
        assert gorvu.expand(empty, basis).shape == (0, 3)
    assert gorvu.expand([], ["XX", "ZZ"]).shape == (0, 2)
    assert gorvu.expand([], [{"X I": 1, "X2 I": 1}], d=3).shape == (0, 1)
    x, z = np.array([[0, 1], [1, 0]]), np.diag([1, -1])
    np.testing.assert_allclose(gorvu.expand([[1, 2], [2, -1]], [x, z]), [2, 1], atol=1e-15)
    np.testing.assert_allclose(gorvu.expand(x.tolist(), [x, z]), [1, 0], atol=1e-15)


# ---- bad input ------------------------------------------------------------------------------

# what is passed first, and what the call must raise, with the basis gen_gellmann(3)
BAD_FIRST_ARGUMENTS = {
    "combine-length": (
        gorvu.combine,
        np.ones(7),
        ValueError,
        "coefficients has 7 values per vector, but the basis has 8",
    ),
    "combine-stack-length": (gorvu.combine, np.ones((2, 9)), ValueError, "has 9 values per vector"),
    "combine-three-axes": (
        gorvu.combine,
        np.ones((2, 2, 8)),
        ValueError,
        "must have shape (N,) or (m, N), got (2, 2, 8)",
    ),
    "combine-scalar": (gorvu.combine, 1.0, ValueError, "got ()"),
    "combine-non-finite": (gorvu.combine, np.r_[np.ones(7), np.nan], ValueError, "non-finite"),
    "combine-text": (
        gorvu.combine,
        "abcdefgh",
        TypeError,
        "coefficients must be an array of numbers, not of numpy.str_",
    ),
    "expand-size": (
        gorvu.expand,
        np.ones((4, 4)),
        ValueError,
        "matrices are 4 x 4, but the basis matrices are 3 x 3",
    ),
    "expand-stack-size": (gorvu.expand, np.ones((2, 2, 2)), ValueError, "are 2 x 2"),
    "expand-not-square": (gorvu.expand, np.ones((3, 4)), ValueError, "square"),
    "expand-one-axis": (
        gorvu.expand,
        np.ones(9),
        ValueError,
        "shape (d, d) or (m, d, d), got (9,)",
    ),
    "expand-four-axes": (gorvu.expand, np.ones((1, 1, 3, 3)), ValueError, "got (1, 1, 3, 3)"),
    "expand-non-finite": (gorvu.expand, np.diag([1, 0, np.inf]), ValueError, "non-finite"),
    "expand-text": (gorvu.expand, "abc", TypeError, "matrices must be"),
}


@pytest.mark.parametrize("case", list(BAD_FIRST_ARGUMENTS))
def test_bad_coefficients_and_matrices(case):
    function, first, error, fragment = BAD_FIRST_ARGUMENTS[case]
    with pytest.raises(error) as info:
        function(first, gorvu.gen_gellmann(3))
    assert fragment in str(info.value)


@pytest.mark.parametrize("function", [gorvu.combine, gorvu.expand], ids=["combine", "expand"])
@pytest.mark.parametrize(
    ("basis", "error", "fragment"),
    [
        ([], ValueError, "basis is empty"),
        ([np.eye(2), np.eye(3)], ValueError, "basis[1] has shape (3, 3); expected (2, 2)"),
        ([np.ones((2, 3))], ValueError, "must be square"),
        ("ab", TypeError, "basis must be a sequence"),
    ],
)
def test_bad_bases(function, basis, error, fragment):
    first = np.ones(max(len(basis), 1)) if function is gorvu.combine else np.eye(2)
    with pytest.raises(error) as info:
        function(first, basis)
    assert fragment in str(info.value)


CORRUPT_SPARSE = {
    "indptr-jumps": ("csr", "m.indptr = np.array([0, 1, 4000000, 2, 4], m.indptr.dtype)"),
    "indptr-decreases": ("csr", "m.indptr = np.array([0, 2, 1, 3, 4], m.indptr.dtype)"),
    "indptr-not-from-0": ("csr", "m.indptr = np.array([1, 1, 2, 3, 4], m.indptr.dtype)"),
    "indptr-too-short": ("csr", "m.indptr = np.array([0, 1, 2, 4], m.indptr.dtype)"),
    "indptr-past-the-end": ("csr", "m.indptr = np.array([0, 1, 2, 3, 9], m.indptr.dtype)"),
    "index-too-large": ("csr", "m.indices = np.array([0, 1, 2, 400000], m.indices.dtype)"),
    "index-negative": ("csr", "m.indices = np.array([0, -5, 2, 3], m.indices.dtype)"),
    "csc": ("csc", "m.indptr = np.array([0, 1, 4000000, 2, 4], m.indptr.dtype)"),
    "bsr": ("bsr", "m.indices = np.array([0, 70000], m.indices.dtype)"),
}


@pytest.mark.parametrize("case", list(CORRUPT_SPARSE))
def test_corrupt_sparse_inputs_are_refused_before_scipy_reads_them(case):
    # in a child process: SciPy's own conversions crash on such arrays
    kind, corruption = CORRUPT_SPARSE[case]
    result = run_python(f"""
        import numpy as np
        import scipy.sparse
        import gorvu
        m = scipy.sparse.{kind}_matrix(np.diag([1.0, 2.0, 3.0, 4.0]))
        if "{kind}" == "bsr":
            m = scipy.sparse.bsr_matrix(np.diag([1.0, 2.0, 3.0, 4.0]), blocksize=(2, 2))
        {corruption}
        basis = gorvu.gen_gellmann(4)
        calls = [
            lambda: gorvu.to_strings(m),
            lambda: gorvu.lie_closure([m]),
            lambda: gorvu.expand(m, basis),
            lambda: gorvu.combine([1.0], [m]),
            lambda: gorvu.structure_tensor([m]),
        ]
        for call in calls:
            try:
                call()
                print("no error")
            except Exception as error:
                print(type(error).__name__, error)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 5
    for line in lines:
        assert line.startswith("ValueError") and f"corrupt {kind.upper()} matrix" in line, line


ZERO_SUM_BASES = {
    "pauli": (["XX", "ZZ", {"XY": 0.5, "YX": -0.5}], None),
    "qudit": ([{"X I": 1, "X2 I": 1}, {"Z Z2": 1, "Z2 Z": 1}], 3),
}


@pytest.mark.parametrize("case", list(ZERO_SUM_BASES))
def test_the_zero_sum_keeps_its_sites_and_goes_wherever_a_sum_goes(case):
    basis, d = ZERO_SUM_BASES[case]
    size = (d or 2) ** 2
    zero = gorvu.combine(np.zeros(len(basis)), basis, d=d)
    assert zero == {("II" if d is None else "I I"): 0j}
    assert gorvu.combine(np.zeros((2, len(basis))), basis, d=d) == [zero, zero]
    assert gorvu.to_strings(np.zeros((size, size)), d=d) == zero
    np.testing.assert_array_equal(
        gorvu.to_matrix(zero, d=d, dense=True), np.zeros((size, size), complex)
    )
    np.testing.assert_array_equal(gorvu.expand(zero, basis, d=d), np.zeros(len(basis)))
    matrices = [gorvu.to_matrix(b, d=d, dense=True) for b in basis]
    closure = gorvu.lie_closure([*basis, zero], d=d)
    by_matrices = gorvu.lie_closure([*matrices, np.zeros((size, size))])
    assert len(closure) == len(by_matrices) == len(gorvu.lie_closure(basis, d=d))
    assert gorvu.lie_closure([zero], d=d) == []
    assert len(gorvu.lie_closure([np.zeros((size, size))])) == 0
