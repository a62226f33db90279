"""Long calls can be interrupted, huge requests fail cleanly, and threads see consistent results."""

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


# Arguments built before the alarm is set: dense random bases make each call take a second or more
# on an idle machine, and the alarm fires after 0.3 s.
LONG_CALLS = {
    "get_structure_constants": "basis(28),",
    "structure_tensor": "basis(28),",
    "expand": "rng.normal(size=(6000, 28, 28)), basis(28)",
    "combine": "rng.normal(size=(3000, 40 * 40 - 1)), basis(40)",
}


@pytest.mark.parametrize("function", list(LONG_CALLS))
def test_ctrl_c_interrupts_a_long_computation(function):
    result = run_python(f"""
        import signal
        import numpy as np
        import gorvu

        rng = np.random.default_rng(0)

        def basis(d):
            n = d * d - 1
            return list(rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d)))

        arguments = ({LONG_CALLS[function]})
        gorvu.structure_tensor([np.eye(2)])  # a first call that lets the lock go, before the alarm
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            gorvu.{function}(*arguments)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(gorvu.get_structure_constants(gorvu.gen_gellmann(3))) == 50
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"


# Requests that cannot be met: each must raise MemoryError and leave the interpreter working. Those
# with a limit run under that address-space limit (GiB); the others ask for more than any machine
# has and must fail before allocating anything, so they need none.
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
        "" if limit is None else f"resource.setrlimit(resource.RLIMIT_AS, ({limit} << 30,) * 2)"
    )
    result = run_python(f"""
        import resource
        import numpy as np
        import gorvu

        def dense(d):
            rng = np.random.default_rng(d)
            n = d * d - 1
            return list(rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d)))

        a = np.ones((2, 1), complex)
        {set_limit}
        try:
            {call}
        except MemoryError:
            print("MemoryError")
        assert len(gorvu.gen_gellmann(3)) == 8
        assert gorvu.cross(a, a, {{(0, 1): (0, 1j)}})[0, 0] == 1j
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "MemoryError"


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
