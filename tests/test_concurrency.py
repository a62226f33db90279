"""Another thread that writes into the inputs while calls run, and BLAS threads set meanwhile."""

import threading
from pathlib import Path

import numpy as np
import pytest

import gorvu
from conftest import SANITIZED

threadpoolctl = pytest.importorskip("threadpoolctl")

BASIS = gorvu.gen_gellmann(3)
# large enough that the tensor functions run without the interpreter lock
TENSOR = gorvu.structure_tensor(gorvu.gen_gellmann(16))
F = gorvu.get_structure_constants(BASIS)
T = gorvu.get_d_coefficients(BASIS)


def column(values):
    return np.asarray(values, dtype=complex).reshape(-1, 1)


# For each function: the call, given the shared inputs, and a list of states that a writer thread
# flips the inputs between (each a function that writes one state in place). Every result must be
# the result for one of the states, or a clear ValueError.
def index_states(tensor, row, huge):
    indices, values = tensor

    def valid():
        indices[row, 2] = TENSOR[0][row, 2]
        values[row] = TENSOR[1][row]

    def hostile():
        indices[row, 2] = huge
        values[row] = np.nan

    return [valid, hostile]


def fresh_tensor():
    return TENSOR[0].copy(), TENSOR[1].copy()


def array_states(array, other):
    original = array.copy()

    def first():
        array[...] = original

    def second():
        array[...] = other

    return [first, second]


def list_states(items, extra):
    original = list(items)

    def first():
        items[:] = original

    def second():
        items[:] = [*original[:-1], extra]

    return [first, second]


def dict_states(table, key, value):
    def without():
        table.pop(key, None)

    def with_it():
        table[key] = value

    return [without, with_it]


def a_vector():
    return column(np.arange(1, 9))


def cases():
    a = a_vector()
    vector = np.arange(1.0, 256.0)
    vectors = np.outer(vector, np.arange(1.0, 1025.0))
    last = len(TENSOR[1]) - 1  # read last, long after the lock was let go
    gm = [m.copy() for m in BASIS]
    f = dict(F)
    t = dict(T)
    tensor = fresh_tensor()
    yield (
        "get_structure_constants",
        (lambda: gorvu.get_structure_constants(gm)),
        list_states(gm, 2 * BASIS[-1]),
    )
    yield (
        "get_d_coefficients",
        (lambda: gorvu.get_d_coefficients(gm)),
        array_states(gm[0], 2 * BASIS[0]),
    )
    yield (
        "su_commutator",
        (lambda: gorvu.su_commutator(a, a[::-1].copy(), f, BASIS)),
        dict_states(f, (0, 1), (5, 3.0)),
    )
    yield "cross", (lambda: gorvu.cross(a, a[::-1].copy(), f)), array_states(a, 2 * a)
    yield "dot", (lambda: gorvu.dot(a, a, t)), dict_states(t, (0, 0, 1), 2.5)
    yield (
        "structure_tensor",
        (lambda: gorvu.structure_tensor(gm)),
        array_states(gm[1], np.full((3, 3), np.nan)),
    )
    yield "d_tensor", (lambda: gorvu.d_tensor(gm)), list_states(gm, np.eye(4))
    yield "lie_closure", (lambda: gorvu.lie_closure(gm[:2])), array_states(gm[0], gm[2])
    yield (
        "contract",
        (lambda: gorvu.contract(tensor, vectors, vectors)),
        index_states(tensor, 5, 10**12),
    )
    yield "adjoint", (lambda: gorvu.adjoint(tensor, vector)), index_states(tensor, last, 10**12)
    yield "killing_form", (lambda: gorvu.killing_form(tensor)), index_states(tensor, last, 254)
    # the coordinates, the decomposition and the string conversions
    basis = gorvu.gen_gellmann(8)
    targets = np.ones((500, 8, 8)) + 0.5j
    yield (
        "expand",
        (lambda: gorvu.expand(targets, basis)),
        array_states(targets[7], np.full((8, 8), np.nan)),
    )
    coefficients = np.ones((500, 63)) + 0.5j
    yield (
        "combine",
        (lambda: gorvu.combine(coefficients, basis)),
        array_states(coefficients[3], np.full(63, np.nan)),
    )
    algebra = [m.copy() for m in basis]
    yield (
        "decompose",
        (lambda: gorvu.decompose(algebra)),
        array_states(algebra[5], np.full((8, 8), np.nan)),
    )
    yield (
        "classify",
        (lambda: gorvu.classify(gm[:2])),
        array_states(gm[0], gm[2]),
    )
    strings = ["XXI" * 40, "ZIZ" * 40, "IYY" * 40, "ZZZ" * 40]
    yield "classify-strings", (lambda: gorvu.classify(strings)), list_states(strings, "XZX" * 40)
    term = {"XZY" * 2: 1.0, "ZZI" * 2: 0.5}
    yield (
        "to_matrix",
        (lambda: gorvu.to_matrix(term, dense=True)),
        dict_states(term, "IXI" * 2, 2.0),
    )
    matrix = gorvu.to_matrix({"XZY" * 2: 1.0, "ZZI" * 2: 0.5}, dense=True)
    yield (
        "to_strings",
        (lambda: gorvu.to_strings(matrix)),
        array_states(matrix, np.full((64, 64), np.nan)),
    )

    # the symmetric-space functions and the commutant, on the Ising chain of three qubits
    chain = [gorvu.to_matrix(t, dense=True) for t in ["XXI", "IXX", "ZII", "IZI", "IIZ"]]
    so6 = [np.asarray(x).copy() for x in gorvu.lie_closure(chain)]
    yield (
        "cartan_decomposition",
        (lambda: gorvu.cartan_decomposition(so6, "AIII")),
        array_states(so6[4], np.full((8, 8), np.nan)),
    )
    k, m = (list(part) for part in gorvu.cartan_decomposition(so6, "concurrence"))
    yield (
        "horizontal_cartan_subalgebra",
        (lambda: gorvu.horizontal_cartan_subalgebra(k, m)),
        array_states(m[2], np.full((8, 8), np.nan)),
    )
    a = list(gorvu.horizontal_cartan_subalgebra(k, m)[0])
    hamiltonian = sum((1.0 + 0.25 * j) * x for j, x in enumerate(chain))
    yield (
        "kak",
        (lambda: gorvu.kak(hamiltonian, k, a)[:2]),
        array_states(hamiltonian, np.full((8, 8), np.nan)),
    )
    generators = [np.array(x) for x in chain]
    yield (
        "commutant",
        (lambda: gorvu.commutant(generators)["basis"]),
        array_states(generators[1], 2 * generators[3]),
    )


CASES = {name: (call, states) for name, call, states in cases()}


def outcome(call):
    try:
        result = call()
    except (ValueError, TypeError) as error:
        return type(error).__name__
    except BaseException as error:  # noqa: BLE001  an internal failure names a state too
        return f"{type(error).__name__}: {error}"
    if isinstance(result, dict):
        return sorted(result.items())
    if isinstance(result, tuple):
        return [np.asarray(x).tobytes() for x in result]
    if isinstance(result, list) and all(isinstance(x, dict) for x in result):
        # the parts of an algebra: their names and their bases
        return [
            (
                part["type"],
                part["dim"],
                part["rank"],
                [np.asarray(b).tobytes() for b in part.get("basis", [])],
            )
            for part in result
        ]
    if isinstance(result, list):
        return [np.asarray(x).tobytes() for x in result]
    return np.asarray(result).tobytes()


@pytest.mark.parametrize("name", list(CASES))
def test_a_thread_writing_into_the_inputs_changes_only_which_state_is_computed(name):
    call, states = CASES[name]
    expected = []
    for state in states:
        state()
        expected.append(outcome(call))
    states[0]()
    stop = threading.Event()

    def writer():
        while not stop.is_set():
            for state in states:
                state()

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        seen = [outcome(call) for _ in range(40 if SANITIZED else 200)]
    finally:
        stop.set()
        thread.join()
    assert all(result in expected for result in seen)


def gorvu_blas(info):
    # the wheel's own copy of OpenBLAS sits beside the module, whatever the path above it holds
    return [lib for lib in info if Path(lib["filepath"]).parent.name == "gorvu.libs"]


def heisenberg_chain(n):
    """X_i X_{i+1} + Y_i Y_{i+1} + Z_i Z_{i+1} and the Z_i on n qubits, as dense matrices."""
    paulis = [np.array(p, dtype=complex) for p in ([[0, 1], [1, 0]], [[0, -1j], [1j, 0]])]
    paulis.append(np.diag([1.0, -1.0]).astype(complex))

    def at(ops):
        out = np.eye(1, dtype=complex)
        for q in range(n):
            out = np.kron(out, ops.get(q, np.eye(2)))
        return out

    terms = [sum(at({i: p, i + 1: p}) for p in paulis) for i in range(n - 1)]
    return terms + [at({i: paulis[2]}) for i in range(n)]


def test_closure_results_do_not_depend_on_the_blas_threads():
    # random Hermitian matrices generate u(16): dense vectors, reduced through BLAS
    rng = np.random.default_rng(1)
    matrices = rng.normal(size=(3, 16, 16)) + 1j * rng.normal(size=(3, 16, 16))
    generators = [m + m.conj().T for m in matrices]
    results = []
    for threads in (1, 2, 4):
        with threadpoolctl.threadpool_limits(limits=threads, user_api="blas"):
            results.append([m.tobytes() for m in gorvu.lie_closure(generators)])
    assert results[0] == results[1] == results[2]
    assert len(results[0]) == 256


def test_a_blas_limit_entered_and_left_during_a_call_leaves_the_library_as_it_was():
    assert gorvu_blas(threadpoolctl.threadpool_info()), "gorvu's BLAS is found"
    generators = heisenberg_chain(5)
    with threadpoolctl.threadpool_limits(limits=2, user_api="blas"):
        before = [lib["num_threads"] for lib in gorvu_blas(threadpoolctl.threadpool_info())]
        started = threading.Event()

        class Signalling(list):
            """The generators, telling when the call has read them and its routine starts."""

            def __iter__(self):
                yield from super().__iter__()
                started.set()

        worker = threading.Thread(target=gorvu.lie_closure, args=(Signalling(generators),))
        worker.start()
        started.wait()
        with threadpoolctl.threadpool_limits(limits=3, user_api="blas"):
            pass
        still_running = worker.is_alive()
        worker.join()
        after = [lib["num_threads"] for lib in gorvu_blas(threadpoolctl.threadpool_info())]
    assert still_running
    assert after == before == [2]
