"""The Lie algebra that a set of matrices generates."""

import functools

import numpy as np
import pytest
import scipy.sparse

import gorvu
from conftest import SANITIZED
from reference import PAULI, hermitian_pair, run_python

X, Y, Z, ONE = (PAULI[c] for c in "XYZI")


def on_sites(n, factors, identity=ONE):
    return functools.reduce(np.kron, [factors.get(q, identity) for q in range(n)])


def ising(n):
    """Transverse-field Ising chain: X_i X_(i+1) and Z_i."""
    bonds = [on_sites(n, {i: X, i + 1: X}) for i in range(n - 1)]
    return bonds + [on_sites(n, {i: Z}) for i in range(n)]


def inner(a, b):
    return np.real(np.trace(a.conj().T @ b))


def span_residual(matrix, basis):
    """|matrix - its projection on the span of an orthonormal basis|."""
    rest = matrix - sum(inner(q, matrix) * q for q in basis)
    return np.linalg.norm(rest)


# dimensions known in closed form
CASES = {
    **{f"ising-{n}": (lambda n=n: ising(n), n * (2 * n - 1)) for n in range(2, 6)},
    **{
        f"generic-su({d})": (
            lambda d=d: hermitian_pair(np.random.default_rng(d), d, traceless=True),
            d * d - 1,
        )
        for d in (2, 3, 5, 7)
    },
    **{
        f"spin-{j}": (lambda j=j: [m.real for m in gorvu.gen_su2(j)[:2]], 3)
        for j in (0.5, 1, 1.5, 2.5)
    },
}


@pytest.mark.parametrize("case", list(CASES))
def test_dimensions_known_in_closed_form(case):
    make, dimension = CASES[case]
    assert len(gorvu.lie_closure(make())) == dimension


@pytest.mark.parametrize("case", ["ising-4", "generic-su(3)", "spin-1.5"])
def test_basis_is_orthonormal_hermitian_and_closed(case):
    generators = CASES[case][0]()
    basis = gorvu.lie_closure(generators)
    gram = np.array([[inner(a, b) for b in basis] for a in basis])
    np.testing.assert_allclose(gram, np.eye(len(basis)), atol=1e-12)
    for q in basis:
        assert q.dtype == np.complex128
        np.testing.assert_allclose(q, q.conj().T, atol=1e-14)
    for a in basis:
        for b in basis:
            assert span_residual(1j * (a @ b - b @ a), basis) < 1e-10
    # the first matrices span the generators, in their order
    for k in range(1, len(generators) + 1):
        leading = basis[: np.linalg.matrix_rank(np.array([g.ravel() for g in generators[:k]]))]
        assert all(span_residual(g, leading) < 1e-10 for g in generators[:k])


def test_anti_hermitian_generators_give_an_anti_hermitian_basis_with_real_constants():
    generators = [1j * g for g in ising(3)]
    basis = gorvu.lie_closure(generators)
    assert len(basis) == 15
    for q in basis:
        np.testing.assert_allclose(q, -q.conj().T, atol=1e-14)
    _, values = gorvu.structure_tensor(basis)
    np.testing.assert_allclose(values.imag, 0, atol=1e-10)
    # for the Hermitian basis the constants of [A, B] are imaginary instead
    _, values = gorvu.structure_tensor(gorvu.lie_closure(ising(3)))
    np.testing.assert_allclose(values.real, 0, atol=1e-10)


@pytest.mark.parametrize("scale", [1e-6, 1e-3, 1, 1e3, 1e6])
def test_dimension_ignores_scale_order_and_repeats(scale):
    generators = ising(3)
    rng = np.random.default_rng(int(np.log10(scale)) + 10)
    reordered = [scale * generators[k] for k in rng.permutation(len(generators))]
    dependent = [*reordered, reordered[0], 2 * reordered[1] - 0.5 * reordered[2]]
    assert len(gorvu.lie_closure(reordered)) == 15
    assert len(gorvu.lie_closure(dependent)) == 15
    mixed_scales = [g * 10.0 ** rng.integers(-6, 7) for g in generators]
    assert len(gorvu.lie_closure(mixed_scales)) == 15


@pytest.mark.parametrize(
    "kind",
    [
        scipy.sparse.csr_array,
        scipy.sparse.csc_matrix,
        scipy.sparse.coo_array,
        scipy.sparse.dok_matrix,
    ],
    ids=lambda kind: kind.__name__,
)
def test_sparse_generators_give_a_sparse_basis_of_their_kind(kind):
    generators = ising(4)
    dense = gorvu.lie_closure(generators)
    sparse = gorvu.lie_closure([kind(g) for g in generators])
    assert len(sparse) == len(dense) == 28
    for matrix, expected in zip(sparse, dense, strict=True):
        assert type(matrix) is kind and matrix.dtype == np.complex128
        np.testing.assert_array_equal(matrix.toarray(), expected)
        # each element of the Ising algebra is one Pauli string: d entries, not d^2
        assert matrix.nnz == 16


def test_mixed_and_zero_generators():
    mixed = [scipy.sparse.csr_array(X), Z]
    assert all(isinstance(q, np.ndarray) for q in gorvu.lie_closure(mixed))
    assert gorvu.lie_closure([np.zeros((2, 2)), np.zeros((2, 2))]) == []
    assert gorvu.lie_closure([scipy.sparse.csr_array((2, 2))]) == []
    assert len(gorvu.lie_closure([np.zeros((2, 2)), X])) == 1


def test_max_dim():
    assert len(gorvu.lie_closure(ising(3), max_dim=15)) == 15
    with pytest.raises(ValueError, match="more than max_dim = 14 dimensions"):
        gorvu.lie_closure(ising(3), max_dim=14)


BAD = {
    "empty": ([], ValueError, "generators is empty"),
    "mixed-kinds": ([X, 1j * Z], ValueError, "mix Hermitian and anti-Hermitian"),
    "neither": ([X, X + 1j * Z + np.array([[0, 1], [0, 0]])], ValueError, "neither Hermitian"),
    "unequal-shapes": ([X, np.eye(3)], ValueError, "expected (2, 2)"),
    "not-square": ([np.ones((2, 3))], ValueError, "square"),
    "non-finite": ([X, np.diag([1, np.nan])], ValueError, "non-finite"),
    "not-a-matrix": ([object()], TypeError, "generators[0] must be"),
    "not-a-sequence": (X[0, 0], TypeError, "generators must be a sequence"),
}


@pytest.mark.parametrize("case", list(BAD))
def test_bad_generators(case):
    generators, error, fragment = BAD[case]
    with pytest.raises(error) as info:
        gorvu.lie_closure(generators)
    assert fragment in str(info.value)


@pytest.mark.parametrize(
    ("max_dim", "fragment"),
    [(-1, "max_dim must not be negative"), (2**70, "max_dim must be at most")],
)
@pytest.mark.parametrize("generators", [[X], ["XX"]], ids=["matrix", "string"])
def test_max_dim_out_of_range(generators, max_dim, fragment):
    with pytest.raises(ValueError, match=fragment):
        gorvu.lie_closure(generators, max_dim=max_dim)


def test_ctrl_c_interrupts_a_long_closure():
    # two generic 40 x 40 matrices generate su(40): 1599 dimensions, many seconds
    result = run_python("""
        import signal
        import numpy as np
        import gorvu

        rng = np.random.default_rng(0)
        d = 40
        pair = []
        for _ in range(2):
            a = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
            pair.append(a + a.conj().T)
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        try:
            gorvu.lie_closure(pair)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(gorvu.lie_closure([np.eye(2)])) == 1
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"


def test_ctrl_c_interrupts_the_set_up_of_a_sparse_closure():
    # 11 qubits: the set-up clears working arrays of d^2 = 4.2 million entries, some 300 MB. A
    # Ctrl-C that comes early in the call stops it there, before most of that memory is touched.
    if SANITIZED:
        pytest.skip("the sanitizer runtime keeps its own memory")
    result = run_python("""
        import resource
        import signal
        import gorvu

        n = 11
        # two generators: read in well under the alarm's 20 ms, which then comes in the set-up
        generators = [gorvu.to_matrix("ZZ" + "I" * (n - 2)), gorvu.to_matrix("X" + "I" * (n - 1))]
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        try:
            gorvu.lie_closure(generators)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
    """)
    assert result.returncode == 0, result.stderr
    outcome, grown_mib = result.stdout.split()
    assert outcome == "interrupted"
    assert int(grown_mib) < 60


def scaled_closure_cases(scale):
    """The same three generators and one matrix of neither kind, as matrices and as strings."""
    x = np.array([[0, 1], [1, 0]], dtype=complex)
    z = np.diag([1.0, -1.0]).astype(complex)
    matrices = [np.kron(x, x), np.kron(z, np.eye(2)), np.kron(np.eye(2), z)]
    yield (
        gorvu.lie_closure(matrices),
        gorvu.lie_closure([g * scale for g in matrices]),
        [np.array([[0, 1], [0, 0]], dtype=complex) * scale],
    )
    strings = ["XX", "ZI", "IZ"]
    yield (
        [np.array(list(e.values())) for e in gorvu.lie_closure(strings)],
        [np.array(list(e.values())) for e in gorvu.lie_closure([{s: scale} for s in strings])],
        [{"X": scale, "Y": 1j * scale}],
    )


@pytest.mark.parametrize("scale", [2.0**-565, 2.0**565, 2.0**-1070, 5e-324, 1e-170, 1e170])
def test_the_closure_does_not_depend_on_the_generators_scale(scale):
    for expected, scaled, neither in scaled_closure_cases(scale):
        assert len(scaled) == len(expected) == 6
        # a power of two changes no bit; another scale only the rounding of the inputs
        if np.log2(scale).is_integer():
            assert all(np.array_equal(a, b) for a, b in zip(scaled, expected, strict=True))
        else:
            np.testing.assert_allclose(np.array(scaled), np.array(expected), atol=1e-14)
        with pytest.raises(ValueError, match="neither Hermitian nor anti-Hermitian"):
            gorvu.lie_closure(neither)
