"""A small typed program: mypy checks it against gorvu's type information."""

import numpy as np
from numpy.typing import NDArray

import gorvu


def commutator_coefficients(d: int, i: int, j: int) -> NDArray[np.complex128]:
    basis: list[NDArray[np.complex128]] = gorvu.gen_gellmann(d)
    table: dict[tuple[int, int], tuple[int, complex]] = gorvu.get_structure_constants(basis)
    a = np.zeros((len(basis), 1), dtype=np.complex128)
    b = np.zeros((len(basis), 1), dtype=np.complex128)
    a[i, 0] = 1
    b[j, 0] = 1
    return gorvu.cross(a, b, table)


def anticommutator_table(d: int) -> dict[tuple[int, int, int], complex]:
    return gorvu.get_d_coefficients(gorvu.gen_sylvester(d))


ladder: list[NDArray[np.float64]] = gorvu.gen_sl2(1.5)
print(commutator_coefficients(3, 3, 1).ravel(), len(anticommutator_table(2)), ladder[0].shape)


def bloch_generator(d: int, h: NDArray[np.float64]) -> NDArray[np.complex128]:
    indices, values = gorvu.structure_tensor(gorvu.gen_gellmann(d))
    killing = gorvu.killing_form((indices, values), n=d * d - 1)
    assert killing.shape == (d * d - 1, d * d - 1)
    return gorvu.adjoint((indices, values), h)


rotation: NDArray[np.complex128] = bloch_generator(2, np.array([0.0, 0.0, 1.0]))
print(rotation.shape)


def bloch_vector(rho: NDArray[np.complex128]) -> NDArray[np.complex128]:
    basis = gorvu.gen_gellmann(rho.shape[0])
    coefficients: NDArray[np.complex128] = gorvu.expand(rho, basis)
    assert np.allclose(gorvu.combine(coefficients, basis), rho - np.trace(rho) / len(rho))
    return coefficients


print(bloch_vector(np.diag([0.5, 0.5]).astype(np.complex128)).shape)
