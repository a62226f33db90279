import math

import numpy as np
import pytest

import gorvu
from conftest import raises_internal
from reference import bits

# ---- Gell-Mann ------------------------------------------------------------------------------


@pytest.mark.parametrize("d", [0, 1])
def test_gellmann_small_is_empty(d):
    assert gorvu.gen_gellmann(d) == []


def test_gellmann_2_exact():
    expected = [
        np.array([[1j, 0], [0, -1j]]),
        np.array([[0, 1], [-1, 0]], dtype=complex),
        np.array([[0, 1j], [1j, 0]]),
    ]
    got = gorvu.gen_gellmann(2)
    assert len(got) == 3
    for m, e in zip(got, expected, strict=True):
        np.testing.assert_array_equal(m, e)
    # signed zeros: the 1 of an antisymmetric pair has imaginary part -0.0, the -1 has +0.0
    assert math.copysign(1, got[1][0, 1].imag) == -1
    assert math.copysign(1, got[1][1, 0].imag) == 1


def test_gellmann_3_structure():
    got = gorvu.gen_gellmann(3)
    kinds = ["diag", "anti", "anti", "sym", "diag", "anti", "sym", "sym"]
    for m, kind in zip(got, kinds, strict=True):
        if kind == "diag":
            assert np.count_nonzero(m - np.diag(np.diag(m))) == 0
        elif kind == "sym":
            np.testing.assert_array_equal(m, m.T)
            assert np.all(m.real == 0)
        else:
            np.testing.assert_array_equal(m, -m.T)
            assert np.all(m.imag == 0)
    np.testing.assert_array_equal(got[4], 1j * math.sqrt(2.0 / 6.0) * np.diag([1, 1, -2]))
    assert got[4][2, 2] == complex(0.0, -2.0 * math.sqrt(2.0 / 6.0))


@pytest.mark.parametrize("d", [2, 3, 4, 5, 7])
def test_gellmann_algebraic_properties(d):
    basis = gorvu.gen_gellmann(d)
    assert len(basis) == d * d - 1
    stack = np.array(basis)
    np.testing.assert_allclose(np.trace(stack, axis1=1, axis2=2), 0, atol=1e-14)
    np.testing.assert_array_equal(stack, -np.conj(stack.transpose(0, 2, 1)))
    gram = np.einsum("aij,bji->ab", stack, stack)
    np.testing.assert_allclose(gram, -2 * np.eye(d * d - 1), atol=1e-13)


# ---- clock and shift ------------------------------------------------------------------------


def test_sylvester_1():
    x, z = gorvu.gen_sylvester(1)
    np.testing.assert_array_equal(x, [[1]])
    np.testing.assert_array_equal(z, [[1]])


def test_sylvester_2_bit_exact():
    theta = 6.283185307179586 / 2
    w = complex(math.cos(theta), math.sin(theta))
    assert w.real == -1.0
    x, z, xz = gorvu.gen_sylvester(2)
    np.testing.assert_array_equal(x, [[0, 1], [1, 0]])
    assert bits(z) == bits(np.array([[1, 0], [0, w]]))
    assert bits(xz) == bits(np.array([[0, w], [1, 0]]))


def test_sylvester_3_order():
    basis = gorvu.gen_sylvester(3)
    x, z = basis[0], basis[1]
    mp = np.linalg.matrix_power
    expected = [
        x,
        z,
        x @ z,
        x @ mp(z, 2),
        mp(x, 2) @ z,
        mp(x, 2) @ mp(z, 2),
        mp(x, 2) @ mp(z, 3),
        mp(x, 3) @ mp(z, 2),
    ]
    assert len(basis) == 8
    for m, e in zip(basis, expected, strict=True):
        np.testing.assert_allclose(m, e, atol=1e-12)
    np.testing.assert_allclose(basis[6], mp(x, 2), atol=1e-12)
    np.testing.assert_allclose(basis[7], mp(z, 2), atol=1e-12)


@pytest.mark.parametrize("d", [2, 3, 4, 5, 8])
def test_sylvester_against_closed_form(d):
    basis = gorvu.gen_sylvester(d)
    assert len(basis) == d * d - 1
    w = np.exp(2j * np.pi / d)
    shift = np.roll(np.eye(d), 1, axis=0)
    clock = np.diag(w ** np.arange(d))
    np.testing.assert_allclose(basis[0], shift, atol=1e-12)
    np.testing.assert_allclose(basis[1], clock, atol=1e-12)
    pairs = [
        (a, b)
        for a in range(1, d + 1)
        for b in range(1, d + 1)
        if (a, b) not in {(1, d), (d, 1), (d, d)}
    ]
    for m, (a, b) in zip(basis[2:], pairs, strict=True):
        expected = np.linalg.matrix_power(shift, a) @ np.linalg.matrix_power(clock, b)
        np.testing.assert_allclose(m, expected, atol=1e-12)
    for m in basis:
        nonzero = np.abs(m) > 1e-12
        assert np.all(nonzero.sum(axis=0) == 1) and np.all(nonzero.sum(axis=1) == 1)


def test_sylvester_0_fails_out_of_bounds():
    with raises_internal("index out of bounds"):
        gorvu.gen_sylvester(0)


@pytest.mark.parametrize(
    ("d", "fragment"),
    [(2**32, "shape too large"), (2**31, "capacity overflow")],
)
def test_sylvester_overflowing_sizes(d, fragment):
    with raises_internal(fragment):
        gorvu.gen_sylvester(d)


# ---- spin j ---------------------------------------------------------------------------------


def textbook_spin(j):
    n = int(round(2 * j)) + 1
    m = j - np.arange(n)
    jz = np.diag(m)
    jp = np.zeros((n, n))
    for k in range(1, n):
        jp[k - 1, k] = math.sqrt((j - m[k]) * (j + m[k] + 1))
    return jz, jp, jp.T.copy()


R2 = math.sqrt(2)
LADDER_07 = math.sqrt(1.0 * 1.4)

# Small spins entry by entry, compared bit for bit: J_z first, then J_x and (J+ - J-) / 2 for
# gen_su2, J+ and J- for gen_sl2. Spin 0.7 is no multiple of 1/2 and still gets 2 rows.
SMALL_SPINS = {
    ("su2", 0): [[[0]], [[0]], [[0]]],
    ("su2", 0.5): [[[0.5, 0], [0, -0.5]], [[0, 0.5], [0.5, 0]], [[0, 0.5], [-0.5, 0]]],
    ("su2", 1): [
        np.diag([1.0, 0, -1]),
        R2 / 2 * np.array([[0, 1, 0], [1, 0, 1], [0, 1, 0]]),
        R2 / 2 * np.array([[0, 1, 0], [-1, 0, 1], [0, -1, 0]]),
    ],
    ("su2", 0.7): [
        [[0.7, 0], [0, 0.7 - 1]],
        [[0, (LADDER_07 + 0.0) * 0.5], [(0.0 + LADDER_07) * 0.5, 0]],
        [[0, (LADDER_07 - 0.0) * 0.5], [(0.0 - LADDER_07) * 0.5, 0]],
    ],
    ("sl2", 0): [[[0]], [[0]], [[0]]],
    ("sl2", 0.5): [[[0.5, 0], [0, -0.5]], [[0, 1], [0, 0]], [[0, 0], [1, 0]]],
    ("sl2", 1): [
        np.diag([1.0, 0, -1]),
        [[0, R2, 0], [0, 0, R2], [0, 0, 0]],
        [[0, 0, 0], [R2, 0, 0], [0, R2, 0]],
    ],
    ("sl2", 0.7): [[[0.7, 0], [0, 0.7 - 1]], [[0, LADDER_07], [0, 0]], [[0, 0], [LADDER_07, 0]]],
}


@pytest.mark.parametrize(("kind", "j"), list(SMALL_SPINS))
def test_small_spins_exactly(kind, j):
    got = gorvu.gen_su2(j) if kind == "su2" else gorvu.gen_sl2(j)
    dtype = np.complex128 if kind == "su2" else np.float64
    assert len(got) == 3
    for matrix, expected in zip(got, SMALL_SPINS[(kind, j)], strict=True):
        assert matrix.dtype == dtype
        # np.array(..., dtype) gives every imaginary part +0.0, as the generator must
        assert bits(matrix) == bits(np.array(expected, dtype=dtype))


@pytest.mark.parametrize("j", [0, 0.5, 1, 1.5, 2, 3.5, 7, 12.5])
def test_spin_relations(j):
    jz, jp, jm = gorvu.gen_sl2(j)
    assert jz.dtype == np.float64 and jz.shape == (int(2 * j) + 1,) * 2
    np.testing.assert_array_equal(jm, jp.T)
    np.testing.assert_allclose(jz @ jp - jp @ jz, jp, atol=1e-12)
    np.testing.assert_allclose(jz @ jm - jm @ jz, -jm, atol=1e-12)
    np.testing.assert_allclose(jp @ jm - jm @ jp, 2 * jz, atol=1e-10)
    for mine, theirs in zip((jz, jp, jm), textbook_spin(j), strict=True):
        np.testing.assert_allclose(mine, theirs, atol=1e-12)
    sz, sx, antisym = gorvu.gen_su2(j)
    np.testing.assert_array_equal(sz, jz)
    np.testing.assert_array_equal(sx, (jp + jm) * 0.5)
    np.testing.assert_array_equal(antisym, (jp - jm) * 0.5)
    # the third matrix is i * J_y: [J_z, J_x] = i J_y
    np.testing.assert_allclose(sz @ sx - sx @ sz, antisym, atol=1e-10)


@pytest.mark.parametrize("function", [gorvu.gen_su2, gorvu.gen_sl2])
@pytest.mark.parametrize(
    ("j", "fragment"),
    [
        (-0.25, "index out of bounds"),
        (-0.5, "length of the run"),
        (-0.75, "length of the run"),
        (-1, "length of the run"),
        (-2, "length of the run"),
        (float("nan"), "length of the run"),
        (float("-inf"), "length of the run"),
        (float("inf"), "shape too large"),
        (1e12, "shape too large"),
        (8e8, "capacity overflow"),
    ],
)
def test_spin_failures(function, j, fragment):
    with raises_internal(fragment):
        function(j)
