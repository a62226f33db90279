"""The least-squares engine route by route: every route that accepts a basis gives the answer of one
least-squares solve per target, and each basis takes the route meant for it."""

import functools

import numpy as np
import pytest

import gorvu
from conftest import raises_internal
from reference import (
    PAULI,
    hermitian_gellmann,
    lstsq,
    oracle_d_coefficients,
    oracle_structure_constants,
    oracle_structure_tensor,
    pauli_strings,
    pauli_sums,
    random_basis,
    run_python,
    strings_and_overlapping_sums,
    system_of,
    tables_agree,
    tensor_basis,
)

# The engine's routes can be forced only in a build with GORVU_TEST_HOOKS (tools/sanitize.sh makes
# one); the shipped module always chooses.
pytestmark = pytest.mark.skipif(
    not hasattr(gorvu, "_pair_tensor"), reason="a build without GORVU_TEST_HOOKS"
)

ROUTES = ["monomial", "sparse", "dense"]


def string(word):
    return functools.reduce(np.kron, [PAULI[c] for c in word])


def rotated(basis, rng):
    """The same orthogonal basis seen in a random unitary frame: dense, still orthogonal."""
    d = basis[0].shape[0]
    u, _ = np.linalg.qr(rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d)))
    return [u @ b @ u.conj().T for b in basis]


Q, PA, PB, PC, R = (string(w) for w in ["XII", "ZII", "ZZI", "YIZ", "IZI"])
# Two nearly parallel sums of Pauli strings (their Gram block has condition 5e5), and a matrix a
# million times smaller than the rest that overlaps another by 5e-13 of its own norm: the exact
# table entry of (2, 3) is (1, 1000) and (1, 2).
NEARLY_PARALLEL = [PA + 1.0041 * PB, PA + PB, 500 * Q, Q @ PA + Q @ PB + Q @ PC, PC]
TINY_AND_OVERLAPPING = [1e-6 * (R + 5e-13 * PA), PA, Q, Q @ PA + Q @ PC, PC]


def reference_cases():
    """name -> (basis, the route it takes by default): dense (orthogonal, through the
    pseudo-inverse, rank-deficient), sparse (orthogonal, with overlapping groups) and one non-zero
    per row."""
    rng = np.random.default_rng(7)
    pauli = pauli_strings(2)
    return {
        "dense": (random_basis(rng, 3, 6), "dense"),
        "square-system": (random_basis(rng, 2, 4), "dense"),
        "rank-deficient": (random_basis(rng, 3, 5, rank=3), "dense"),
        "more-matrices-than-entries": (random_basis(rng, 2, 6), "dense"),
        "one-by-one": (random_basis(rng, 1, 3), "dense"),
        "rotated-gellmann-3": (rotated(gorvu.gen_gellmann(3), rng), "dense"),
        "gellmann-3": (gorvu.gen_gellmann(3), "sparse"),
        "gellmann-4": (gorvu.gen_gellmann(4), "sparse"),
        "spin-3/2": (gorvu.gen_su2(1.5), "dense"),
        "with-zero-matrix": ([*gorvu.gen_gellmann(2), np.zeros((2, 2), complex)], "dense"),
        "repeated-matrix": ([*gorvu.gen_gellmann(3), gorvu.gen_gellmann(3)[4]], "sparse"),
        "sylvester-3": (gorvu.gen_sylvester(3), "monomial"),
        "sylvester-4": (gorvu.gen_sylvester(4), "monomial"),
        "pauli-strings-2": (pauli, "monomial"),
        "pauli-strings-3": (pauli_strings(3), "monomial"),
        "permuted-rescaled-pauli": (
            [pauli[k] * (k + 1) / 3 for k in rng.permutation(15)],
            "monomial",
        ),
        "pauli-minus-one-string": (pauli_strings(2)[1:], "monomial"),
        "tensor-gellmann": (tensor_basis(hermitian_gellmann(3), 2)[:30], "sparse"),
        "pauli-sums": (pauli_sums(4, 12, 2, rng), "sparse"),
        "pauli-sums-dense": (pauli_sums(3, 10, 3, rng), "dense"),
        "pauli-sums-dependent": (pauli_sums(2, 18, 4, rng), "dense"),
        "pauli-sums-plus-strings": ([*pauli_sums(2, 3, 2, rng), *pauli], "dense"),
        "strings-and-overlapping-sums": (strings_and_overlapping_sums(), "sparse"),
    }


def as_dict(tensor):
    indices, values = tensor
    return {tuple(key): value for key, value in zip(indices.tolist(), values.tolist(), strict=True)}


@pytest.mark.parametrize("case", list(reference_cases()))
def test_tables_and_every_route_agree_with_the_oracle(case):
    basis, default = reference_cases()[case]
    f, t = oracle_structure_tensor(basis), oracle_d_coefficients(basis)
    assert tables_agree(gorvu.get_structure_constants(basis), oracle_structure_constants(basis))
    assert tables_agree(gorvu.get_d_coefficients(basis), t)
    assert gorvu._pair_tensor(basis, "commutator", "automatic")[0] == default
    accepted = []
    for route in ROUTES:
        try:
            taken, structure = gorvu._pair_tensor(basis, "commutator", route)
        except ValueError as error:
            assert str(error) == f"the {route} route does not accept this basis"
            continue
        accepted.append(taken)
        assert tables_agree(as_dict(structure), f)
        assert tables_agree(as_dict(gorvu._pair_tensor(basis, "anticommutator", route)[1]), t)
    assert default in accepted and "dense" in accepted
    # one entry per row is what the monomial route needs
    assert "monomial" not in accepted or default in ["monomial", "dense"]


@pytest.mark.parametrize(
    ("basis", "entry"), [(NEARLY_PARALLEL, (1, 1000)), (TINY_AND_OVERLAPPING, (1, 2))]
)
def test_ill_conditioned_overlaps_keep_the_first_term(basis, entry):
    # only the commutators: {B_2, B_2} of the first basis is a large multiple of the identity,
    # orthogonal to the basis, whose exact coefficients of zero no solve in doubles resolves
    k, f = gorvu.get_structure_constants(basis)[(2, 3)]
    assert k == entry[0] and abs(f - entry[1]) < 1e-9 * entry[1]
    assert gorvu._pair_tensor(basis, "commutator", "automatic")[0] == "sparse"
    expected = oracle_structure_tensor(basis)
    for route in ["sparse", "dense"]:
        assert tables_agree(as_dict(gorvu._pair_tensor(basis, "commutator", route)[1]), expected)


def nearly_dependent(rng, condition):
    """A dense basis whose last matrix lies within 1 / condition of the first."""
    basis = random_basis(rng, 4, 15)
    basis[-1] = basis[0] + basis[-1] / condition
    return basis


def dense_full(tensor, n):
    indices, values = tensor
    full = np.zeros((n, n, n), complex)
    full[tuple(indices.T)] = values
    return full


@pytest.mark.parametrize("condition", [1e4, 1e6])
def test_dense_route_errs_no_more_than_one_solve(condition):
    # the dense route applies one projector (the pseudo-inverse) to each block of targets: its
    # error must stay within that of one least-squares solve per pair, eps * condition * |x|
    basis = nearly_dependent(np.random.default_rng(int(condition)), condition)
    n = len(basis)
    oracle = oracle_structure_tensor(basis)
    expected = dense_full((np.array(list(oracle)), np.array(list(oracle.values()))), n)
    route, tensor = gorvu._pair_tensor(basis, "commutator", "automatic")
    singular = np.linalg.svd(system_of(basis), compute_uv=False)
    bound = np.finfo(float).eps * singular[0] / singular[-1] * np.abs(expected).max()
    assert route == "dense" and singular[0] / singular[-1] > condition / 10
    assert np.abs(dense_full(tensor, n) - expected).max() <= bound


def test_dense_route_gives_the_same_bits_with_1_2_and_4_blas_threads():
    # enough pairs that the dense route shares its blocks among threads when it may
    digests = set()
    for threads in [1, 2, 4]:
        result = run_python(f"""
            import hashlib, os
            os.environ["OPENBLAS_NUM_THREADS"] = "{threads}"
            import numpy as np, gorvu
            rng = np.random.default_rng(3)
            basis = list(rng.normal(size=(120, 14, 14)) + 1j * rng.normal(size=(120, 14, 14)))
            route, (indices, values) = gorvu._pair_tensor(basis, "commutator", "automatic")
            assert route == "dense"
            print(hashlib.sha256(indices.tobytes() + values.tobytes()).hexdigest())
        """)
        assert result.returncode == 0, result.stderr
        digests.add(result.stdout)
    assert len(digests) == 1


OVERFLOW_BASES = {
    "monomial": lambda: pauli_strings(2),
    "sparse": lambda: gorvu.gen_gellmann(3),
    "dense": lambda: random_basis(np.random.default_rng(1), 3, 6),
}


@pytest.mark.parametrize("route", list(OVERFLOW_BASES))
@pytest.mark.parametrize("kind", ["commutator", "anticommutator"])
def test_overflow_is_named_on_every_route(route, kind):
    basis = [1e200 * b for b in OVERFLOW_BASES[route]()]
    function = gorvu.get_structure_constants if kind == "commutator" else gorvu.get_d_coefficients
    assert gorvu._pair_tensor(OVERFLOW_BASES[route](), kind, "automatic")[0] == route
    word = "commutator" if kind == "commutator" else "anti-commutator"
    with raises_internal(f"a product overflowed: the {word} of basis matrices 0 and ") as info:
        function(basis)
    with pytest.raises(ValueError) as error:
        gorvu._pair_tensor(basis, kind, route)
    assert str(error.value) == str(info.value)
    assert str(info.value).endswith(" holds a non-finite value")


# ---- expand_targets ----------------------------------------------------------------------------


def target_cases():
    """name -> (basis, the route that expand_targets takes by default)."""
    rng = np.random.default_rng(17)
    return {
        "gellmann-4": (gorvu.gen_gellmann(4), "sparse"),
        "pauli-strings-3": (pauli_strings(3), "sparse"),
        "rescaled-sylvester-3": (
            [(k + 1) * b for k, b in enumerate(gorvu.gen_sylvester(3))],
            "sparse",
        ),
        "overlapping-sums": (strings_and_overlapping_sums(), "sparse"),
        "nearly-parallel-sums": (NEARLY_PARALLEL, "sparse"),
        "with-zero-matrix": ([*gorvu.gen_gellmann(2), np.zeros((2, 2), complex)], "dense"),
        "dense": (random_basis(rng, 3, 6), "dense"),
        "rank-deficient": (random_basis(rng, 3, 7, rank=4), "dense"),
        "more-matrices-than-entries": (random_basis(rng, 2, 6), "dense"),
        "pauli-sums-dependent": (pauli_sums(2, 18, 4, rng), "dense"),
    }


@pytest.mark.parametrize("case", list(target_cases()))
def test_expand_targets_on_every_route_is_one_least_squares_solve(case):
    basis, default = target_cases()[case]
    d = basis[0].shape[0]
    rng = np.random.default_rng(len(basis))
    targets = rng.normal(size=(7, d, d)) + 1j * rng.normal(size=(7, d, d))
    targets[0] = basis[-1]  # a basis matrix itself
    targets[1] = 0
    system = system_of(basis)
    expected = np.array([lstsq(system, t) for t in targets])
    taken, _ = gorvu._expand_targets(basis, targets, "automatic")
    assert taken == default
    accepted = []
    for route in ROUTES:
        try:
            taken, got = gorvu._expand_targets(basis, targets, route)
        except ValueError as error:
            assert str(error) == f"the {route} route does not accept this basis"
            continue
        accepted.append(taken)
        assert got.shape == (7, len(basis)) and got.dtype == np.complex128
        np.testing.assert_allclose(got, expected, atol=1e-11 * max(1, np.abs(expected).max()))
        assert not got[1].any()
    # products are the monomial route's business; the dense route takes every basis
    assert "monomial" not in accepted and "dense" in accepted
    assert default in accepted


def test_expand_targets_ignores_what_the_basis_does_not_span():
    basis = gorvu.gen_gellmann(3)  # traceless: the identity is orthogonal to all of it
    rng = np.random.default_rng(4)
    targets = rng.normal(size=(3, 3, 3)) + 1j * rng.normal(size=(3, 3, 3))
    shifted = targets + 2.5 * np.eye(3)
    for route in ["sparse", "dense"]:
        _, plain = gorvu._expand_targets(basis, targets, route)
        _, with_identity = gorvu._expand_targets(basis, shifted, route)
        np.testing.assert_allclose(with_identity, plain, atol=1e-13)


@pytest.mark.parametrize("route", ["automatic", "sparse", "dense"])
def test_expand_no_targets(route):
    _, got = gorvu._expand_targets(gorvu.gen_gellmann(3), np.zeros((0, 3, 3)), route)
    assert got.shape == (0, 8)


def test_route_argument_errors():
    basis = gorvu.gen_gellmann(2)
    with pytest.raises(ValueError, match="route must be"):
        gorvu._pair_tensor(basis, "commutator", "fast")
    with pytest.raises(ValueError, match="kind must be"):
        gorvu._pair_tensor(basis, "bracket", "dense")
    with pytest.raises(ValueError, match="targets must have shape"):
        gorvu._expand_targets(basis, np.zeros((1, 3, 3)), "dense")
