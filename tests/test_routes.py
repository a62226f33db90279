"""The least-squares engine route by route: every route that accepts a basis gives the answer of one
least-squares solve, and each basis takes the route meant for it."""

import numpy as np
import pytest

import gorvu
from reference import (
    lstsq,
    pauli_strings,
    pauli_sums,
    random_basis,
    strings_and_overlapping_sums,
    system_of,
)

ROUTES = ["monomial", "sparse", "dense"]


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
        np.testing.assert_allclose(got, expected, atol=1e-12 * max(1, np.abs(expected).max()))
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
    taken, got = gorvu._expand_targets(gorvu.gen_gellmann(3), np.zeros((0, 3, 3)), route)
    assert got.shape == (0, 8)
