"""The complete coefficient tensors and the algebra on them."""

import itertools
import math

import numpy as np
import pytest
import scipy.sparse

import gorvu
from reference import (
    oracle_d_coefficients,
    oracle_structure_tensor,
    pauli_strings,
    random_basis,
    tables_agree,
)

# Textbook Gell-Mann matrix lambda_a (a = 1 ... 8) -> its position in gen_gellmann(3)
POSITION = {1: 3, 2: 1, 3: 0, 4: 6, 5: 2, 6: 7, 7: 5, 8: 4}


def dense(tensor, n):
    indices, values = tensor
    full = np.zeros((n, n, n), complex)
    full[tuple(indices.T)] = values
    return full


def as_dict(tensor):
    indices, values = tensor
    return {tuple(key): value for key, value in zip(indices.tolist(), values.tolist(), strict=True)}


def combine(coefficients, basis):
    return np.einsum("k...,kij->...ij", coefficients, np.array(basis))


# ---- published identities of su(d) ----------------------------------------------------------
# With lambda_a normalised as tr(lambda_a lambda_b) = 2 delta_ab, [lambda_a, lambda_b] =
# 2i f_abc lambda_c and {lambda_a, lambda_b} = (4/d) delta_ab + 2 d_abc lambda_c. For
# B_a = i lambda_a these become [B_a, B_b] = -2 f_abc B_c and
# {B_a, B_b} = -(4/d) delta_ab + 2i d_abc B_c: the structure tensor is -2 f and the d tensor i d.


@pytest.fixture(scope="module", params=[2, 3, 4, 5])
def gellmann(request):
    d = request.param
    basis = gorvu.gen_gellmann(d)
    n = len(basis)
    f = dense(gorvu.structure_tensor(basis), n) / -2
    dd = dense(gorvu.d_tensor(basis), n) / 1j
    return d, f, dd


def test_su3_structure_constants_and_d_coefficients():
    basis = gorvu.gen_gellmann(3)
    f = dense(gorvu.structure_tensor(basis), 8) / -2
    dd = dense(gorvu.d_tensor(basis), 8) / 1j
    s3 = 1 / math.sqrt(3)
    textbook_f = {
        (1, 2, 3): 1,
        (1, 4, 7): 0.5,
        (1, 5, 6): -0.5,
        (2, 4, 6): 0.5,
        (2, 5, 7): 0.5,
        (3, 4, 5): 0.5,
        (3, 6, 7): -0.5,
        (4, 5, 8): math.sqrt(3) / 2,
        (6, 7, 8): math.sqrt(3) / 2,
    }
    textbook_d = {
        (1, 1, 8): s3,
        (2, 2, 8): s3,
        (3, 3, 8): s3,
        (8, 8, 8): -s3,
        (1, 4, 6): 0.5,
        (1, 5, 7): 0.5,
        (2, 4, 7): -0.5,
        (2, 5, 6): 0.5,
        (3, 4, 4): 0.5,
        (3, 5, 5): 0.5,
        (3, 6, 6): -0.5,
        (3, 7, 7): -0.5,
        (4, 4, 8): -s3 / 2,
        (5, 5, 8): -s3 / 2,
        (6, 6, 8): -s3 / 2,
        (7, 7, 8): -s3 / 2,
    }
    for table, full, antisymmetric in [(textbook_f, f, True), (textbook_d, dd, False)]:
        expected = np.zeros((8, 8, 8))
        for key, value in table.items():
            for order in itertools.permutations(range(3)):
                parity = np.linalg.det(np.eye(3)[list(order)])
                x, y, z = (POSITION[key[o]] for o in order)
                expected[x, y, z] = value * (parity if antisymmetric else 1)
        np.testing.assert_allclose(full, expected, atol=1e-12)


def test_sums_of_squares_are_multiples_of_delta(gellmann):
    d, f, dd = gellmann
    n = d * d - 1
    np.testing.assert_allclose(np.einsum("abc,abd->cd", f, f), d * np.eye(n), atol=1e-10)
    np.testing.assert_allclose(
        np.einsum("abc,abd->cd", dd, dd), (d * d - 4) / d * np.eye(n), atol=1e-10
    )
    np.testing.assert_allclose(np.einsum("abc,abd->cd", f, dd), 0, atol=1e-10)


def test_jacobi_identity(gellmann):
    _, f, _ = gellmann
    jacobi = (
        np.einsum("abe,ecd->abcd", f, f)
        + np.einsum("bce,ead->abcd", f, f)
        + np.einsum("cae,ebd->abcd", f, f)
    )
    np.testing.assert_allclose(jacobi, 0, atol=1e-10)


@pytest.mark.parametrize("d", [2, 3, 4, 6])
def test_killing_form_is_2d_times_the_trace_form(d):
    basis = gorvu.gen_gellmann(d)
    trace_form = np.einsum("aij,bji->ab", np.array(basis), np.array(basis))
    np.testing.assert_allclose(
        gorvu.killing_form(gorvu.structure_tensor(basis)), 2 * d * trace_form, atol=1e-10
    )


# ---- agreement with the tables and the least-squares oracle ---------------------------------


def tensor_cases():
    rng = np.random.default_rng(5)
    return {
        "gellmann-4": gorvu.gen_gellmann(4),
        "sylvester-4": gorvu.gen_sylvester(4),
        "pauli-strings-2": pauli_strings(2),
        "random-dense": random_basis(rng, 3, 8),
        "rank-deficient": random_basis(rng, 3, 6, rank=4),
    }


@pytest.mark.parametrize("case", list(tensor_cases()))
def test_tensors_agree_with_the_oracle_and_the_tables(case):
    basis = tensor_cases()[case]
    f = gorvu.structure_tensor(basis)
    d = gorvu.d_tensor(basis)
    for indices, _ in (f, d):
        assert indices.dtype == np.int64 and indices.shape[1] == 3
        assert indices.tolist() == sorted(indices.tolist())
    assert tables_agree(as_dict(f), oracle_structure_tensor(basis))
    assert tables_agree(as_dict(d), oracle_d_coefficients(basis))
    # the table keeps the first term of each commutator, the d table every term, bit for bit
    first = {}
    for (i, j, k), value in as_dict(f).items():
        first.setdefault((i, j), (k, value))
    assert first == gorvu.get_structure_constants(basis)
    assert as_dict(d) == gorvu.get_d_coefficients(basis)


def test_sparse_and_dense_inputs_agree():
    basis = gorvu.gen_gellmann(4)
    expected = gorvu.structure_tensor(basis)
    for kind in [scipy.sparse.csr_matrix, scipy.sparse.coo_array, scipy.sparse.lil_matrix]:
        got = gorvu.structure_tensor([kind(m) for m in basis])
        np.testing.assert_array_equal(got[0], expected[0])
        np.testing.assert_array_equal(got[1], expected[1])
    # a real or integer basis, a 3-D array and nested lists are all matrices of numbers
    pauli = pauli_strings(1)
    for form in [np.array(pauli), [m.tolist() for m in pauli], tuple(pauli)]:
        assert as_dict(gorvu.structure_tensor(form)) == as_dict(gorvu.structure_tensor(pauli))
    assert gorvu.d_tensor([np.eye(2, dtype=int)])[1].tolist() == [0.75]


def test_repeated_coo_entries_are_summed():
    x = scipy.sparse.coo_array(([0.5, 0.5, 1.0], ([0, 0, 1], [1, 1, 0])), shape=(2, 2))
    z = scipy.sparse.coo_array(([1.0, -1.0], ([0, 1], [0, 1])), shape=(2, 2))
    y = np.array([[0, -1j], [1j, 0]])
    assert as_dict(gorvu.structure_tensor([x, y, z])) == as_dict(
        gorvu.structure_tensor(pauli_strings(1))
    )


# ---- the algebra on tensors -----------------------------------------------------------------


def contract_cases():
    rng = np.random.default_rng(9)
    return {
        "gellmann-4": gorvu.gen_gellmann(4),
        "sylvester-3": gorvu.gen_sylvester(3),
        "pauli-strings-2": pauli_strings(2),
        "random-dense": random_basis(rng, 3, 9),
    }


@pytest.mark.parametrize("case", list(contract_cases()))
def test_contract_gives_the_commutator(case):
    basis = contract_cases()[case]
    n = len(basis)
    rng = np.random.default_rng(n)
    a = rng.normal(size=(n, 5)) + 1j * rng.normal(size=(n, 5))
    b = rng.normal(size=(n, 5)) + 1j * rng.normal(size=(n, 5))
    tensor = gorvu.structure_tensor(basis)
    c = gorvu.contract(tensor, a, b)
    assert c.shape == (n, 5) and c.dtype == np.complex128
    for column in range(5):
        ma, mb = combine(a[:, column], basis), combine(b[:, column], basis)
        np.testing.assert_allclose(combine(c[:, column], basis), ma @ mb - mb @ ma, atol=1e-9)
        np.testing.assert_allclose(gorvu.contract(tensor, a[:, column], b[:, column]), c[:, column])
        np.testing.assert_allclose(gorvu.adjoint(tensor, a[:, column]) @ b[:, column], c[:, column])


def test_contract_with_the_d_tensor_gives_the_traceless_anticommutator():
    d = 4
    basis = gorvu.gen_gellmann(d)
    rng = np.random.default_rng(2)
    a, b = rng.normal(size=(2, d * d - 1))
    ma, mb = combine(a, basis), combine(b, basis)
    half = (ma @ mb + mb @ ma) / 2
    traceless = half - np.trace(half) / d * np.eye(d)
    c = gorvu.contract(gorvu.d_tensor(basis), a, b)
    np.testing.assert_allclose(combine(c, basis), traceless, atol=1e-10)


def test_killing_form_size_and_empty_tensors():
    empty = (np.zeros((0, 3), np.int64), np.zeros(0, complex))
    assert gorvu.killing_form(empty).shape == (0, 0)
    assert gorvu.killing_form(empty, 3).tolist() == np.zeros((3, 3)).tolist()
    assert gorvu.contract(empty, np.ones(4), np.ones(4)).tolist() == [0] * 4
    tensor = gorvu.structure_tensor(gorvu.gen_gellmann(2))
    np.testing.assert_allclose(
        gorvu.killing_form(tensor, 5)[:3, :3], gorvu.killing_form(tensor), atol=1e-12
    )


# ---- bad input ----------------------------------------------------------------------------

T = ([[0, 1, 2]], [1j])
BAD_CALLS = {
    "empty-basis": (lambda: gorvu.structure_tensor([]), ValueError, "basis is empty"),
    "basis-not-a-sequence": (lambda: gorvu.d_tensor({}), TypeError, "basis must be a sequence"),
    "basis-item-object": (
        lambda: gorvu.structure_tensor([object()]),
        TypeError,
        "basis[0] must be",
    ),
    "basis-item-3d": (
        lambda: gorvu.structure_tensor([np.zeros((2, 2, 2))]),
        ValueError,
        "basis[0] has shape (2, 2, 2)",
    ),
    "basis-not-square": (
        lambda: gorvu.structure_tensor([np.zeros((2, 3))]),
        ValueError,
        "must be square",
    ),
    "basis-unequal": (
        lambda: gorvu.structure_tensor([np.eye(2), np.eye(3)]),
        ValueError,
        "basis[1] has shape (3, 3); expected (2, 2)",
    ),
    "basis-nan": (
        lambda: gorvu.d_tensor([np.eye(2), np.diag([1, np.inf])]),
        ValueError,
        "basis[1] holds a non-finite value",
    ),
    "tensor-not-a-pair": (lambda: gorvu.killing_form(np.ones(3)), TypeError, "pair (indices"),
    "tensor-shape": (
        lambda: gorvu.killing_form(([[0, 1]], [1])),
        ValueError,
        "indices must have shape (nnz, 3)",
    ),
    "tensor-values": (lambda: gorvu.killing_form(([[0, 1, 2]], [1, 2])), ValueError, "values"),
    "tensor-negative": (lambda: gorvu.killing_form(([[0, -1, 2]], [1])), ValueError, "negative"),
    "tensor-float-indices": (
        lambda: gorvu.killing_form(([[0.5, 1, 2]], [1])),
        TypeError,
        "integers",
    ),
    "tensor-nan": (lambda: gorvu.killing_form(([[0, 1, 2]], [np.nan])), ValueError, "non-finite"),
    "index-out-of-range": (
        lambda: gorvu.contract(T, np.ones(2), np.ones(2)),
        ValueError,
        "tensor index 2 is out of range for vectors of length 2",
    ),
    "shapes-differ": (
        lambda: gorvu.contract(T, np.ones(3), np.ones((3, 1))),
        ValueError,
        "same shape",
    ),
    "vectors-3d": (lambda: gorvu.contract(T, np.ones((3, 1, 1)), np.ones(3)), ValueError, "(n,)"),
    "adjoint-of-columns": (lambda: gorvu.adjoint(T, np.ones((3, 2))), ValueError, "one vector"),
    "killing-form-index-out-of-range": (
        lambda: gorvu.killing_form(T, 2),
        ValueError,
        "tensor index 2 is out of range for an algebra of length 2",
    ),
    "negative-n": (lambda: gorvu.killing_form(T, -1), ValueError, "n must not be negative"),
    "huge-n": (lambda: gorvu.killing_form(T, 2**70), ValueError, "n must be at most"),
    "n-not-integer": (lambda: gorvu.killing_form(T, 2.5), TypeError, "integer"),
    "missing-argument": (lambda: gorvu.contract(T, np.ones(3)), TypeError, "missing required"),
}


@pytest.mark.parametrize("case", list(BAD_CALLS))
def test_bad_input_raises_numpy_style_errors(case):
    call, error, fragment = BAD_CALLS[case]
    with pytest.raises(error) as info:
        call()
    assert fragment in str(info.value)


def test_inputs_are_not_modified():
    basis = gorvu.gen_gellmann(3)
    tensor = gorvu.structure_tensor(basis)
    a = np.arange(8, dtype=complex)
    before = [x.copy() for x in [*basis, *tensor, a]]
    gorvu.contract(tensor, a, a)
    gorvu.adjoint(tensor, a)
    gorvu.killing_form(tensor)
    gorvu.structure_tensor(basis)
    for x, y in zip([*basis, *tensor, a], before, strict=True):
        np.testing.assert_array_equal(x, y)
        assert x.flags.writeable
