"""Matrix representations of su(d), su(2) and sl(2): bases, structure constants and the algebra of
coefficient vectors.

This file is the one source of the module's reference documentation. The nine functions of
``__all__`` keep fixed one-line docstrings at run time; the others carry the docstrings below,
copied into the module when it is built.
"""

from collections.abc import Callable, Mapping, Sequence
from typing import Any, SupportsFloat, SupportsIndex, TypeAlias, TypedDict

import numpy as np
from numpy.typing import ArrayLike, NDArray

_ComplexMatrix: TypeAlias = NDArray[np.complex128]
_RealMatrix: TypeAlias = NDArray[np.float64]
# {(i, j): (k, f)}: the lowest-index basis matrix k in [B_i, B_j] and its coefficient f
_CommutationTable: TypeAlias = dict[tuple[int, int], tuple[int, complex]]
# {(i, j, k): t}: half the coefficient of B_k in {B_i, B_j}
_CoefficientTable: TypeAlias = dict[tuple[int, int, int], complex]
# (indices, values): an (nnz, 3) int64 array of (i, j, k) and the nnz complex128 values
_Tensor: TypeAlias = tuple[NDArray[np.int64], NDArray[np.complex128]]
# a square matrix given as a NumPy array (or anything NumPy turns into one) or a SciPy sparse
# matrix or array
_AnyMatrix: TypeAlias = ArrayLike | Any
# a sum of strings: one string (coefficient 1) or a mapping from strings to coefficients
_Term: TypeAlias = str | Mapping[str, complex]

class _Component(TypedDict):
    """One part of an algebra, as decompose returns it."""

    type: str
    dim: int
    rank: int
    basis: list[Any]

class _Commutant(TypedDict):
    """The commutant of a set of operators, as commutant returns it."""

    dim: int
    generators: list[Any]
    basis: list[Any] | None
    centre: list[Any] | None

class _KakInfo(TypedDict):
    """How kak's answer was reached."""

    residual: float
    iterations: int

class _Part(TypedDict):
    """One part of an algebra, as classify returns it."""

    type: str
    dim: int
    rank: int

__version__: str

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
    """Generate matrix representation of su(d) via clock and shift

    The shift X (X e_c = e_(c+1 mod d)), the clock Z = diag(1, w, w^2, ...) with
    w = exp(2 pi i / d), then the products X^a Z^b for a, b = 1 ... d with b running fastest,
    leaving out the three that equal X, Z and the identity again.

    Parameters
    ----------
    d : int
        The dimension, at least 1.

    Returns
    -------
    list of ndarray
        d^2 - 1 complex128 arrays of shape (d, d) for d >= 2 (X and Z for d = 1). Each has one
        non-zero entry in every row and column, and Z X = w X Z.

    Raises
    ------
    InternalFailureException
        For d = 0 (an index out of bounds) or a d whose matrices cannot be sized.
    MemoryError
        For a d whose matrices do not fit in memory.

    Examples
    --------
    >>> shift, clock, *products = gorvu.gen_sylvester(3)
    >>> len(products)
    6
    """

def gen_gellmann(d: SupportsIndex) -> list[_ComplexMatrix]:
    """Generate matrix representation of su(d) via Generalized Gellmann method

    The matrices i lambda(j, k) for the generalized Gell-Mann matrices lambda, pairs
    (j, k) = (1, 1), (1, 2), ... with k running fastest and (d, d) left out: symmetric for j > k,
    antisymmetric for j < k, diagonal for j = k. Because of the factor i they are anti-Hermitian
    and traceless, with tr(B_a B_b) = -2 delta_ab.

    Parameters
    ----------
    d : int
        The dimension.

    Returns
    -------
    list of ndarray
        d^2 - 1 complex128 arrays of shape (d, d); empty for d < 2.

    Raises
    ------
    InternalFailureException
        For a d whose list cannot be sized.
    MemoryError
        For a d whose matrices do not fit in memory.

    Examples
    --------
    >>> basis = gorvu.gen_gellmann(3)
    >>> len(basis), basis[0].shape
    (8, (3, 3))
    """

def gen_su2(j: SupportsFloat | SupportsIndex) -> list[_ComplexMatrix]:
    """Generate matrix representation of su(2) for spin j

    J_z, J_x = (J+ + J-) / 2 and (J+ - J-) / 2 in dimension n = 2j + 1, rows ordered by descending
    magnetic number m = j, j - 1, ... The third matrix is real and antisymmetric: it is i J_y, not
    the Hermitian J_y, so that [J_z, J_x] equals it.

    Parameters
    ----------
    j : float
        The spin. Spins that are not multiples of 1/2 give matrices by the same formulas.

    Returns
    -------
    list of ndarray
        Three complex128 arrays of shape (n, n).

    Raises
    ------
    InternalFailureException
        For a negative, NaN or infinite spin.

    Examples
    --------
    >>> jz, jx, i_jy = gorvu.gen_su2(0.5)
    >>> jz.real
    array([[ 0.5,  0. ],
           [ 0. , -0.5]])
    """

def gen_sl2(j: SupportsFloat | SupportsIndex) -> list[_RealMatrix]:
    """Generate matrix representation of sl(2) for spin j

    J_z, J+ and J- in dimension n = 2j + 1, rows ordered by descending magnetic number, with
    [J_z, J+] = J+, [J_z, J-] = -J- and [J+, J-] = 2 J_z.

    Parameters
    ----------
    j : float
        The spin.

    Returns
    -------
    list of ndarray
        Three float64 arrays of shape (n, n).

    Raises
    ------
    InternalFailureException
        For a negative, NaN or infinite spin.

    Examples
    --------
    >>> jz, jplus, jminus = gorvu.gen_sl2(1)
    >>> float(jplus[0, 1] ** 2)
    2.0000000000000004
    """

def get_structure_constants(basis: Sequence[_ComplexMatrix]) -> _CommutationTable:
    """Find the commutation coefficients for matrices in su(d)

    For each ordered pair i != j the commutator [B_i, B_j] is expanded in the basis by least
    squares (the minimum-norm solution; singular values up to max(d^2, N) 2^-53 times the largest
    count as zero). The entry records the lowest index k whose coefficient is not negligible (both
    parts at most 1e-8) and only that coefficient. Use structure_tensor for every term.

    Parameters
    ----------
    basis : sequence of ndarray
        N two-dimensional complex128 arrays, normally d x d.

    Returns
    -------
    dict
        {(i, j): (k, f)}; pairs whose commutator vanishes have no entry.

    Raises
    ------
    TypeError
        For a basis that is not a sequence of two-dimensional complex128 arrays.
    InternalFailureException
        For an empty basis, matrices that do not multiply, or a basis holding NaN or infinity.

    Examples
    --------
    >>> f = gorvu.get_structure_constants(gorvu.gen_gellmann(2))
    >>> f[(0, 1)]  # [B_0, B_1] = 2 B_2
    (2, (2+0j))
    """

def get_d_coefficients(basis: Sequence[_ComplexMatrix]) -> _CoefficientTable:
    """Find the anti-commutation coefficients for matrices in su(d)

    For each ordered pair (i, j), half of every non-negligible coefficient of the least-squares
    expansion of {B_i, B_j}, less I/d when i = j. For the Gell-Mann basis
    {B_i, B_j} = -(4/d) delta_ij I + 2 sum_k t_ijk B_k.

    Parameters
    ----------
    basis : sequence of ndarray
        N two-dimensional complex128 arrays, normally d x d.

    Returns
    -------
    dict
        {(i, j, k): t}.

    Raises
    ------
    TypeError
        For a basis that is not a sequence of two-dimensional complex128 arrays.
    InternalFailureException
        For an empty basis, matrices that do not multiply, or a basis holding NaN or infinity.

    Examples
    --------
    >>> gorvu.get_d_coefficients([np.eye(2, dtype=complex)])
    {(0, 0, 0): (0.75+0j)}
    """

def su_commutator(
    l_a: _ComplexMatrix,
    l_b: _ComplexMatrix,
    f_ijk: _CommutationTable,
    basis: Sequence[_ComplexMatrix],
) -> _ComplexMatrix:
    """Find the commutation result of two matrices, given the structure constants

    The N x N matrix sum of (a_i b_j) f basis[k] over the table entries (i, j) -> (k, f), dropping
    terms a_i b_j f whose modulus is at most 1e-8. Coefficients are numbered in row-major order
    of the arrays' entries.

    Parameters
    ----------
    l_a, l_b : ndarray
        Two-dimensional complex128 arrays of coefficients.
    f_ijk : dict
        A table as get_structure_constants returns.
    basis : sequence of ndarray
        The basis; N is the row count of basis[0].

    Returns
    -------
    ndarray
        A complex128 array of shape (N, N).

    Raises
    ------
    TypeError, ValueError, OverflowError
        For arguments of the wrong kind.
    InternalFailureException
        For an empty basis, or a table index beyond it in a term that is kept.

    Examples
    --------
    >>> basis = gorvu.gen_sylvester(2)
    >>> f = gorvu.get_structure_constants(basis)
    >>> a, b = np.eye(3, dtype=complex)[:, :1], np.eye(3, dtype=complex)[:, 1:2]
    >>> gorvu.su_commutator(a, b, f, basis).shape
    (2, 2)
    """

def cross(l_a: _ComplexMatrix, l_b: _ComplexMatrix, f_ijk: _CommutationTable) -> _ComplexMatrix:
    """Compute the cross-product of two matrices of su(d), given the structure constants

    An array shaped like l_a whose column 0 holds, in row k, the sum of (f a_i) b_j over the table
    entries (i, j) -> (k, f) with k below the row count of l_a: the coefficients of the
    commutator, as far as the table holds it.

    Parameters
    ----------
    l_a, l_b : ndarray
        Two-dimensional complex128 arrays of coefficients.
    f_ijk : dict
        A table as get_structure_constants returns.

    Returns
    -------
    ndarray
        A complex128 array shaped like l_a.

    Raises
    ------
    TypeError, ValueError, OverflowError
        For arguments of the wrong kind.

    Examples
    --------
    >>> f = gorvu.get_structure_constants(gorvu.gen_gellmann(2))
    >>> a, b = np.eye(3, dtype=complex)[:, :1], np.eye(3, dtype=complex)[:, 1:2]
    >>> gorvu.cross(a, b, f).ravel()
    array([0.+0.j, 0.+0.j, 2.+0.j])
    """

def dot(l_a: _ComplexMatrix, l_b: _ComplexMatrix, f_ijk: _CoefficientTable) -> _ComplexMatrix:
    """Compute the dot-product of two matrices of su(d), given the structure constants

    An array shaped like l_a whose column 0 holds, in row k, the sum of (t a_i) b_j, where t is the
    value of the first of the arrangements (i, j, k), (i, k, j), (j, i, k), (j, k, i), (k, i, j),
    (k, j, i) that the table holds.

    Parameters
    ----------
    l_a, l_b : ndarray
        Two-dimensional complex128 arrays of coefficients.
    f_ijk : dict
        A table as get_d_coefficients returns.

    Returns
    -------
    ndarray
        A complex128 array shaped like l_a.

    Raises
    ------
    TypeError, ValueError, OverflowError
        For arguments of the wrong kind.

    Examples
    --------
    >>> a = np.array([[1], [2], [3]], dtype=complex)
    >>> gorvu.dot(a, a, {(0, 1, 2): 1}).ravel()
    array([12.+0.j,  6.+0.j,  4.+0.j])
    """

def structure_tensor(
    basis: Sequence[_AnyMatrix] | Sequence[_Term], d: SupportsIndex | None = None
) -> _Tensor:
    """Every coefficient of every commutator of a basis, as arrays.

    For each ordered pair i != j, the commutator [B_i, B_j] is expanded in the basis by least
    squares, with the rank rule and the 1e-8 threshold of get_structure_constants, and every
    coefficient that is not negligible is kept: T_ijk with [B_i, B_j] = sum_k T_ijk B_k. The entry
    of get_structure_constants for (i, j) is the first k of (i, j) here.

    Parameters
    ----------
    basis : sequence of matrices, or of strings and sums of strings
        N square matrices of one size: NumPy arrays (or anything NumPy turns into a
        two-dimensional array of numbers) or SciPy sparse matrices or arrays of any format. Each
        is read once and only its non-zero entries are kept. Or N strings or sums of strings, as
        lie_closure takes them: the result is the tensor of the same basis as matrices (to
        rounding, orthogonal or not, dependent or not), with no matrix formed: the least squares
        runs over the distinct strings of the basis.
    d : int, optional
        The site dimension of qudit strings (see lie_closure); Pauli strings without it.

    Returns
    -------
    indices : ndarray
        An (nnz, 3) int64 array of (i, j, k) in lexicographic order.
    values : ndarray
        The nnz complex128 coefficients.

    Raises
    ------
    TypeError
        For a basis that is not a sequence of matrices of numbers or of strings, or that mixes
        the two.
    ValueError
        For an empty basis, matrices that are not square or not of one size, NaN or infinity,
        strings that cannot be read or differ in length, or a product or coefficient beyond the
        double range (strings far from the unit range are scaled by powers of two first).

    Examples
    --------
    >>> indices, values = gorvu.structure_tensor(gorvu.gen_gellmann(2))
    >>> indices[0].tolist(), complex(values[0])
    ([0, 1, 2], (2+0j))
    >>> indices, values = gorvu.structure_tensor(["X", "Y", "Z"])  # [X, Y] = 2i Z
    >>> indices[0].tolist(), complex(values[0])
    ([0, 1, 2], 2j)
    """

def d_tensor(
    basis: Sequence[_AnyMatrix] | Sequence[_Term], d: SupportsIndex | None = None
) -> _Tensor:
    """The d-coefficients of a basis as arrays: the entries of get_d_coefficients.

    For each ordered pair (i, j), half of every coefficient of the least-squares expansion of
    {B_i, B_j} (less I/d when i = j) that is not negligible: D_ijk with
    {B_i, B_j} = 2 sum_k D_ijk B_k + (the part outside the span of the basis).

    Parameters
    ----------
    basis : sequence of matrices, or of strings and sums of strings
        As for structure_tensor.
    d : int, optional
        As for structure_tensor.

    Returns
    -------
    indices : ndarray
        An (nnz, 3) int64 array of (i, j, k) in lexicographic order.
    values : ndarray
        The nnz complex128 coefficients.

    Raises
    ------
    TypeError, ValueError
        As for structure_tensor.

    Examples
    --------
    >>> indices, values = gorvu.d_tensor([np.eye(2)])
    >>> values
    array([0.75+0.j])
    """

def contract(tensor: _Tensor, a: ArrayLike, b: ArrayLike) -> NDArray[np.complex128]:
    """c_k = sum over (i, j) of a_i b_j T_ijk, for one pair of vectors or many at once.

    With the structure tensor this gives the coefficients of the commutator of sum a_i B_i and
    sum b_j B_j, every term included; with the d tensor, the symmetric product.

    Parameters
    ----------
    tensor : tuple of ndarray
        (indices, values) as structure_tensor returns.
    a, b : array_like
        Arrays of shape (N,), or (N, m) for m pairs of vectors taken column by column.

    Returns
    -------
    ndarray
        A complex128 array of the shape of a.

    Raises
    ------
    TypeError, ValueError
        For a tensor that is not (indices, values), vectors of other shapes, a tensor index of N or
        more, or NaN or infinity.

    Examples
    --------
    >>> tensor = gorvu.structure_tensor(gorvu.gen_gellmann(2))
    >>> gorvu.contract(tensor, [1, 0, 0], [0, 1, 0])
    array([0.+0.j, 0.+0.j, 2.+0.j])
    """

def adjoint(tensor: _Tensor, a: ArrayLike) -> NDArray[np.complex128]:
    """The matrix of x -> contract(tensor, a, x): the adjoint action of a.

    M[k, j] = sum over i of a_i T_ijk. With the structure tensor, dx/dt = adjoint(tensor, h) x is
    the Bloch-vector form of dX/dt = [H, X].

    Parameters
    ----------
    tensor : tuple of ndarray
        (indices, values) as structure_tensor returns.
    a : array_like
        A vector of shape (N,).

    Returns
    -------
    ndarray
        A complex128 array of shape (N, N).

    Raises
    ------
    TypeError, ValueError
        As for contract.

    Examples
    --------
    >>> tensor = gorvu.structure_tensor(gorvu.gen_gellmann(2))
    >>> gorvu.adjoint(tensor, [0, 0, 1]).real
    array([[ 0., -2.,  0.],
           [ 2.,  0.,  0.],
           [ 0.,  0.,  0.]])
    """

def expand(
    matrices: Any,
    basis: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
) -> NDArray[np.complex128]:
    """The coefficients of matrices in a basis: c with sum_a c_a B_a closest to each matrix.

    The least-squares solution of smallest norm, by the rank rule of the tables (singular values
    up to max(d^2, N) 2^-53 times the largest count as zero), so it is exact for a matrix in the
    span of the basis, is the orthogonal projection for an orthogonal basis, and is what
    np.linalg.lstsq gives for any other, dependent bases included. The part of a matrix outside
    the span (the identity, for a traceless basis) leaves no trace: the generalized Bloch vector
    of a density matrix rho is expand(rho - I/d, basis). A sparse basis is read once and costs
    what its non-zero entries cost per matrix.

    Parameters
    ----------
    matrices : array_like, SciPy sparse matrix, or strings
        One d x d matrix (an array of shape (d, d) or a SciPy sparse matrix), or m of them (an
        array of shape (m, d, d) or a sequence of matrices); finite numbers. For a basis of
        strings: one term (a string or a mapping from strings to numbers) or a sequence of terms,
        on the basis's sites. An empty sequence is m = 0 matrices, as an array of shape (0, d, d)
        is.
    basis : sequence of matrices, or of strings and sums of strings
        N square matrices of size d, as for structure_tensor, or N terms as lie_closure takes
        them: the least squares then runs over the basis's strings, orthonormal under
        tr(A^H B) / d^n, and a target's part on other strings drops out.
    d : int, optional
        The site dimension of qudit strings, as for lie_closure.

    Returns
    -------
    ndarray
        A complex128 array of shape (N,) for one matrix, (m, N) for m: one row per matrix, the
        form combine takes back.

    Raises
    ------
    TypeError
        For matrices or a basis that are not matrices of numbers.
    ValueError
        For matrices of another shape or size than the basis, an empty basis, matrices of a basis
        that are not square or not of one size, or NaN or infinity.

    Examples
    --------
    >>> x, z = np.array([[0, 1], [1, 0]]), np.diag([1, -1])
    >>> gorvu.expand([[1, 2], [2, -1]], [x, z]).real
    array([2., 1.])
    >>> basis = ["XX", {"ZI": 1, "IZ": 1}]
    >>> gorvu.expand({"XX": 2, "ZI": 1, "IZ": 1, "YY": 5}, basis).real
    array([2., 1.])
    >>> rho = np.array([[0.75, 0.25], [0.25, 0.25]])
    >>> gorvu.expand(rho - np.eye(2) / 2, [x, np.array([[0, -1j], [1j, 0]]), z]).real
    array([0.25, 0.  , 0.25])
    """

def combine(
    coefficients: ArrayLike,
    basis: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
) -> Any:
    """The matrices sum_a c_a B_a of coefficient vectors c in a basis: the inverse of expand.

    Parameters
    ----------
    coefficients : array_like
        One vector of shape (N,), or m vectors as the rows of an (m, N) array, N the size of the
        basis; finite numbers.
    basis : sequence of matrices, or of strings and sums of strings
        N square matrices of one size d, as for structure_tensor, each read once with only its
        non-zero entries used, so that a sum costs what its terms hold; or N terms as lie_closure
        takes them (Pauli strings and their sums, or qudit strings with d given).
    d : int, optional
        The site dimension of qudit strings, as for lie_closure.

    Returns
    -------
    ndarray, SciPy sparse matrix or dict, or a list of them
        For NumPy matrices: a complex128 array of shape (d, d) for one vector, (m, d, d) for m.
        When every basis matrix is a SciPy sparse matrix or array, the result is sparse too: of the
        first one's kind (sparse matrix or sparse array) and format, one for a vector of shape (N,)
        and a list of m for an (m, N) array. For strings: a dict {string: complex} in the basis's
        form, or a list of m of them; a zero sum is the identity with coefficient 0, such as
        {'II': 0j}, so that it keeps its number of sites and to_matrix, expand and lie_closure
        take it as they take any sum.

    Raises
    ------
    TypeError
        For coefficients or matrices that are not numbers.
    ValueError
        For coefficients of another shape or length than the basis, an empty basis, matrices that
        are not square or not of one size, NaN or infinity, or a sum of strings that overflows.

    Examples
    --------
    >>> x, z = np.array([[0, 1], [1, 0]]), np.diag([1, -1])
    >>> gorvu.combine([2, 1], [x, z]).real
    array([[ 1.,  2.],
           [ 2., -1.]])
    >>> gorvu.combine([[1, 0], [0, 1]], [x, z]).shape
    (2, 2, 2)
    >>> gorvu.combine([2, 1], ["XX", {"ZI": 1, "IZ": 1}])
    {'XX': (2+0j), 'ZI': (1+0j), 'IZ': (1+0j)}
    """

def killing_form(tensor: _Tensor, n: SupportsIndex | None = None) -> NDArray[np.complex128]:
    """The matrix K_ab = sum over (c, d) of T_acd T_bdc: tr(ad(B_a) ad(B_b)) for a structure tensor.

    Parameters
    ----------
    tensor : tuple of ndarray
        (indices, values) as structure_tensor returns.
    n : int, optional
        The size N of the basis; by default one more than the largest index of the tensor. An
        index of n or more is refused, as contract and adjoint refuse it.

    Returns
    -------
    ndarray
        A complex128 array of shape (n, n).

    Raises
    ------
    TypeError, ValueError
        For a tensor that is not (indices, values), a negative n or one below an index of the
        tensor, or NaN or infinity.

    Examples
    --------
    >>> tensor = gorvu.structure_tensor(gorvu.gen_gellmann(2))
    >>> gorvu.killing_form(tensor).real  # 2d tr(B_a B_b) = -8 delta_ab
    array([[-8.,  0.,  0.],
           [ 0., -8.,  0.],
           [ 0.,  0., -8.]])
    """

def lie_closure(
    generators: Sequence[_AnyMatrix] | Sequence[_Term],
    max_dim: SupportsIndex | None = None,
    d: SupportsIndex | None = None,
) -> list[Any]:
    """The Lie algebra that a set of matrices or strings generates: an orthonormal basis of it.

    The smallest real vector space that contains the generators and is closed under the
    commutator, taken as [A, B] for anti-Hermitian generators and as i [A, B] for Hermitian ones so
    that it stays Hermitian: for the terms H_k of a Hamiltonian, the dynamical Lie algebra. The
    basis is orthonormal under Re tr(X^H Y) and of the generators' kind (each element is built as
    an exactly Hermitian matrix, times i for anti-Hermitian generators), traceless when every
    generator is, and its first matrices span the generators, in their order; its dimension never
    exceeds that of the space it lives in (d^2 - 1 for traceless generators, d^2 otherwise).

    Rounding never enters as a direction. Commutators are formed of the nested commutators of the
    generators as they came (each scaled to unit norm), never of orthogonalised vectors, and the
    one that stands furthest outside the span so far is taken first. What is left of a commutator
    outside the span is measured against its unit factors (a generator against its own norm) and
    compared with u sqrt(t + k), u = 2^-53, the rounding that forming it over t coordinates and
    orthogonalising it against k basis elements leave (plus what its factors carry): up to 1024
    times that it is rounding, from 65536 times that it is a new dimension. Every commutator of a
    generator with an element is judged this way, so the basis is closed to that tolerance.
    Rescaling, reordering or repeating generators does not change the dimension or the span.

    When a residual falls between the two levels, double precision cannot tell whether it is a
    new direction, and lie_closure raises ValueError ("cannot decide the algebra's dimension")
    with the residual and both levels rather than guess. Generators whose terms differ in size by
    many orders of magnitude (a term 1e-3 of another, reached through several commutators) do
    this; rescale such terms, drop the smallest, or close the algebra of the large terms first.

    Generators given as strings never become matrices, so chains of a hundred sites close in
    seconds. A Pauli string is a str over I, X, Y and Z, one letter per site: "XZ" is kron(X, Z).
    A qudit string (d given) has one word per site, separated by spaces: I, or X^a Z^b written
    X<a>Z<b> with powers 1 ... d - 1 (a power of 1 and a factor of power 0 left out), from the
    shift X and clock Z of gen_sylvester(d): "X2Z I Z" is kron(X^2 Z, I, Z). At d = 2 the qudit
    "XZ" is the Pauli -1j * "Y" (Y = i X Z). A sum is a mapping from strings of one length to
    coefficients, such as {"XXI": 1.0, "IYY": 0.5}; a str alone has coefficient 1. The basis then
    comes back as sums in the same form, orthonormal under Re tr(X^H Y) / d^n (a single string
    has a coefficient of modulus 1), and the same rules hold with norms of that inner product;
    to_matrix turns the sums into matrices.

    Parameters
    ----------
    generators : sequence of matrices, or of strings and sums of strings
        d x d matrices, all Hermitian or all anti-Hermitian: NumPy arrays (or anything NumPy turns
        into a two-dimensional array of numbers) or SciPy sparse matrices or arrays. Or strings
        and sums of strings on one number of sites, all Hermitian (for Pauli strings: real
        coefficients) or all anti-Hermitian.
    max_dim : int, optional
        Stop with ValueError as soon as the dimension would pass it; one too large for a C
        integer is a ValueError too, as a d too large is.
    d : int, optional
        The dimension of each site of qudit strings, 2 to 65536; without it, strings are Pauli
        strings.

    Returns
    -------
    list of ndarray, of SciPy sparse matrices, or of dict
        For matrices, complex128 arrays of shape (d, d); when every generator is a SciPy sparse
        matrix or array, sparse matrices of the first generator's kind (sparse matrix or sparse
        array) and format, so that a sparse algebra costs what its matrices hold, not d^2 each.
        For strings, dicts {string: complex} in the generators' form. Empty when every generator
        is zero.

    Raises
    ------
    TypeError
        For generators that are neither matrices of numbers nor strings or that mix the two, keys
        that are not str, coefficients that are not numbers, or d given with matrices.
    ValueError
        For no generators, matrices of unequal or non-square shapes, NaN or infinity, unknown
        letters, empty strings, strings of different lengths, powers out of range, generators
        that mix Hermitian and anti-Hermitian matrices or are of neither kind, an algebra of
        more than max_dim dimensions, or a dimension that double precision cannot decide (see
        above).

    Examples
    --------
    >>> x, z = np.array([[0, 1], [1, 0]]), np.array([[1, 0], [0, -1]])
    >>> len(gorvu.lie_closure([x, z]))  # X, Z and i[X, Z] = 2Y: su(2)
    3
    >>> len(gorvu.lie_closure([np.kron(x, x), np.kron(z, np.eye(2))]))
    3
    >>> len(gorvu.lie_closure(["XX", "ZI", "IZ"]))  # the Ising chain of two sites: so(4)
    6
    >>> gorvu.lie_closure(["X", "Z"])  # i[X, Z] = 2Y
    [{'X': (1+0j)}, {'Z': (1+0j)}, {'Y': (1+0j)}]
    >>> qutrits = [{"X I": 1, "X2 I": 1}, {"Z I": 1, "Z2 I": 1}, {"X X2": 1, "X2 X": 1}]
    >>> len(gorvu.lie_closure(qutrits, d=3))  # X + X^2 is Hermitian: X^H = X^2
    12
    """

def to_matrix(
    term: _Term, d: SupportsIndex | None = None, dense: bool = False
) -> NDArray[np.complex128] | Any:
    """The d^n x d^n matrix of a string or a sum of strings.

    Site 0 is the leftmost factor of the Kronecker product. Pauli letters stand for the Pauli
    matrices; qudit strings are built from the shift X and clock Z of gen_sylvester(d), each
    site's X^a Z^b with the entries of the same products of X and Z as gen_sylvester's matrices.
    to_strings turns the matrix back into the same sum.

    Parameters
    ----------
    term : str or mapping
        A string or a mapping from strings of one length to coefficients, as lie_closure takes
        them. The zero operator is a sum whose coefficients are all 0, such as {'II': 0j} as
        combine and to_strings return it; an empty mapping has no size and is refused.
    d : int, optional
        The dimension of each site of qudit strings; Pauli strings without it.
    dense : bool, optional
        Return a NumPy array even where SciPy is installed.

    Returns
    -------
    scipy.sparse.csr_array or ndarray
        The complex128 matrix: a SciPy CSR array where SciPy is installed and dense is false, a
        NumPy array otherwise.

    Raises
    ------
    TypeError, ValueError
        For a term that lie_closure would refuse, as one that repeats a string whose coefficients
        sum beyond the double range.
    MemoryError
        For a matrix too large for memory.

    Examples
    --------
    >>> gorvu.to_matrix({"XZ": 1}, dense=True).real
    array([[ 0.,  0.,  1.,  0.],
           [ 0.,  0.,  0., -1.],
           [ 1.,  0.,  0.,  0.],
           [ 0., -1.,  0.,  0.]])
    >>> gorvu.to_matrix("Y", dense=True)
    array([[0.+0.j, 0.-1.j],
           [0.+1.j, 0.+0.j]])
    """

def to_strings(matrix: _AnyMatrix, d: SupportsIndex | None = None) -> dict[str, complex]:
    """The expansion of a d^n x d^n matrix in strings of n sites.

    The coefficient of each string S is tr(S^H M) / d^n, for the strings that to_matrix builds;
    coefficients below 1e-13 of the matrix's norm tr(M^H M) / d^n (rounding) are left out, so
    that to_matrix(to_strings(M)) is M to rounding.

    Parameters
    ----------
    matrix : matrix
        A square NumPy array (or anything NumPy turns into one) or SciPy sparse matrix or array of
        size d^n, n >= 1.
    d : int, optional
        The dimension of each site of qudit strings; Pauli strings (d = 2) without it.

    Returns
    -------
    dict
        {string: complex} in the form that d selects; for the zero matrix, the identity with
        coefficient 0, such as {'II': 0j} (a sum with no string would not say its size).

    Raises
    ------
    TypeError, ValueError
        For a matrix that structure_tensor would refuse, or one whose size is not a power of d.

    Examples
    --------
    >>> gorvu.to_strings(np.array([[1, 1], [1, -1]]))
    {'Z': (1+0j), 'X': (1+0j)}
    >>> expansion = gorvu.to_strings(gorvu.gen_sylvester(3)[3], d=3)
    >>> {s: complex(np.round(c, 12)) for s, c in expansion.items()}  # X Z^2
    {'XZ2': (1+0j)}
    """

def decompose(
    algebra: Sequence[_AnyMatrix] | Sequence[_Term], d: SupportsIndex | None = None
) -> list[_Component]:
    """Which compact Lie algebra a basis spans: its centre and its simple ideals, with their types.

    A real Lie algebra of Hermitian matrices (bracket i[A, B]) or of anti-Hermitian ones (bracket
    [A, B]) is compact, so it is the sum of its centre and of simple ideals that commute with one
    another. Each simple ideal is named by its Dynkin diagram, read from the algebra itself: a
    generic element h has a Cartan subalgebra t as its centraliser, ad_h turns the rest of the
    algebra in real planes, one per pair of roots, and the roots, their inner products and the
    simple roots among them give the diagram. Dimension and rank alone would not do: so(2k + 1)
    and sp(k) share both.

    Names are canonical, so that isomorphic algebras compare equal: "su(k)" for k >= 2 (so(3) and
    sp(1) are "su(2)", so(6) is "su(4)" and so(4) is two "su(2)"), "so(k)" for k = 5 and k >= 7
    (sp(2) is "so(5)"), "sp(k)" for k >= 3 (rank k, dimension k(2k + 1), inside su(2k)), "g2",
    "f4", "e6", "e7" and "e8"; the centre is "u(1)" or "u(1)^c" for dimension c.

    Decisions are relative to the norms: the answer does not change when basis elements are scaled
    (by 1e-6 to 1e6, say), when the basis is replaced by another of the same span, or under noise
    of 1e-12 relative in the entries. The span is taken of the elements as given (each relative to
    its norm, dependent ones count once). A sparse orthonormal basis (Pauli strings, or what
    lie_closure returns for them) goes through its structure constants; any other basis of n
    d x d matrices costs about n^2 d^2 operations in products through BLAS. Both end in one dense
    eigendecomposition of size n.

    An algebra given as Pauli or qudit strings and sums of strings (the forms lie_closure takes
    and returns, with d= for qudits) comes back as sums of strings. Its structure constants come
    from products of strings, its closedness is checked on the brackets as strings, and the parts
    are sums of its strings. When the basis is made of single strings, as lie_closure returns for
    generators that are single Pauli strings, strings of the basis that commute with one another
    span a Cartan subalgebra, and the eigendecomposition splits into small blocks: the Ising chain
    of 50 qubits (so(100), 4950 dimensions) takes seconds. Distinct single Pauli strings on up to
    32 qubits go further: closedness is checked on the products of every string with a few
    generators, the root planes are found in the blocks of strings that anticommute with the same
    commuting strings, and the parts come back as short sums, without anything of size n x n: the
    8-qubit Heisenberg chain with separate bonds (four su(64), 16380 dimensions) takes seconds, the
    9-qubit one (su(256), 65535 dimensions) under a minute. Sums of many strings cost their
    products pair by pair, (terms)^2 / 2 in all; where n products of d^n x d^n matrices cost less
    (long sums on few sites, such as a 6-qubit chain of summed bonds), the algebra is decomposed
    as those matrices instead and the parts converted back to strings.

    Parameters
    ----------
    algebra : sequence of matrices, or of strings and sums of strings
        A basis (or any spanning set) of the algebra, closed under the commutator: d x d matrices,
        all Hermitian or all anti-Hermitian, as NumPy arrays (or anything NumPy turns into a
        two-dimensional array of numbers) or SciPy sparse matrices or arrays; or strings and sums
        of strings on one number of sites, all Hermitian or all anti-Hermitian, as lie_closure
        takes them; for instance what lie_closure returns.
    d : int, optional
        The site dimension of qudit strings (see lie_closure); Pauli strings without it.

    Returns
    -------
    list of dict
        One dict per part, with keys "type" (str), "dim" (int), "rank" (int) and "basis" (list of
        dim elements of the input's kind and form: complex128 arrays, or, when every matrix of the
        algebra is SciPy sparse, sparse matrices of the kind and format of algebra[0], orthonormal
        under Re tr(X^H Y); for strings, dicts {string: complex} in the input's letters,
        orthonormal under Re tr(X^H Y) / d^n as lie_closure's). The centre, when there is one,
        comes first; then the simple ideals, largest first. The parts commute with one another,
        each is closed under the bracket, together they span the algebra, and the centre commutes
        with everything. Empty when every element is zero.

    Raises
    ------
    TypeError
        For matrices that are not matrices of numbers, a mix of strings and matrices, or d given
        with matrices.
    ValueError
        For no elements, matrices of unequal or non-square shapes, NaN or infinity, strings that
        cannot be read or differ in length, elements that mix Hermitian and anti-Hermitian ones or
        are of neither kind, or a span that is not closed under the commutator.

    Examples
    --------
    >>> x, z = np.array([[0, 1], [1, 0]]), np.array([[1, 0], [0, -1]])
    >>> [(p["type"], p["dim"]) for p in gorvu.decompose(gorvu.lie_closure([x, z]))]
    [('su(2)', 3)]
    >>> algebra = gorvu.lie_closure([np.kron(x, x), np.kron(z, np.eye(2)), np.eye(4)])
    >>> [(p["type"], p["dim"], p["rank"]) for p in gorvu.decompose(algebra)]
    [('u(1)', 1, 1), ('su(2)', 3, 1)]
    >>> ring = ["XXI", "IXX", "XIX", "ZII", "IZI", "IIZ"]  # the periodic Ising chain of 3
    >>> [(p["type"], p["dim"]) for p in gorvu.decompose(gorvu.lie_closure(ring))]
    [('su(4)', 15), ('su(4)', 15)]
    >>> for part in gorvu.decompose(["XI", "YI", "ZI", "IZ"]):
    ...     print(part["type"], part["basis"])
    u(1) [{'IZ': (1+0j)}]
    su(2) [{'YI': (1+0j)}, {'ZI': (1+0j)}, {'XI': (1+0j)}]
    """

def classify(
    generators: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
    max_dim: SupportsIndex | None = None,
) -> list[_Part]:
    """Which Lie algebra generators produce: its centre and simple ideals, without a basis.

    The parts of the algebra that lie_closure(generators) spans, as decompose gives them (the
    centre first, then the simple ideals, largest first, named the same way) but without their
    bases, and, when every generator is a single Pauli string, without forming the algebra: the
    answer then comes from the anticommutation graph of the strings, in time polynomial in their
    number and length, so that 200 strings on a thousand qubits are named in milliseconds whatever
    the size of their algebra. Dimensions and ranks are ints of any size.

    For single Pauli strings (each a str, or a mapping with one string, with real coefficients or
    all with imaginary ones; repeats and zeros count once or not at all) the algebra is spanned by
    strings: the generators and the products of anticommuting strings it holds. Strings that
    commute with every other generator span the centre. Each connected component of the
    anticommutation graph gives 2^c copies of one algebra: so(N) for N up to the component's size
    plus one (the free-fermion case), or su(2^m), so(2^m) or sp(2^(m-1)), where 2m is the rank of
    the component's anticommutation matrix over F2 (so(4) is two su(2), as decompose names it).
    Which of these, and c, follow from linear algebra over F2: the radical of the
    anticommutation form, the quadratic form that is 1 on every generator (whether it is zero on
    the radical, its Arf invariant), the products of generators that are the identity, and, when
    the component may be free-fermionic, a walk over at most (m + 1)(2m + 1) strings modulo the
    radical. The classification of Pauli Lie algebras (arXiv:2408.00081; over F2, by quadratic
    forms, arXiv:2603.08373) and McLaughlin's theorem on groups generated by transvections bound
    that walk. For k strings on n sites the graph costs about k^2 n / 64 word operations, the
    linear algebra of a component of k strings about k^3 / 64, and the walk of a free-fermion
    component visits its O(k^2) strings (seconds for chains of several hundred qubits).

    Everything else (sums of several strings, qudit strings, matrices) is closed with
    lie_closure, bounded by max_dim, and decomposed, as is a component of single strings in the
    one case the graph method does not prove (a walk that ends with a number of strings that no
    case has; none is known).

    Parameters
    ----------
    generators : sequence of matrices, or of strings and sums of strings
        As lie_closure takes them.
    d : int, optional
        The site dimension of qudit strings (see lie_closure); Pauli strings without it.
    max_dim : int, optional
        For generators that are closed: stop with ValueError as soon as the dimension would pass
        it, as lie_closure does. The graph method lists no element and ignores it.

    Returns
    -------
    list of dict
        One dict per part with keys "type" (str), "dim" (int) and "rank" (int), in decompose's
        order and with its names: "u(1)" or "u(1)^c" for the centre, then "su(k)", "so(k)",
        "sp(k)", "g2", "f4", "e6", "e7", "e8". Empty when every generator is zero.

    Raises
    ------
    TypeError, ValueError
        For generators that lie_closure refuses, and for an algebra beyond max_dim when it is
        closed.
    MemoryError
        When the algebra has more simple ideals than a list can hold (2^63 copies).

    Examples
    --------
    >>> [(p["type"], p["dim"]) for p in gorvu.classify(["XX", "ZI", "IZ"])]
    [('su(2)', 3), ('su(2)', 3)]
    >>> chain = ["I" * k + "XX" + "I" * (98 - k) for k in range(99)]
    >>> chain += ["I" * k + "Z" + "I" * (99 - k) for k in range(100)]
    >>> gorvu.classify(chain)  # the 100-qubit Ising chain: free fermions
    [{'type': 'so(200)', 'dim': 19900, 'rank': 100}]
    >>> heisenberg = ["I" * k + p + p + "I" * (98 - k) for k in range(99) for p in "XYZ"]
    >>> parts = gorvu.classify(heisenberg)  # XX, YY and ZZ on every bond of 100 qubits
    >>> len(parts), parts[0]["type"] == f"su({2**98})", parts[0]["dim"] == 4**98 - 1
    (4, True, True)
    >>> gorvu.classify([{"XX": 1, "YY": 1}, "ZI", "IZ"])  # a sum: closed and decomposed
    [{'type': 'u(1)', 'dim': 1, 'rank': 1}, {'type': 'su(2)', 'dim': 3, 'rank': 1}]
    """

def cartan_decomposition(
    algebra: Sequence[_AnyMatrix] | Sequence[_Term],
    involution: str | Callable[[Any], Any],
    d: SupportsIndex | None = None,
    p: SupportsIndex | None = None,
    q: SupportsIndex | None = None,
    wire: SupportsIndex | None = None,
) -> tuple[list[Any], list[Any]]:
    """The Cartan decomposition g = k + m of an algebra under an involution.

    An involution theta of the algebra (an automorphism with theta^2 = 1) splits it into its +1
    space k, a subalgebra, and its -1 space m, with [k, k] in k, [k, m] in m and [m, m] in k: the
    symmetric pair behind KAK decompositions of unitaries and fixed-depth Hamiltonian simulation.
    The involution is written down on the span of the given elements (any spanning set: it is
    orthonormalised first, and the images are expanded in it), its +1 and -1 eigenvectors are
    found block by block of the basis elements it joins, and the three bracket relations are
    checked on the brackets of a generic element of k and of m with every basis element.

    Named involutions, on x in u(N) (x = iH for a Hermitian H, whose image is then -i theta(iH)):

    - "even_odd": x -> Y...Y conj(x) Y...Y; on Pauli strings, k holds those with an odd number of
      letters other than I.
    - "concurrence", "AI", "CI": x -> conj(x) = -x^T; k holds the strings with an odd number of
      Y (for su(N): k = so(N); for sp(N/2) in the form J conj(x) J^T = x: k = u(N/2)).
    - "AII": x -> J conj(x) J^T (k = sp(N/2)).
    - "AIII", "BDI": x -> I_pq x I_pq with I_pq = diag(1_p, -1_q) (k = s(u(p) + u(q)), or
      so(p) + so(q) inside so(N)).
    - "CII": x -> K_pq x K_pq with K_pq = diag(1_p, -1_q, 1_p, -1_q).
    - "DIII" (also "A", "BD", "C"): x -> J x J^T (k = u(N/2) inside so(N)).

    J = [[0, 1], [-1, 0]] in blocks of N / 2. On 2^n x 2^n matrices and on Pauli strings, J is iY
    and I_pq and K_pq are Z on the qubit `wire`: 0 by default (1 for CII), which is the block
    form with p = q. Matrices of other sizes take p and q (p = q = N/2 by default, N/4 for CII);
    Pauli strings take wire. The named involutions apply to matrices and Pauli strings; for qudit
    strings pass a callable.

    A callable maps each element of algebra to its image (an operator of the same form), or to a
    bool saying whether that element is in k (True: theta(x) = x) or in m (False:
    theta(x) = -x), as PennyLane's involution functions do.

    Parameters
    ----------
    algebra : sequence of matrices, or of strings and sums of strings
        A basis or spanning set of a Lie algebra closed under the commutator, all Hermitian or all
        anti-Hermitian, in any form lie_closure takes; for instance what lie_closure returns.
    involution : str or callable
        A name above, or a function from an operator to its image or to a bool.
    d : int, optional
        The site dimension of qudit strings (see lie_closure).
    p, q : int, optional
        The block sizes of I_pq (AIII, BDI) and K_pq (CII), for matrices.
    wire : int, optional
        The qubit of J, I_pq or K_pq, for 2^n x 2^n matrices and Pauli strings.

    Returns
    -------
    (k, m) : tuple of two lists
        Orthonormal bases (under Re tr(X^H Y), divided by d^n for strings) of the +1 and the -1
        spaces, in the input's kind and form: NumPy arrays, SciPy sparse matrices of algebra[0]'s
        kind and format when every element is sparse, or dicts {string: complex}. A basis element
        that the involution maps to plus or minus itself comes back as it was (scaled to unit
        norm), so a basis of Pauli strings splits into two lists of its strings.

    Raises
    ------
    TypeError
        For an involution that is neither a str nor a callable, p, q or wire with a callable, and
        the errors of lie_closure's arguments.
    ValueError
        For an unknown name, p, q or wire that do not fit the matrices, an image outside the
        span of algebra, a map that is not an involution (its square is not the identity, or it
        does not preserve the inner product), a span that is not closed, and when the bracket
        relations fail: the message says which of [k, k] in k, [k, m] in m and [m, m] in k.

    Examples
    --------
    >>> g = gorvu.lie_closure(["XX", "YY", "ZI", "IZ"])
    >>> k, m = gorvu.cartan_decomposition(g, "concurrence")
    >>> k
    [{'YX': (1+0j)}, {'XY': (1+0j)}]
    >>> m
    [{'XX': (1+0j)}, {'YY': (1+0j)}, {'ZI': (1+0j)}, {'IZ': (1+0j)}]
    >>> gorvu.cartan_decomposition(g, "even_odd")[0]
    [{'ZI': (1+0j)}, {'IZ': (1+0j)}]
    >>> def transpose(x):  # H -> -H^T: an odd number of Y keeps the sign
    ...     return {s: (c if s.count("Y") % 2 else -c) for s, c in x.items()}
    >>> gorvu.cartan_decomposition(g, transpose) == (k, m)
    True
    """

def horizontal_cartan_subalgebra(
    k: Sequence[_AnyMatrix] | Sequence[_Term],
    m: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
) -> tuple[list[Any], list[Any], int]:
    """A maximal abelian subalgebra a of m: a horizontal Cartan subalgebra of the symmetric space.

    For a Cartan decomposition g = k + m (as cartan_decomposition returns it), every element of
    m is K h K^H with K in the group of k and h in a, and the dimension of a is the rank of the
    symmetric space. Elements of m's basis are taken into a as they come while they commute with
    those taken, which keeps a basis of strings made of strings; then the centraliser of a in m
    (the null space of the brackets [m_j, a_i], read in k's coordinates) certifies that a is
    maximal, or supplies an element to add, until it is.

    Parameters
    ----------
    k, m : sequences of matrices, or of strings and sums of strings
        The +1 and -1 spaces of an involution, both of one kind and form (orthonormalised first
        when they are not orthonormal).
    d : int, optional
        The site dimension of qudit strings (see lie_closure).

    Returns
    -------
    (a, rest, rank) : tuple
        Orthonormal bases of a and of its orthogonal complement in m, in the input's kind and
        form, and rank = len(a).

    Raises
    ------
    ValueError
        When m is not orthogonal to k or [m, m] leaves k, and for arguments lie_closure refuses.

    Examples
    --------
    >>> g = gorvu.lie_closure(["XX", "YY", "ZI", "IZ"])
    >>> k, m = gorvu.cartan_decomposition(g, "concurrence")
    >>> a, rest, rank = gorvu.horizontal_cartan_subalgebra(k, m)
    >>> a, rank
    ([{'XX': (1+0j)}, {'YY': (1+0j)}], 2)
    """

def kak(
    hamiltonian: _AnyMatrix | _Term,
    k: Sequence[_AnyMatrix] | Sequence[_Term],
    a: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
) -> tuple[Any, Any, _KakInfo]:
    """The KAK decomposition H = K h K^H of an element H of m, with K = exp(kappa), kappa in k.

    With K = expm(1j * kappa) for Hermitian operators (expm(kappa) for anti-Hermitian ones), the
    time evolution exp(-i t H) = K exp(-i t h) K^H: a fixed-depth circuit for every t, since h
    lies in the abelian a.

    Everything runs in the adjoint action on the smallest space V holding a and H that k maps into
    itself (inside m), through its structure constants <v_l, [k_c, v_j]> and those of k, read from
    brackets of the operators (products of strings for strings: no d^n x d^n matrix is formed).
    kappa itself is the unknown: Levenberg-Marquardt steps on the part of X = Ad_K^(-1) H outside
    a, with the exact derivative of the exponential map, dX = -[((1 - e^(-ad kappa)) / ad kappa)
    (delta), X], are Gauss-Newton steps near a (quadratic convergence) and gradient steps far from
    it, and no logarithm of K is ever taken. h is the part of Ad_K^(-1) H in a, and the residual
    is recomputed from kappa and h.

    Parameters
    ----------
    hamiltonian : matrix, or string or sum of strings
        An element of m (orthogonal to k), of the kind and form of k and a.
    k : sequence of operators
        A basis of the +1 space, as cartan_decomposition returns it.
    a : sequence of operators
        Commuting elements of m, as horizontal_cartan_subalgebra returns them.
    d : int, optional
        The site dimension of qudit strings (see lie_closure).

    Returns
    -------
    (kappa, h, info) : tuple
        kappa in the span of k and h in the span of a, each one operator of the input's kind and
        form, and info = {"residual": the norm of Ad_K h - H over the norm of H, "iterations":
        the steps taken}.

    Raises
    ------
    ValueError
        When hamiltonian or a have a part in k, a is not abelian, or [k, m] leaves m, and for
        arguments lie_closure refuses.

    Examples
    --------
    >>> g = gorvu.lie_closure(["XX", "YY", "ZI", "IZ"])
    >>> k, m = gorvu.cartan_decomposition(g, "concurrence")
    >>> a, rest, rank = gorvu.horizontal_cartan_subalgebra(k, m)
    >>> kappa, h, info = gorvu.kak({"XX": 1.0, "ZI": 0.5, "IZ": 0.3}, k, a)
    >>> info["residual"] < 1e-12
    True
    """

def commutant(
    generators: Sequence[_AnyMatrix] | Sequence[_Term],
    d: SupportsIndex | None = None,
    max_dim: SupportsIndex | None = None,
) -> _Commutant:
    """The operators that commute with every generator, and the centre of the algebra they generate.

    For single strings (Pauli strings, or qudit strings of a prime d), a string commutes with a
    generator when their symplectic product vanishes, so the commuting strings are the null space
    over F_d of a linear map on the 2n exponents: a group of d^(2n - rank) strings that spans the
    commutant, found by elimination at any number of sites. The result lists a basis of that
    group, whose products (up to phases) give every commuting string, and lists every string only
    when there are at most max_dim of them.

    Anything else (sums of strings, matrices) is solved among the d x d operators (d^n x d^n for
    strings, at most 4096): in the eigenbasis of a generic combination of the generators, the
    commutant is block diagonal, and the null space of the brackets with every generator gives
    an orthonormal basis of Hermitian operators (anti-Hermitian for anti-Hermitian generators);
    more than max_dim of them raise ValueError.

    The centre is the intersection of the commutant with the Lie algebra the generators generate
    (lie_closure, up to max_dim dimensions; None beyond, or when the generators are of neither
    kind, as single qudit strings are).

    Parameters
    ----------
    generators : sequence of matrices, or of strings and sums of strings
        In any form lie_closure takes.
    d : int, optional
        The site dimension of qudit strings (see lie_closure).
    max_dim : int, optional
        The most operators to list, and the largest algebra closed for the centre; 4096 by
        default.

    Returns
    -------
    dict
        "dim": the dimension of the commutant (a Python int, d^(2n - rank) for single strings);
        "generators": for single strings the strings of the F_d basis (coefficient 1), otherwise
        the orthonormal basis; "basis": every commuting string (the identity first) or the
        orthonormal basis, None when there are more than max_dim; "centre": an orthonormal basis
        of the centre of the generated algebra, or None. All in the input's form.

    Raises
    ------
    ValueError
        For more than max_dim operators outside the single-string case, sums of strings on more
        than 4096 x 4096 matrices, and the errors of lie_closure's arguments.

    Examples
    --------
    >>> found = gorvu.commutant(["XXI", "IXX", "ZII", "IZI", "IIZ"])  # the Ising chain
    >>> found["dim"], found["generators"], found["centre"]
    (2, [{'ZZZ': (1+0j)}], [])
    >>> found = gorvu.commutant(["XI", "ZI", "IZ"])  # su(2) + u(1)
    >>> found["basis"], found["centre"]
    ([{'II': (1+0j)}, {'IZ': (1+0j)}], [{'IZ': (1+0j)}])
    >>> gorvu.commutant([np.diag([1.0, 1.0, 2.0])])["dim"]  # u(2) + u(1)
    5
    """
