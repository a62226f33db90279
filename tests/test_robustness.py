"""Long calls can be interrupted, huge requests fail cleanly, and threads see consistent results."""

import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import gorvu
from conftest import SANITIZED


def run_python(code, timeout=300):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        check=False,
    )


def test_ctrl_c_interrupts_a_long_table_computation():
    # a dense random basis of su(28)-size takes many seconds; the alarm fires after one
    result = run_python("""
        import signal
        import numpy as np
        import gorvu

        rng = np.random.default_rng(0)
        d = 28
        basis = list(rng.normal(size=(d * d - 1, d, d)) + 1j * rng.normal(size=(d * d - 1, d, d)))
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 1.0)
        try:
            gorvu.get_structure_constants(basis)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(gorvu.get_structure_constants(gorvu.gen_gellmann(3))) == 50
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"


LIMITED_CALLS = {
    "gen_sylvester": "gorvu.gen_sylvester(5000)",
    "gen_gellmann": "gorvu.gen_gellmann(200)",
    "gen_su2": "gorvu.gen_su2(20000)",
    "gen_sl2": "gorvu.gen_sl2(20000)",
    # every coefficient of a random basis is kept: N^3 entries
    "get_d_coefficients": "gorvu.get_d_coefficients(dense(24))",
    "get_structure_constants": "gorvu.get_structure_constants(dense(24) * 400)",
    "su_commutator": "gorvu.su_commutator(a, a, {}, [np.broadcast_to(np.zeros((1, 1), complex), "
    "(30000, 1))])",
    "cross": "gorvu.cross(np.broadcast_to(np.zeros((1, 1), complex), (60000, 60000)), a, {})",
    "dot": "gorvu.dot(a, np.broadcast_to(np.zeros((1, 1), complex), (60000, 60000)), {})",
}


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime needs more address space")
@pytest.mark.parametrize("name", list(LIMITED_CALLS))
def test_requests_beyond_the_address_space_limit_raise_memory_error(name):
    result = run_python(f"""
        import resource
        import numpy as np
        import gorvu

        def dense(d):
            rng = np.random.default_rng(d)
            n = d * d - 1
            return list(rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d)))

        a = np.ones((2, 1), complex)
        limit = 1 << 30
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            {LIMITED_CALLS[name]}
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

    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert a.flags.writeable and all(m.flags.writeable for m in basis)
