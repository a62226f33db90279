"""Algebras of Pauli and qudit strings: gorvu's string path against its matrix path, PennyLane's
Pauli mode and fastdla, where they are installed (each an optional column)."""

import functools
import itertools
import subprocess
import sys
import warnings

import numpy as np
import scipy.sparse
from peers import best_of

import gorvu


def on_sites(n, letters):
    return "".join(letters.get(k, "I") for k in range(n))


def ising(n):
    """Transverse-field Ising chain, open ends: X_i X_(i+1) and Z_i; so(2n)."""
    bonds = [on_sites(n, {i: "X", i + 1: "X"}) for i in range(n - 1)]
    return bonds + [on_sites(n, {i: "Z"}) for i in range(n)]


def heisenberg(n):
    """Heisenberg chain with separate X_i X_(i+1), Y_i Y_(i+1) and Z_i Z_(i+1) terms."""
    return [on_sites(n, {i: p, i + 1: p}) for i in range(n - 1) for p in "XYZ"]


def qutrit_clock_chain(n, fields_everywhere=False):
    """Bonds Z_i Z_(i+1)^2 + h.c. with a field X + X^2 on the first site (on every site: the
    Potts chain)."""

    def hermitian(letters, adjoint):
        words = [" ".join(given.get(k, "I") for k in range(n)) for given in (letters, adjoint)]
        return {words[0]: 1.0, words[1]: 1.0}

    chain = [hermitian({i: "Z", i + 1: "Z2"}, {i: "Z2", i + 1: "Z"}) for i in range(n - 1)]
    sites = range(n) if fields_everywhere else [0]
    return chain + [hermitian({i: "X"}, {i: "X2"}) for i in sites]


def sparse_matrix(word):
    pauli = {
        "I": scipy.sparse.identity(2, format="csr"),
        "X": scipy.sparse.csr_array([[0, 1], [1, 0]]),
        "Y": scipy.sparse.csr_array([[0, -1j], [1j, 0]]),
        "Z": scipy.sparse.csr_array([[1, 0], [0, -1]]),
    }
    return functools.reduce(
        lambda a, b: scipy.sparse.kron(a, b, format="csr"), map(pauli.get, word)
    )


# ---- the peers, each None where it is not installed ----------------------------------------------


def pennylane():
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import pennylane as qml
    except ImportError:
        return None
    from pennylane.pauli import PauliSentence, PauliWord

    def closure(words):
        sentences = [
            PauliSentence({PauliWord({k: p for k, p in enumerate(w) if p != "I"}): 1.0})
            for w in words
        ]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return qml.lie_closure(sentences, pauli=True)

    return closure


def fastdla():
    try:
        import fastdla as fd
        from fastdla.sparse_pauli_sum import SparsePauliSumArray
    except ImportError:
        return None

    def closure(words):
        generators = SparsePauliSumArray([fd.SparsePauliSum(w, 1.0) for w in words])
        # no cap: its default 4^n does not fit 64 bits beyond 31 qubits, and the cap is compiled
        # into the routine, so one value for every call keeps the JIT warm
        return fd.lie_closure(generators, max_dim=2**62)

    return closure


# ---- sections ------------------------------------------------------------------------------------


def bench_ising(quick):
    """Rows: n, dimension, gorvu, PennyLane, ratio, fastdla, ratio."""
    theirs = {"PennyLane": pennylane(), "fastdla": fastdla()}
    if theirs["fastdla"] is not None:
        theirs["fastdla"](ising(4))  # the JIT compiles on first use: not part of any timing
    sizes = [4, 8, 12, 20] if quick else [4, 8, 12, 20, 30, 40, 50]
    limits = {"PennyLane": 30 if quick else 50, "fastdla": 30 if quick else 50}
    rows = []
    for n in sizes:
        generators = ising(n)
        dimension = len(gorvu.lie_closure(generators))
        assert dimension == n * (2 * n - 1)
        ours = best_of(lambda g=generators: gorvu.lie_closure(g), 3)
        row = [n, f"{dimension:,}", f"{ours * 1e3:.2f} ms"]
        for name, closure in theirs.items():
            if closure is None or n > limits[name]:
                row += ["-", "-"]
                continue
            seconds = best_of(lambda g=generators, c=closure: c(g), 1)
            assert len(closure(generators)) == dimension if n <= 12 else True
            row += [f"{seconds:.3f} s", f"{seconds / ours:.0f}x"]
        rows.append(row)
    return rows, {name: closure is not None for name, closure in theirs.items()}


def fresh_process(code):
    """Seconds and peak resident MiB beyond the start of a fresh process that runs `code`."""
    program = (
        f"import sys; sys.path.insert(0, {str(__file__.rsplit('/', 1)[0])!r})\n"
        "import time, gorvu, chains\n"
        "text = lambda: open('/proc/self/status').read()\n"
        "status = lambda key: int(text().split(key + ':')[1].split()[0])\n"
        "before = status('VmRSS')\n"
        "start = time.perf_counter()\n"
        f"{code}\n"
        "print(time.perf_counter() - start, (status('VmHWM') - before) / 1024)\n"
    )
    out = subprocess.run(
        [sys.executable, "-c", program], capture_output=True, text=True, check=True
    )
    seconds, peak = out.stdout.split()[-2:]
    return float(seconds), float(peak)


def bench_large(quick):
    """Rows: case, dimension or entries, time, peak MiB."""
    rows = []
    n = 50 if quick else 100
    seconds, peak = fresh_process(
        f"assert len(gorvu.lie_closure(chains.ising({n}))) == {n * (2 * n - 1)}"
    )
    rows.append([f"lie_closure, Ising chain, {n} qubits", f"{n * (2 * n - 1):,}", seconds, peak])
    n = 30 if quick else 50
    seconds, peak = fresh_process(
        f"basis = gorvu.lie_closure(chains.ising({n}))\n"
        "start = time.perf_counter()\n"
        "indices, values = gorvu.structure_tensor(basis)"
    )
    rows.append(
        [f"structure_tensor, Ising algebra, {n} qubits", f"{n * (2 * n - 1):,}", seconds, peak]
    )
    n = 10 if quick else 20
    seconds, peak = fresh_process(
        f"assert len(gorvu.lie_closure(chains.qutrit_clock_chain({n}), d=3)) == {n + 2}"
    )
    rows.append([f"lie_closure, qutrit clock chain, {n} sites", n + 2, seconds, peak])
    seconds, peak = fresh_process(
        "assert len(gorvu.lie_closure(chains.qutrit_clock_chain(4, True), d=3)) == 1092"
    )
    rows.append(["lie_closure, qutrit Potts chain, 4 sites", "1,092", seconds, peak])
    return [[c, d, f"{s:.3f} s", f"{p:.0f}"] for c, d, s, p in rows]


def bench_heisenberg(quick):
    """Rows: case, dimension, time, against, ratio."""
    n = 5 if quick else 7
    words = heisenberg(n)
    dimension = len(gorvu.lie_closure(words))
    ours = best_of(lambda: gorvu.lie_closure(words), 3)
    matrices = [sparse_matrix(w) for w in words]
    rows = []
    matrix = best_of(lambda: gorvu.lie_closure(matrices), 1)
    assert len(gorvu.lie_closure(matrices)) == dimension
    rows.append(
        [
            f"Heisenberg, {n} qubits",
            dimension,
            f"{ours * 1e3:.1f} ms",
            "gorvu on matrices",
            f"{matrix:.3f} s",
            f"{matrix / ours:.0f}x",
        ]
    )
    closure = fastdla()
    if closure is not None:
        closure(heisenberg(3))  # JIT warm-up
        seconds = best_of(lambda: closure(words), 1)
        rows.append(
            [
                f"Heisenberg, {n} qubits",
                len(closure(words)),
                f"{ours * 1e3:.1f} ms",
                "fastdla",
                f"{seconds:.3f} s",
                f"{seconds / ours:.0f}x",
            ]
        )
    # the structure tensor of strings against that of the same basis as matrices
    basis = gorvu.lie_closure(ising(6))
    as_matrices = [gorvu.to_matrix(b) for b in basis]
    ours = best_of(lambda: gorvu.structure_tensor(basis), 3)
    theirs = best_of(lambda: gorvu.structure_tensor(as_matrices), 3)
    rows.append(
        [
            "structure_tensor, Ising algebra, 6 qubits",
            len(basis),
            f"{ours * 1e3:.1f} ms",
            "gorvu on matrices",
            f"{theirs * 1e3:.1f} ms",
            f"{theirs / ours:.0f}x",
        ]
    )
    return rows


def bench_conversions(quick):
    """to_matrix and to_strings against the SciPy and NumPy a user writes: a sum of Kronecker
    products, and the projection tr(P M) / 2^n on every Pauli string."""
    n = 8 if quick else 12
    words = heisenberg(n)
    term = dict.fromkeys(words, 1.0)
    ours = best_of(lambda: gorvu.to_matrix(term), 5)
    theirs = best_of(lambda: sum(sparse_matrix(w) for w in words), 3)
    assert abs(gorvu.to_matrix(term) - sum(sparse_matrix(w) for w in words)).max() < 1e-12
    rows = [
        [
            f"to_matrix, Heisenberg sum, {n} qubits",
            len(words),
            f"{ours * 1e3:.2f} ms",
            "sum of scipy.sparse.kron",
            f"{theirs * 1e3:.1f} ms",
            f"{theirs / ours:.0f}x",
        ]
    ]
    n = 4 if quick else 5
    rng = np.random.default_rng(0)
    a = rng.normal(size=(2**n, 2**n)) + 1j * rng.normal(size=(2**n, 2**n))
    matrix = a + a.conj().T
    labels = ["".join(w) for w in itertools.product("IXYZ", repeat=n)]
    strings = np.array([sparse_matrix(w).toarray() for w in labels])

    def projection():
        return np.einsum("kij,ji->k", strings, matrix) / 2**n

    ours = best_of(lambda: gorvu.to_strings(matrix), 5)
    theirs = best_of(projection, 3)
    got = gorvu.to_strings(matrix)
    assert max(abs(got.get(w, 0) - c) for w, c in zip(labels, projection(), strict=True)) < 1e-12
    rows.append(
        [
            f"to_strings, dense Hermitian, {n} qubits",
            len(got),
            f"{ours * 1e3:.2f} ms",
            "projection on 4^n strings (np.einsum)",
            f"{theirs * 1e3:.1f} ms",
            f"{theirs / ours:.0f}x",
        ]
    )
    # one qudit site: the shift X at d = 512 and d = 128, each with d non-zeros
    d = 512
    ours = best_of(lambda: gorvu.to_matrix("X", d=d), 5)

    def shift_by_hand():
        return scipy.sparse.csr_array((np.ones(d), ((np.arange(d) + 1) % d, np.arange(d))))

    theirs = best_of(shift_by_hand, 5)
    assert abs(gorvu.to_matrix("X", d=d) - shift_by_hand()).max() == 0
    rows.append(
        [
            f"to_matrix, qudit X, d = {d}",
            d,
            f"{ours * 1e3:.3f} ms",
            "scipy.sparse.csr_array of its entries",
            f"{theirs * 1e3:.3f} ms",
            f"{theirs / ours:.1f}x",
        ]
    )
    d = 128
    shift = scipy.sparse.csr_array(np.roll(np.eye(d), 1, axis=0))
    dense_shift = shift.toarray()

    def fourier_by_hand():
        # the coefficient of X^a Z^b: a discrete Fourier sum along the a-th diagonal
        c = np.arange(d)
        return np.array([np.fft.fft(dense_shift[(c + a) % d, c]) / d for a in range(d)])

    ours = best_of(lambda: gorvu.to_strings(shift, d=d), 5)
    theirs = best_of(fourier_by_hand, 3)
    assert abs(gorvu.to_strings(shift, d=d)["X"] - fourier_by_hand()[1, 0]) < 1e-12
    rows.append(
        [
            f"to_strings, qudit shift, d = {d}",
            1,
            f"{ours * 1e3:.3f} ms",
            "FFT along each diagonal (np.fft)",
            f"{theirs * 1e3:.2f} ms",
            f"{theirs / ours:.0f}x",
        ]
    )
    return rows
