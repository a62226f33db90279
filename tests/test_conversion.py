import numpy as np
import pytest

import gorvu

TABLE = {(0, 1): (2, 2j)}


def shape_message(name, dim, dtype):
    return (
        f"argument '{name}': Shape Mismatch:\n"
        f" from=(dim={dim}, dtype={dtype}), to=(dim=2, dtype=Complex64)"
    )


@pytest.mark.parametrize(
    ("value", "expected"),
    [(True, 1), (np.int64(3), 3), (np.uint8(2), 2)],
)
def test_size_accepts_integer_likes(value, expected):
    assert len(gorvu.gen_sylvester(value)) == (2 if expected == 1 else expected**2 - 1)


@pytest.mark.parametrize("value", [3.0, "3", None, np.float64(3.0)])
def test_size_rejects_non_integers_with_prefix(value):
    with pytest.raises(TypeError, match="^argument 'd': "):
        gorvu.gen_gellmann(value)


A = np.ones((3, 1), complex)
OVERFLOWS = {
    "d-negative": lambda: gorvu.gen_sylvester(-1),
    "d-2**64": lambda: gorvu.gen_gellmann(2**64),
    "d-far-below": lambda: gorvu.gen_gellmann(-(2**70)),
    "j-int-beyond-double": lambda: gorvu.gen_su2(10**400),
    "key-negative": lambda: gorvu.dot(A, A, {(0, 1, -2): 1j}),
    "key-2**64": lambda: gorvu.cross(A, A, {(0, 2**64): (0, 1j)}),
    "value-index-negative": lambda: gorvu.cross(A, A, {(0, 1): (-1, 1j)}),
}


@pytest.mark.parametrize("case", list(OVERFLOWS))
def test_out_of_range_integers_are_overflow_without_prefix(case):
    with pytest.raises(OverflowError) as info:
        OVERFLOWS[case]()
    assert not str(info.value).startswith("argument")


def test_largest_size_passes_conversion():
    # 2**64 - 1 is a valid index; the routine then finds it far too large
    with pytest.raises(BaseException) as info:
        gorvu.gen_gellmann(2**64 - 1)
    assert type(info.value).__name__ == "InternalFailureException"
    assert "capacity overflow" in str(info.value)


def test_double_conversion():
    np.testing.assert_array_equal(gorvu.gen_su2(1)[0], gorvu.gen_su2(1.0)[0])

    class Spin:
        def __float__(self):
            return 0.5

    assert gorvu.gen_sl2(Spin())[0].shape == (2, 2)
    with pytest.raises(TypeError, match="^argument 'j': must be real number, not str$"):
        gorvu.gen_su2("1")


def test_array_of_wrong_kind():
    with pytest.raises(TypeError) as info:
        gorvu.cross([[1j]], None, {})
    assert str(info.value) == "argument 'l_a': 'list' object cannot be converted to 'PyArray'"
    with pytest.raises(TypeError) as info:
        gorvu.get_structure_constants({})
    assert str(info.value) == "argument 'basis': 'dict' object cannot be converted to 'Sequence'"
    with pytest.raises(TypeError) as info:
        gorvu.get_structure_constants("ab")
    assert str(info.value) == "argument 'basis': 'str' object cannot be converted to 'PyArray'"
    with pytest.raises(TypeError) as info:
        gorvu.get_structure_constants([np.float64(1.0)])
    assert str(info.value) == "argument 'basis': 'float64' object cannot be converted to 'PyArray'"


@pytest.mark.parametrize(
    ("dtype", "name"),
    [
        (np.bool_, "Bool"),
        (np.int8, "Int8"),
        (np.uint8, "Uint8"),
        (np.int16, "Int16"),
        (np.uint16, "Uint16"),
        (np.int32, "Int32"),
        (np.uint32, "Uint32"),
        (np.int64, "Int64"),
        (np.uint64, "Uint64"),
        (np.longlong, "Int64"),
        (np.ulonglong, "Uint64"),
        (np.float32, "Float32"),
        (np.float64, "Float64"),
        (np.longdouble, "Unknown"),
        (np.complex64, "Complex32"),
        (np.clongdouble, "Unknown"),
        (object, "Object"),
        (np.float16, "Unknown"),
        ("U3", "Unknown"),
        ("M8[s]", "Unknown"),
    ],
)
def test_type_name_table(dtype, name):
    with pytest.raises(TypeError) as info:
        gorvu.cross(np.zeros((2, 2), dtype=dtype), None, {})
    assert str(info.value) == shape_message("l_a", 2, name)


@pytest.mark.parametrize("shape", [(3,), (2, 2, 2), ()])
def test_wrong_dimension(shape):
    a = np.zeros((3, 1), complex)
    with pytest.raises(TypeError) as info:
        gorvu.dot(a, np.zeros(shape, complex), {})
    assert str(info.value) == shape_message("l_b", len(shape), "Complex64")


def test_basis_item_errors_carry_no_position(pauli):
    with pytest.raises(TypeError) as info:
        gorvu.get_structure_constants([pauli[0], np.zeros((2, 2, 2), complex)])
    assert str(info.value) == shape_message("basis", 3, "Complex64")


def test_basis_iteration_error_passes_through():
    class Broken:
        def __len__(self):
            return 10**18

        def __getitem__(self, i):
            if i == 0:
                return np.eye(2, dtype=complex)
            raise KeyError("broken item")

    with pytest.raises(KeyError, match="broken item"):
        gorvu.get_structure_constants(Broken())


def test_absurd_length_hint_is_ignored():
    class Claims(list):
        def __len__(self):
            return 2**62

    table = gorvu.get_structure_constants(Claims(gorvu.gen_gellmann(2)))
    assert len(table) == 6


@pytest.mark.parametrize(
    "make",
    [tuple, np.stack, list],
    ids=["tuple", "3d-array", "list"],
)
def test_basis_sequence_kinds(pauli, make):
    expected = gorvu.get_structure_constants(pauli)
    got = gorvu.get_structure_constants(make(pauli))
    assert got.keys() == expected.keys()
    for key, (k, f) in expected.items():
        assert got[key][0] == k
        assert got[key][1] == f


def strided_views():
    base = np.arange(36, dtype=float).reshape(6, 6) + 1j * np.arange(36).reshape(6, 6)
    return {
        "c": np.ascontiguousarray(base[:3, :3]),
        "fortran": np.asfortranarray(base[:3, :3]),
        "stepped": base[::2, ::2],
        "reversed": base[::-1, ::-1][:3, :3],
        "zero-stride": np.broadcast_to(base[0, :3], (3, 3)),
        "transposed-slice": base[1:4, 2:5].T,
        "big-endian": base[:3, :3].astype(">c16"),
        "unaligned": np.frombuffer(
            np.concatenate([np.zeros(1, np.uint8), base[:3, :3].view(np.uint8).ravel()]).tobytes(),
            dtype=complex,
            offset=1,
        ).reshape(3, 3),
    }


@pytest.mark.parametrize("layout", list(strided_views()))
def test_arrays_read_in_logical_order(layout):
    view = strided_views()[layout]
    # f_ijk = {(i, 0): (i, 1)} copies a into column 0 of the result, entry by entry
    table = {(i, 0): (i, 1) for i in range(9)}
    b = np.ones((1, 1), complex)
    a9 = np.zeros((9, 1), complex)
    result = gorvu.cross(a9 + np.reshape(np.array(view), (9, 1)), b, table)
    np.testing.assert_array_equal(result[:, 0], np.ravel(np.array(view)))
    # the column layout of l_a itself does not change its row-major numbering
    square = gorvu.cross(view, b, {(i, 0): (0, 10.0**i) for i in range(9)})
    expected = sum(10.0**i * v for i, v in enumerate(np.ravel(np.array(view))))
    np.testing.assert_allclose(square[0, 0], expected, rtol=1e-15)


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_matrix_subclass_accepted():
    m = np.matrix([[1, 0], [0, -1]], dtype=complex)
    table = gorvu.get_d_coefficients([m])
    assert table == gorvu.get_d_coefficients([np.asarray(m)])


def test_writeable_flags_restored_on_success_and_failure(pauli):
    a = np.ones((3, 1), complex)
    readonly = np.ones((3, 1), complex)
    readonly.flags.writeable = False
    gorvu.cross(a, readonly, TABLE)
    assert a.flags.writeable and not readonly.flags.writeable

    with pytest.raises(TypeError):
        gorvu.cross(a, readonly, [])
    assert a.flags.writeable and not readonly.flags.writeable

    with pytest.raises(BaseException):
        gorvu.su_commutator(a, a, TABLE, [])
    assert a.flags.writeable

    basis = [p.copy() for p in pauli]
    with pytest.raises(TypeError):
        gorvu.get_structure_constants(basis + ["not an array"])
    assert all(m.flags.writeable for m in basis)


def test_arrays_are_read_only_during_the_call():
    a = np.ones((2, 1), complex)
    seen = []

    class Index:
        def __index__(self):
            seen.append(a.flags.writeable)
            return 0

    gorvu.cross(a, a, {(Index(), 0): (0, 1j)})
    assert seen == [False]
    assert a.flags.writeable


def test_later_conversion_cannot_corrupt_an_earlier_array():
    a = np.array([[1], [2]], dtype=complex)

    class Index:
        def __index__(self):
            a.flags.writeable = True
            a[:] = 100
            a.resize((0, 0), refcheck=False)
            return 0

    result = gorvu.cross(a, np.ones((1, 1), complex), {(Index(), 0): (1, 1)})
    np.testing.assert_array_equal(result, [[0], [1]])


def test_results_are_fresh_and_share_no_memory():
    for matrices in (
        gorvu.gen_gellmann(3),
        gorvu.gen_su2(1),
        gorvu.gen_sl2(1),
        gorvu.gen_sylvester(3),
    ):
        for i, m in enumerate(matrices):
            assert m.ndim == 2 and m.flags.writeable and m.flags.c_contiguous
            assert not isinstance(m.base, np.ndarray)
            for other in matrices[i + 1 :]:
                assert not np.shares_memory(m, other)
    assert all(m.dtype == np.float64 for m in gorvu.gen_sl2(1))
    assert all(m.dtype == np.complex128 for m in gorvu.gen_su2(1))

    a = np.ones((3, 1), complex)
    result = gorvu.cross(a, a, TABLE)
    assert result.dtype == np.complex128 and not np.shares_memory(result, a)
