"""Long calls can be interrupted, huge requests fail cleanly, and threads see consistent results."""

import re
import threading

import numpy as np
import pytest

import gorvu
from conftest import SANITIZED
from reference import run_python


def run_in_threads(worker, count):
    """worker(seed) in `count` threads at once, seeds 0 ... count - 1; returns when all are done."""
    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


# Calls that run for the better part of a second or more: (setup, call). Each must stop at a Ctrl-C
# that comes while it runs, and let other threads run while it computes. The tables of cross and
# dot are converted with the lock held (no other thread may change them meanwhile), and the walk
# over them is quicker than that: for those, the Ctrl-C comes during the conversion.
CONVERSION_BOUND = {"cross", "dot"}
LONG_CALLS = {
    "get_structure_constants": ("basis = dense(28)", "gorvu.get_structure_constants(basis)"),
    "structure_tensor": ("basis = dense(28)", "gorvu.structure_tensor(basis)"),
    "expand": (
        "targets = np.ones((3000, 24, 24)) + 0.5j; basis = dense(24)",
        "gorvu.expand(targets, basis)",
    ),
    "combine": (
        "c = np.ones((3000, 28 * 28 - 1)) + 0.5j; basis = dense(28)",
        "gorvu.combine(c, basis)",
    ),
    "lie_closure": ("generators = dense_hermitian(40, 3)", "gorvu.lie_closure(generators)"),
    "gen_sylvester": ("", "gorvu.gen_sylvester(90)"),
    "gen_gellmann": ("", "gorvu.gen_gellmann(110)"),
    "gen_su2": ("", "gorvu.gen_su2(2500)"),
    "gen_sl2": ("", "gorvu.gen_sl2(4000)"),
    # 22,500 terms that each add a dense 200 x 200 matrix
    "su_commutator": (
        "f = {(i, j): (0, 1.0) for i in range(150) for j in range(150)}; a = ones(150)",
        "gorvu.su_commutator(a, a, f, [np.ones((200, 200), complex)])",
    ),
    # the tables take a while to convert; the routine must hear a Ctrl-C pressed meanwhile
    "cross": (
        "f = {(i, j): (i, 1.0) for i in range(3000) for j in range(300)}; a = ones(3000)",
        "gorvu.cross(a, a, f)",
    ),
    "dot": (
        "t = {(i, j, k): 1.0 for i in range(300) for j in range(300) for k in range(10)}; "
        "a = ones(3000)",
        "gorvu.dot(a, a, t)",
    ),
    "contract": (
        "t = gorvu.structure_tensor(gorvu.gen_gellmann(16)); x = np.ones((255, 20000))",
        "gorvu.contract(t, x, x)",
    ),
    "adjoint": ("t = ([[0, 1, 2]], [1.0]); x = np.ones(9000)", "gorvu.adjoint(t, x)"),
    "killing_form": ("t = ([[0, 1, 2]], [1.0])", "gorvu.killing_form(t, 9000)"),
}


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_long_calls_let_other_threads_run_and_stop_at_ctrl_c(name):
    setup, call = LONG_CALLS[name]
    # The profiler tells a call that stopped at the Ctrl-C (c_exception) from one that ran to the
    # end and left the KeyboardInterrupt to the next line (c_return).
    result = run_python(f"""
        import signal
        import sys
        import threading
        import time
        import numpy as np
        import gorvu

        def dense(d):
            rng = np.random.default_rng(d)
            n = d * d - 1
            return list(rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d)))

        def dense_hermitian(d, count):
            matrices = dense(d)[:count]
            return [m + m.conj().T for m in matrices]

        def ones(n):
            return np.ones((n, 1), complex)

        {setup}
        ticks = 0
        stop = threading.Event()

        def tick():
            global ticks
            while not stop.wait(0.001):
                ticks += 1

        ends = []

        def watch(frame, event, arg):
            if event in ("c_return", "c_exception") and arg is gorvu.{name}:
                ends.append(event)

        ticker = threading.Thread(target=tick)
        ticker.start()
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, {0.05 if name in CONVERSION_BOUND else 0.2})
        sys.setprofile(watch)
        try:
            {call}
        except KeyboardInterrupt:
            pass
        sys.setprofile(None)
        signal.setitimer(signal.ITIMER_REAL, 0)
        stop.set()
        ticker.join()
        assert len(gorvu.get_structure_constants(gorvu.gen_gellmann(3))) == 50
        print(ends, ticks)
    """)
    assert result.returncode == 0, result.stderr
    ends, ticks = result.stdout.rsplit("]", 1)
    assert ends + "]" == "['c_exception']"
    # the ticker ran about every millisecond until the alarm, not only after the call (under the
    # sanitizer, copying the large inputs of expand and combine can take most of the 0.2 s)
    if name not in CONVERSION_BOUND and not (SANITIZED and name in {"expand", "combine"}):
        assert int(ticks) > 20


# Requests that cannot be met: each must raise MemoryError and leave the interpreter working. Those
# with a limit run under that address-space limit (GiB); the others ask for more than any machine
# has and must fail before allocating anything, so they need none.
# Calls whose result takes longer to become Python objects than to compute: (setup, call).
RESULT_CONVERSIONS = {
    "to_strings": (
        "rng = np.random.default_rng(0); m = rng.normal(size=(512, 512)) + 0j",
        "gorvu.to_strings(m)",
    ),
    "combine": (
        "basis = [''.join(w) for w in itertools.product('IXYZ', repeat=6)][1:]; "
        "c = np.ones((300, len(basis)))",
        "gorvu.combine(c, basis)",
    ),
}


@pytest.mark.parametrize("name", list(RESULT_CONVERSIONS))
def test_result_conversions_stop_at_ctrl_c(name):
    # The alarm comes once most of the time a whole call takes has passed, while its result is
    # converted; the call must end there (c_exception), not return and leave the
    # KeyboardInterrupt to the next line.
    setup, call = RESULT_CONVERSIONS[name]
    result = run_python(f"""
        import itertools
        import signal
        import sys
        import time
        import numpy as np
        import gorvu

        {setup}
        whole = float("inf")
        for _ in range(2):  # the second run without the first one's warming up
            start = time.perf_counter()
            {call}
            whole = min(whole, time.perf_counter() - start)
        ends = []

        def watch(frame, event, arg):
            if event in ("c_return", "c_exception") and arg is gorvu.{name}:
                ends.append(event)

        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.7 * whole)
        sys.setprofile(watch)
        try:
            {call}
        except KeyboardInterrupt:
            pass
        sys.setprofile(None)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(ends)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "['c_exception']"


class InterruptedWhileRead:
    """A matrix whose attributes are read while Ctrl-C is pressed: every lookup raises."""

    def __getattr__(self, name):
        raise KeyboardInterrupt


@pytest.mark.parametrize(
    "call",
    [
        lambda m: gorvu.lie_closure([m]),
        lambda m: gorvu.structure_tensor([np.eye(2), m]),
        lambda m: gorvu.expand(m, gorvu.gen_gellmann(2)),
        lambda m: gorvu.to_strings(m),
    ],
    ids=["lie_closure", "structure_tensor", "expand", "to_strings"],
)
def test_a_ctrl_c_while_arguments_are_read_is_not_lost(call):
    with pytest.raises(KeyboardInterrupt):
        call(InterruptedWhileRead())


MEMORY_ERRORS = {
    "gen_gellmann-hopeless": ("gorvu.gen_gellmann(10**5)", None),
    "gen_gellmann-large": ("gorvu.gen_gellmann(3000)", 4),
    "gen_sylvester-hopeless": ("gorvu.gen_sylvester(10**4)", None),
    "gen_su2-hopeless": ("gorvu.gen_su2(10**5)", None),
    "gen_sl2-large": ("gorvu.gen_sl2(40000)", 4),
    "gen_sylvester": ("gorvu.gen_sylvester(5000)", 1),
    "gen_gellmann": ("gorvu.gen_gellmann(200)", 1),
    "gen_su2": ("gorvu.gen_su2(20000)", 1),
    "gen_sl2": ("gorvu.gen_sl2(20000)", 1),
    # every coefficient of a random basis is kept: N^3 entries
    "get_d_coefficients": ("gorvu.get_d_coefficients(dense(24))", 1),
    "get_structure_constants": ("gorvu.get_structure_constants(dense(24) * 400)", 1),
    "su_commutator": (
        "gorvu.su_commutator(a, a, {}, [np.broadcast_to(np.zeros((1, 1), complex), (30000, 1))])",
        1,
    ),
    "cross": ("gorvu.cross(np.broadcast_to(np.zeros((1, 1), complex), (60000, 60000)), a, {})", 1),
    "dot": ("gorvu.dot(a, np.broadcast_to(np.zeros((1, 1), complex), (60000, 60000)), {})", 1),
    "d_tensor": ("gorvu.d_tensor(dense(24))", 1),
    "killing_form": ("gorvu.killing_form(([[0, 0, 0]], [1]), 60000)", 1),
    # n * n wraps around to 0 in 64 bits
    "killing_form-wrapping": ("gorvu.killing_form(([[0, 0, 0]], [1]), 2**32)", None),
    # the first C++ exception of the calling thread comes at the limit
    "get_structure_constants-pauli-5": ("gorvu.get_structure_constants(pauli_strings(5))", 0.3),
    "adjoint": ("gorvu.adjoint(([[0, 0, 0]], [1]), np.ones(60000))", 1),
    "combine": ("gorvu.combine(np.ones((100000, 1)), [np.eye(2000)])", 1),
    "expand": (
        "gorvu.expand(np.broadcast_to(np.zeros((1, 1, 1)), (100000, 2000, 2000)), [np.eye(2000)])",
        1,
    ),
}


@pytest.mark.parametrize("name", list(MEMORY_ERRORS))
def test_requests_beyond_memory_raise_memory_error(name):
    call, limit = MEMORY_ERRORS[name]
    if limit is not None and SANITIZED:
        pytest.skip("the sanitizer runtime needs more address space")
    set_limit = (
        ""
        if limit is None
        else f"resource.setrlimit(resource.RLIMIT_AS, (int({limit} * 2**30),) * 2)"
    )
    result = run_python(f"""
        import functools
        import itertools
        import resource
        import numpy as np
        import gorvu

        def dense(d):
            rng = np.random.default_rng(d)
            n = d * d - 1
            return list(rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d)))

        def pauli_strings(n):
            letters = [np.eye(2), [[0, 1], [1, 0]], [[0, -1j], [1j, 0]], [[1, 0], [0, -1]]]
            words = itertools.product(range(4), repeat=n)
            return [
                functools.reduce(np.kron, [np.asarray(letters[c], complex) for c in word])
                for word in words
                if any(word)
            ]

        a = np.ones((2, 1), complex)
        {set_limit}
        try:
            {call}
        except MemoryError as error:
            print("MemoryError:", error)
        assert len(gorvu.gen_gellmann(3)) == 8
        assert gorvu.cross(a, a, {{(0, 1): (0, 1j)}})[0, 0] == 1j
    """)
    assert result.returncode == 0, result.stderr
    # the message says how much was asked for, or how much the process holds at its limit
    assert re.fullmatch(
        r"MemoryError: .*\d+(\.\d)? (bytes|KiB|MiB|GiB|TiB|EiB).*", result.stdout.strip()
    )


def test_at_the_address_space_limit_a_threaded_call_raises_memory_error_or_succeeds():
    # One interpreter lowers its limit step by step from what it holds to what the call needs,
    # raising it again after each try. On the way each way a thread could end the process has its
    # turn: a helper thread that cannot be created or cannot allocate, the BLAS library's working
    # buffer for a second thread, the first exception of a new thread.
    if SANITIZED:
        pytest.skip("the sanitizer runtime needs more address space")
    result = run_python("""
        import os
        os.environ["OPENBLAS_NUM_THREADS"] = "2"
        import resource
        import numpy as np
        import gorvu

        rng = np.random.default_rng(12)
        basis = list(rng.normal(size=(143, 12, 12)) + 1j * rng.normal(size=(143, 12, 12)))
        statm = open("/proc/self/statm")
        held = int(statm.read().split()[0]) * resource.getpagesize()
        outcomes = []
        table = None
        for step in range(100):
            limit = held + step * (4 << 20)
            resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
            try:
                table = gorvu.get_structure_constants(basis)
                outcomes.append("ok")
                break
            except MemoryError:
                outcomes.append("MemoryError")
            except BaseException as failure:  # the one internal failure at a full dict
                assert str(failure).startswith("Failed to set_item on dict"), failure
                outcomes.append("set_item")
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)
        assert table == gorvu.get_structure_constants(basis)
        print(outcomes[0], outcomes[-1], len(outcomes))
    """)
    assert result.returncode == 0, result.stderr
    first, last, tries = result.stdout.split()
    # the limits went from too little to enough
    assert (first, last) == ("MemoryError", "ok") and int(tries) > 5


def test_threads_calling_everything_at_once_agree_with_sequential_calls():
    basis = gorvu.gen_gellmann(3)
    rng = np.random.default_rng(5)
    a = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
    b = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
    f = gorvu.get_structure_constants(basis)
    t = gorvu.get_d_coefficients(basis)
    calls = [
        lambda: gorvu.gen_sylvester(4),
        lambda: gorvu.gen_gellmann(4),
        lambda: gorvu.gen_su2(2.5),
        lambda: gorvu.gen_sl2(2.5),
        lambda: sorted(gorvu.get_structure_constants(basis).items()),
        lambda: sorted(gorvu.get_d_coefficients(basis).items()),
        lambda: gorvu.su_commutator(a, b, f, basis),
        lambda: gorvu.cross(a, b, f),
        lambda: gorvu.dot(a, b, t),
    ]
    expected = [call() for call in calls]
    failures = []

    def same(x, y):
        if isinstance(x, np.ndarray):
            return np.array_equal(x, y)
        return len(x) == len(y) and all(
            same(p, q) if isinstance(p, np.ndarray) else p == q for p, q in zip(x, y, strict=True)
        )

    def worker(seed):
        order = np.random.default_rng(seed).permutation(len(calls))
        for _ in range(20):
            for index in order:
                if not same(calls[index](), expected[index]):
                    failures.append(index)

    run_in_threads(worker, 6)
    assert failures == []
    assert a.flags.writeable and all(m.flags.writeable for m in basis)


def test_other_threads_run_while_a_table_is_computed():
    # a random dense basis of su(12) takes a good fraction of a second
    rng = np.random.default_rng(12)
    basis = list(rng.normal(size=(143, 12, 12)) + 1j * rng.normal(size=(143, 12, 12)))
    started, done, ticks = threading.Event(), threading.Event(), []

    def compute():
        started.set()
        gorvu.get_d_coefficients(basis)
        done.set()

    worker = threading.Thread(target=compute)
    worker.start()
    started.wait()
    while not done.is_set():
        ticks.append(all(m.flags.writeable for m in basis))
        done.wait(0.001)
    worker.join()
    # the lock is free while the routine runs, and the inputs are writeable again by then
    assert len(ticks) > 20
    assert all(ticks[5:])


class SlowIndex:
    """An index whose conversion lets other threads run in the middle of converting a call."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        threading.Event().wait(0.0005)
        return self.value


def test_threads_sharing_arrays_leave_them_as_they_were():
    basis = gorvu.gen_gellmann(3)
    readonly = [m.copy() for m in basis]
    for m in readonly:
        m.flags.writeable = False
    a = np.arange(8, dtype=complex).reshape(8, 1)
    slow_table = {(SlowIndex(1), SlowIndex(2)): (0, 1j)}
    snapshots = [m.tobytes() for m in [*basis, a]]
    expected_f = gorvu.get_structure_constants(basis)
    failures = []

    def worker(seed):
        calls = [
            lambda: gorvu.get_structure_constants(basis) == expected_f,
            lambda: gorvu.get_structure_constants(readonly) == expected_f,
            lambda: gorvu.cross(a, a, slow_table)[0, 0] == 2j,
            lambda: gorvu.su_commutator(a, a, slow_table, basis).shape == (3, 3),
            lambda: gorvu.dot(a, a, {(SlowIndex(0), 1, 1): 1})[0, 0] == 1,
        ]
        order = np.random.default_rng(seed).integers(0, len(calls), size=60)
        for index in order:
            if not calls[index]():
                failures.append(index)

    run_in_threads(worker, 6)
    assert failures == []
    assert all(m.flags.writeable for m in [*basis, a])
    assert not any(m.flags.writeable for m in readonly)
    assert [m.tobytes() for m in [*basis, a]] == snapshots
