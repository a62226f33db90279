"""Property-based fuzzing: whatever the arguments, a call returns or raises the documented kind of
exception, the interpreter survives, and input arrays keep their bytes and flags.

GORVU_FUZZ_EXAMPLES sets the number of generated calls per function (default 150)."""

import math
import os
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import gorvu

EXAMPLES = int(os.environ.get("GORVU_FUZZ_EXAMPLES", "150"))
FUZZ = settings(
    max_examples=EXAMPLES,
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)


class HostileError(Exception):
    """Raised by the hostile objects below; must come back out unchanged."""


VICTIMS = []  # containers that hostile objects mutate in the middle of a call


class Hostile:
    """Misbehaves in one chosen way when converted."""

    def __init__(self, behaviour):
        self.behaviour = behaviour

    def _act(self, good):
        behaviour = self.behaviour
        if behaviour == "raise":
            raise HostileError("hostile")
        if behaviour == "wrong-type":
            return "not a number"
        if behaviour == "mutate":
            for victim in VICTIMS:
                if isinstance(victim, list):
                    victim.clear()
                elif isinstance(victim, dict):
                    victim.clear()
                    victim[(0, 0)] = (0, 1)
            return good
        if behaviour == "huge":
            return 10**30 if isinstance(good, int) else 1e308
        return good

    def __index__(self):
        return self._act(1)

    def __float__(self):
        return self._act(0.5)

    def __complex__(self):
        return self._act(1j)

    def __repr__(self):
        return f"Hostile({self.behaviour!r})"


class HostileSequence:
    def __init__(self, items, behaviour):
        self.items = items
        self.behaviour = behaviour

    def __len__(self):
        if self.behaviour == "len-raises":
            raise HostileError("len")
        if self.behaviour == "len-huge":
            return 2**62
        return len(self.items)

    def __getitem__(self, index):
        if self.behaviour == "getitem-raises":
            raise HostileError("getitem")
        return self.items[index]

    def __iter__(self):
        if self.behaviour == "iter-raises":
            raise HostileError("iter")
        if self.behaviour == "iter-mutates":
            for item in self.items:
                self.items.append(item)
                yield item
                if len(self.items) > 12:
                    return
            return
        yield from self.items


hostile = st.sampled_from(["raise", "wrong-type", "mutate", "huge", "fine"]).map(Hostile)

dtypes = st.one_of(
    st.just(np.dtype(complex)),
    st.just(np.dtype(">c16")),
    hnp.scalar_dtypes(),
    st.sampled_from([np.dtype("U2"), np.dtype(object), np.dtype("c8"), np.dtype("f8")]),
)


@st.composite
def arrays(draw, complex_only=False, max_side=4):
    dtype = np.dtype(complex) if complex_only else draw(dtypes)
    ndim = 2 if complex_only else draw(st.integers(0, 3))
    shape = draw(hnp.array_shapes(min_dims=ndim, max_dims=ndim, min_side=0, max_side=max_side))
    if dtype.kind == "O":
        array = np.empty(shape, dtype=object)
    else:
        array = draw(hnp.arrays(dtype, shape))
    layout = draw(
        st.sampled_from(["c", "f", "step", "reverse", "zero-stride", "readonly", "matrix-subclass"])
    )
    if layout == "f":
        array = np.asfortranarray(array)
    elif layout == "step" and array.ndim == 2:
        array = np.repeat(np.repeat(array, 2, axis=0), 2, axis=1)[::2, ::2]
    elif layout == "reverse" and array.ndim >= 1:
        array = array[::-1]
    elif layout == "zero-stride" and array.ndim == 2 and array.shape[0] > 0:
        array = np.broadcast_to(array[:1], array.shape)
    elif layout == "readonly":
        array = array.copy()
        array.flags.writeable = False
    elif layout == "matrix-subclass" and array.ndim == 2:
        array = array.view(type("Sub", (np.ndarray,), {}))
    return array


scalars = st.one_of(
    st.integers(-5, 12),
    st.integers(min_value=10**7),
    st.integers(max_value=-(10**7)),
    st.booleans(),
    st.floats(-3, 8),
    st.sampled_from([math.nan, math.inf, -math.inf, 1e300, -0.0]),
    st.complex_numbers(max_magnitude=1e6),
    st.text(max_size=3),
    st.none(),
    hostile,
    st.sampled_from([np.int64(3), np.uint8(2), np.float64(1.5), np.complex128(1j), np.bool_(True)]),
)

indices = st.one_of(
    st.integers(0, 6),
    st.integers(-3, -1),
    st.integers(2**64 - 2, 2**66),
    hostile,
    st.sampled_from([1.0, "0", None, np.int64(1), True]),
)


@st.composite
def tables(draw, width):
    entries = {}
    for _ in range(draw(st.integers(0, 6))):
        length = draw(st.sampled_from([width, width, width, 1, 2, 3, 4]))
        key = tuple(draw(indices) for _ in range(length))
        if draw(st.booleans()) and width == 2:
            value = (draw(indices), draw(scalars))
        elif width == 2:
            value = draw(
                st.one_of(scalars, st.tuples(indices), st.tuples(indices, scalars, scalars))
            )
        else:
            value = draw(scalars)
        try:
            entries[key] = value
        except TypeError:  # unhashable hostile key
            pass
    kind = draw(st.sampled_from(["dict", "subclass", "list", "none"]))
    if kind == "subclass":
        return type("Table", (dict,), {})(entries)
    if kind == "list":
        return list(entries.items())
    if kind == "none":
        return None
    return entries


@st.composite
def bases(draw):
    d = draw(st.integers(0, 3))
    items = draw(
        st.lists(
            st.one_of(
                arrays(complex_only=True, max_side=3),
                st.just(np.eye(max(d, 1), dtype=complex)),
                arrays(max_side=3),
                scalars,
            ),
            max_size=4,
        )
    )
    kind = draw(st.sampled_from(["list", "tuple", "stack", "hostile", "dict", "str"]))
    if kind == "tuple":
        return tuple(items)
    if kind == "stack":
        try:
            if not items:
                return np.zeros((0, 2, 2), complex)
            return np.stack([np.asarray(x) for x in items])
        except (ValueError, TypeError):
            return items
    if kind == "hostile":
        return HostileSequence(
            items,
            draw(
                st.sampled_from(
                    [
                        "len-raises",
                        "len-huge",
                        "getitem-raises",
                        "iter-raises",
                        "iter-mutates",
                        "fine",
                    ]
                )
            ),
        )
    if kind == "dict":
        return dict(enumerate(items))
    if kind == "str":
        return "ab"
    return items


coefficients = st.one_of(arrays(complex_only=True, max_side=5), arrays(max_side=5), scalars)

# Warnings come from Python code that a conversion runs (NumPy warns in complex.__float__), and
# pytest turns them into errors.
ALLOWED = (TypeError, ValueError, OverflowError, HostileError, Warning)


def snapshot(value, seen=None):
    """Every NumPy array reachable from the arguments, with its bytes and flags."""
    seen = [] if seen is None else seen
    if isinstance(value, np.ndarray):
        if value.dtype.kind != "O":
            seen.append((value, value.tobytes(), value.flags.writeable))
    elif isinstance(value, list | tuple):
        for item in value:
            snapshot(item, seen)
    elif isinstance(value, HostileSequence):
        snapshot(value.items, seen)
    return seen


def check_call(function, *args, too_large=False):
    """`too_large`: the arguments ask for more memory than any machine has."""
    VICTIMS.clear()
    VICTIMS.extend(a for a in args if isinstance(a, list | dict))
    before = snapshot(list(args))
    mutating = any(isinstance(x, Hostile) and x.behaviour == "mutate" for x in _walk(args))
    try:
        function(*args)
    except ALLOWED:
        pass
    except MemoryError:
        assert too_large, "MemoryError for a request that fits in memory"
    except BaseException as error:  # noqa: BLE001
        if type(error).__name__ != "InternalFailureException":
            raise
    for array, data, writeable in before:
        assert array.flags.writeable == writeable
        if not mutating:
            assert array.tobytes() == data


def _walk(value):
    if isinstance(value, list | tuple):
        for item in value:
            yield from _walk(item)
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from _walk(key)
            yield from _walk(item)
    elif isinstance(value, HostileSequence):
        yield from _walk(value.items)
    else:
        yield value


@pytest.fixture(autouse=True)
def _quiet(capfd):
    yield
    capfd.readouterr()


def huge(size):
    """Whether a size argument asks for a matrix far beyond memory (or hands over the decision to
    a hostile object that may answer with an absurd size)."""
    if isinstance(size, Hostile):
        return True
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return abs(float(size)) >= 1e5
    except (TypeError, ValueError, OverflowError):
        return False


@pytest.mark.parametrize(
    "generator", [gorvu.gen_sylvester, gorvu.gen_gellmann, gorvu.gen_su2, gorvu.gen_sl2]
)
@FUZZ
@given(size=scalars)
def test_fuzz_generators(generator, size):
    check_call(generator, size, too_large=huge(size))


@pytest.mark.parametrize("function", [gorvu.get_structure_constants, gorvu.get_d_coefficients])
@FUZZ
@given(basis=bases())
def test_fuzz_coefficient_tables(function, basis):
    check_call(function, basis)


@FUZZ
@given(a=coefficients, b=coefficients, table=tables(2), basis=bases())
def test_fuzz_su_commutator(a, b, table, basis):
    check_call(gorvu.su_commutator, a, b, table, basis)


@FUZZ
@given(a=coefficients, b=coefficients, table=tables(2))
def test_fuzz_cross(a, b, table):
    check_call(gorvu.cross, a, b, table)


@FUZZ
@given(a=coefficients, b=coefficients, table=tables(3))
def test_fuzz_dot(a, b, table):
    check_call(gorvu.dot, a, b, table)


# ---- the functions outside __all__: NumPy's conventions, no internal failures ------------------

NUMPY_STYLE = (TypeError, ValueError, OverflowError, MemoryError, HostileError, Warning)


class HostileSparse:
    """Looks like a SciPy sparse matrix and misbehaves in one chosen way."""

    def __init__(self, behaviour, size):
        self.behaviour = behaviour
        self.shape = (size, size) if behaviour != "bad-shape" else (size, size, 1)

    def tocoo(self):
        if self.behaviour == "raise":
            raise HostileError("tocoo")
        size = self.shape[0]
        coo = type("Coo", (), {})()
        coo.row = np.array([0, size] if self.behaviour == "outside" else [0], dtype=np.int64)
        coo.col = np.array([0, 0] if self.behaviour == "outside" else [0])
        coo.data = np.array([1.0, 2.0] if self.behaviour == "outside" else [np.nan])
        if self.behaviour == "short":
            coo.data = np.array([])
        return coo


@st.composite
def sparse_bases(draw):
    import scipy.sparse

    d = draw(st.integers(1, 4))
    items = []
    for _ in range(draw(st.integers(0, 4))):
        kind = draw(st.sampled_from(["dense", "csr", "coo", "hostile", "other", "scalar"]))
        size = draw(st.sampled_from([d, d, d + 1]))
        if kind == "hostile":
            behaviour = draw(st.sampled_from(["raise", "outside", "short", "bad-shape", "nan"]))
            items.append(HostileSparse(behaviour, size))
        elif kind == "scalar":
            items.append(draw(scalars))
        elif kind == "other":
            items.append(draw(arrays(max_side=3)))
        else:
            values = draw(hnp.arrays(np.complex128, (size, size)))
            items.append(
                values if kind == "dense" else getattr(scipy.sparse, kind + "_array")(values)
            )
    return items


def check_numpy_style(function, *args):
    before = snapshot(list(args))
    try:
        function(*args)
    except NUMPY_STYLE:
        pass
    for array, data, writeable in before:
        assert array.flags.writeable == writeable
        assert array.tobytes() == data


@pytest.mark.parametrize("function", [gorvu.structure_tensor, gorvu.d_tensor])
@FUZZ
@given(basis=st.one_of(sparse_bases(), bases()))
def test_fuzz_tensors(function, basis):
    check_numpy_style(function, basis)


tensors = st.one_of(
    st.tuples(arrays(max_side=4), arrays(max_side=6)),
    st.tuples(
        hnp.arrays(np.int64, st.tuples(st.integers(0, 6), st.just(3)), elements=st.integers(-2, 8)),
        hnp.arrays(np.complex128, st.integers(0, 6)),
    ),
    scalars,
    st.lists(scalars, max_size=3),
)
vectors = st.one_of(arrays(max_side=6), hnp.arrays(np.complex128, st.integers(0, 9)), scalars)


@FUZZ
@given(tensor=tensors, a=vectors, b=vectors)
def test_fuzz_contract(tensor, a, b):
    check_numpy_style(gorvu.contract, tensor, a, b)


@FUZZ
@given(tensor=tensors, a=vectors, n=st.one_of(st.none(), st.integers(-3, 9), scalars))
def test_fuzz_adjoint_and_killing_form(tensor, a, n):
    check_numpy_style(gorvu.adjoint, tensor, a)
    check_numpy_style(gorvu.killing_form, tensor, n)


@FUZZ
@given(generators=st.one_of(sparse_bases(), bases()), max_dim=st.one_of(st.none(), indices))
def test_fuzz_lie_closure(generators, max_dim):
    check_numpy_style(gorvu.lie_closure, generators, max_dim)
    check_numpy_style(gorvu.classify, generators, None, max_dim)


letters = st.text(alphabet="IXYZ xz0123456789", max_size=5)
coefficient_values = st.one_of(
    st.complex_numbers(allow_nan=True, allow_infinity=True), st.integers(-3, 3), scalars
)
terms = st.one_of(
    letters,
    st.dictionaries(
        st.one_of(letters, st.integers(0, 3), st.none()), coefficient_values, max_size=4
    ),
    st.lists(st.tuples(letters, coefficient_values), max_size=3).map(
        lambda items: type("Terms", (dict,), {})(items)
    ),
)
string_d = st.one_of(
    st.none(), st.integers(-1, 6), st.just(2**40), st.sampled_from([2.5, "3"]), hostile
)


@FUZZ
@given(
    generators=st.one_of(
        st.lists(terms, max_size=4), st.lists(st.one_of(terms, arrays()), max_size=3)
    ),
    max_dim=st.one_of(st.none(), st.integers(0, 20)),
    d=string_d,
)
def test_fuzz_strings(generators, max_dim, d):
    check_numpy_style(gorvu.lie_closure, generators, max_dim, d)
    check_numpy_style(gorvu.structure_tensor, generators, d)
    check_numpy_style(gorvu.d_tensor, generators, d)
    check_numpy_style(gorvu.decompose, generators, d)
    check_numpy_style(gorvu.classify, generators, d, max_dim)


@FUZZ
@given(term=st.one_of(terms, arrays(max_side=4)), d=string_d, dense=st.booleans())
def test_fuzz_string_conversions(term, d, dense):
    check_numpy_style(gorvu.to_matrix, term, d, dense)
    check_numpy_style(gorvu.to_strings, term, d)


@FUZZ
@given(coefficients=vectors, basis=st.one_of(sparse_bases(), bases()))
def test_fuzz_combine(coefficients, basis):
    check_numpy_style(gorvu.combine, coefficients, basis)


@FUZZ
@given(
    matrices=st.one_of(vectors, arrays(max_side=4), sparse_bases(), st.just([])),
    basis=st.one_of(sparse_bases(), bases()),
)
def test_fuzz_expand(matrices, basis):
    check_numpy_style(gorvu.expand, matrices, basis)


@FUZZ
@given(algebra=st.one_of(sparse_bases(), bases()))
def test_fuzz_decompose(algebra):
    check_numpy_style(gorvu.decompose, algebra)


def hostile_image(x):
    raise HostileError("hostile")


involutions = st.one_of(
    st.sampled_from(
        ["AI", "AII", "AIII", "BDI", "CII", "DIII", "even_odd", "concurrence", "B", ""]
    ),
    st.sampled_from([lambda x: x, lambda x: True, lambda x: "XX", hostile_image, abs]),
    hostile,
    scalars,
)
cartan_sizes = st.one_of(st.none(), st.integers(-1, 5), hostile)
operator_sets = st.one_of(sparse_bases(), bases(), st.lists(terms, max_size=4))


@FUZZ
@given(
    algebra=operator_sets,
    involution=involutions,
    p=cartan_sizes,
    q=cartan_sizes,
    wire=cartan_sizes,
    d=string_d,
)
def test_fuzz_cartan_decomposition(algebra, involution, p, q, wire, d):
    check_numpy_style(gorvu.cartan_decomposition, algebra, involution, d, p, q, wire)


@FUZZ
@given(
    k=operator_sets,
    m=operator_sets,
    hamiltonian=st.one_of(terms, arrays(max_side=4)),
    d=string_d,
    max_dim=st.one_of(st.none(), st.integers(-1, 20)),
)
def test_fuzz_symmetric_spaces_and_commutant(k, m, hamiltonian, d, max_dim):
    check_numpy_style(gorvu.horizontal_cartan_subalgebra, k, m, d)
    check_numpy_style(gorvu.kak, hamiltonian, k, m, d)
    check_numpy_style(gorvu.commutant, m, d, max_dim)
