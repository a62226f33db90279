"""Type information for the gorvu extension module."""

from collections.abc import Sequence
from typing import SupportsFloat, SupportsIndex, TypeAlias

import numpy as np
from numpy.typing import NDArray

_ComplexMatrix: TypeAlias = NDArray[np.complex128]
_RealMatrix: TypeAlias = NDArray[np.float64]
# {(i, j): (k, f)}: the lowest-index basis matrix k in [B_i, B_j] and its coefficient f
_CommutationTable: TypeAlias = dict[tuple[int, int], tuple[int, complex]]
# {(i, j, k): t}: half the coefficient of B_k in {B_i, B_j}
_CoefficientTable: TypeAlias = dict[tuple[int, int, int], complex]

__all__ = [
    "__doc__",
    "gen_sylvester",
    "gen_gellmann",
    "gen_su2",
    "gen_sl2",
    "get_structure_constants",
    "get_d_coefficients",
    "su_commutator",
    "cross",
    "dot",
]

def gen_sylvester(d: SupportsIndex) -> list[_ComplexMatrix]:
    """Generate matrix representation of su(d) via clock and shift"""

def gen_gellmann(d: SupportsIndex) -> list[_ComplexMatrix]:
    """Generate matrix representation of su(d) via Generalized Gellmann method"""

def gen_su2(j: SupportsFloat | SupportsIndex) -> list[_ComplexMatrix]:
    """Generate matrix representation of su(2) for spin j"""

def gen_sl2(j: SupportsFloat | SupportsIndex) -> list[_RealMatrix]:
    """Generate matrix representation of sl(2) for spin j"""

def get_structure_constants(basis: Sequence[_ComplexMatrix]) -> _CommutationTable:
    """Find the commutation coefficients for matrices in su(d)"""

def get_d_coefficients(basis: Sequence[_ComplexMatrix]) -> _CoefficientTable:
    """Find the anti-commutation coefficients for matrices in su(d)"""

def su_commutator(
    l_a: _ComplexMatrix,
    l_b: _ComplexMatrix,
    f_ijk: _CommutationTable,
    basis: Sequence[_ComplexMatrix],
) -> _ComplexMatrix:
    """Find the commutation result of two matrices, given the structure constants"""

def cross(l_a: _ComplexMatrix, l_b: _ComplexMatrix, f_ijk: _CommutationTable) -> _ComplexMatrix:
    """Compute the cross-product of two matrices of su(d), given the structure constants"""

def dot(l_a: _ComplexMatrix, l_b: _ComplexMatrix, f_ijk: _CoefficientTable) -> _ComplexMatrix:
    """Compute the dot-product of two matrices of su(d), given the structure constants"""
