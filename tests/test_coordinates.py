"""Matrices from their coefficients in a basis (combine) and back (expand)."""

import numpy as np
import pytest
import scipy.sparse

import gorvu
from reference import pauli_strings, random_basis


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


COMBINE_ERRORS = {
    "length": (np.ones(7), ValueError, "coefficients has 7 values per vector, but the basis has 8"),
    "stack-length": (np.ones((2, 9)), ValueError, "has 9 values per vector"),
    "three-axes": (np.ones((2, 2, 8)), ValueError, "must have shape (N,) or (m, N), got (2, 2, 8)"),
    "scalar": (1.0, ValueError, "got ()"),
    "non-finite": (np.r_[np.ones(7), np.nan], ValueError, "non-finite"),
    "text": ("abcdefgh", TypeError, "coefficients must be an array of numbers, not of numpy.str_"),
}


@pytest.mark.parametrize("case", list(COMBINE_ERRORS))
def test_combine_refuses_bad_coefficients(case):
    coefficients, error, fragment = COMBINE_ERRORS[case]
    with pytest.raises(error) as info:
        gorvu.combine(coefficients, gorvu.gen_gellmann(3))
    assert fragment in str(info.value)


@pytest.mark.parametrize(
    ("basis", "error", "fragment"),
    [
        ([], ValueError, "basis is empty"),
        ([np.eye(2), np.eye(3)], ValueError, "basis[1] has shape (3, 3); expected (2, 2)"),
        ([np.ones((2, 3))], ValueError, "must be square"),
        ("ab", TypeError, "basis must be a sequence"),
    ],
)
def test_combine_refuses_bad_bases(basis, error, fragment):
    with pytest.raises(error) as info:
        gorvu.combine(np.ones(max(len(basis), 1)), basis)
    assert fragment in str(info.value)
