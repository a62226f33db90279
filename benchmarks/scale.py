"""Coefficient tables at scale: the bases users bring against the cost of their own output, the
dense case against NumPy and the arithmetic floor, several threads, and a busy neighbour."""

import statistics
import subprocess
import sys
import threading
import time

import numpy as np
import peers
from peers import best_of, reference

import gorvu


def output_floor(table):
    """A call that builds the same dict from NumPy arrays of its indices and values with tolist
    and zip, the fastest way a program can create those objects."""
    keys = np.array(list(table.keys()), dtype=np.int64)
    values = list(table.values())
    if values and isinstance(values[0], tuple):
        k = np.array([v[0] for v in values], dtype=np.int64)
        f = np.array([v[1] for v in values], dtype=complex)

        def build():
            pairs = zip(keys[:, 0].tolist(), keys[:, 1].tolist(), strict=True)
            return dict(zip(pairs, zip(k.tolist(), f.tolist(), strict=True), strict=True))
    else:
        t = np.array(values, dtype=complex)

        def build():
            triples = zip(*(keys[:, c].tolist() for c in range(3)), strict=True)
            return dict(zip(triples, t.tolist(), strict=True))

    return build


def interleaved(ours, floor, repeats):
    """Best times of two calls measured in alternation, so that drift affects both alike."""
    pairs = [(best_of(ours, 1), best_of(floor, 1)) for _ in range(repeats)]
    return min(p[0] for p in pairs), min(p[1] for p in pairs)


STRUCTURED = {
    # name: (how the basis is built, as code; repeats)
    "Pauli strings, 4 qubits": ("reference.pauli_strings(4)", 5),
    "Pauli strings, 5 qubits": ("reference.pauli_strings(5)", 3),
    "Pauli strings, 6 qubits": ("reference.pauli_strings(6)", 1),
    "Gell-Mann su(32)": ("gorvu.gen_gellmann(32)", 5),
    "Gell-Mann su(64)": ("gorvu.gen_gellmann(64)", 3),
    "Hermitian Gell-Mann, three qutrits": (
        "reference.tensor_basis(reference.hermitian_gellmann(3), 3)",
        3,
    ),
}


def bench_structured(quick, rows_out):
    names = list(STRUCTURED)[:1] + list(STRUCTURED)[3:4] if quick else list(STRUCTURED)
    rows = []
    for name in names:
        code, repeats = STRUCTURED[name]
        basis = eval(code, {"gorvu": gorvu, "reference": reference})
        for label, function in [
            ("f", gorvu.get_structure_constants),
            ("d", gorvu.get_d_coefficients),
        ]:
            table = function(basis)
            floor = output_floor(table)
            entries = len(table)
            del table
            t_ours, t_floor = interleaved(lambda f=function, b=basis: f(b), floor, repeats)
            memory = "-"
            if name == "Pauli strings, 6 qubits" or (quick and label == "f"):
                call = f"gorvu.{function.__name__}(basis)"
                memory = f"{peers.peak_resident_mib(f'basis = {code}', call):.0f}"
            rows.append(
                [
                    name,
                    label,
                    len(basis),
                    f"{entries:,}",
                    f"{t_ours:.3f} s",
                    f"{t_floor:.3f} s",
                    f"{t_ours / t_floor:.2f}",
                    memory,
                ]
            )
            rows_out.append((name, label, t_ours, t_floor))
    return rows


def dense_floor_seconds(n, d, rate, anti):
    """Real flops of the targets of the unordered pairs (two d x d products each; the pairs of a
    matrix with itself too for anti-commutators) and their projection onto the N basis matrices, at
    `rate`."""
    pairs = n * (n + 1) / 2 if anti else n * (n - 1) / 2
    return 8 * (pairs * 2 * d**3 + pairs * n * d * d) / rate


def bench_dense(quick):
    """Random dense bases: gorvu against vectorized NumPy and the arithmetic floor on all cores and
    on one, and whether a rank-deficient basis gives the per-pair tables."""
    rate_all, rate_one = peers.complex_matmul_rate(), peers.complex_matmul_rate(1)
    rows = []
    for d in [8] if quick else [8, 12, 16]:
        basis = dense(d)
        n = len(basis)
        for label, function, vectorized in [
            ("f", gorvu.get_structure_constants, peers.vectorized_structure_constants),
            ("d", gorvu.get_d_coefficients, peers.vectorized_d_coefficients),
        ]:
            if label == "d" and d > 12:
                continue  # N^3 entries: the dict is the whole cost
            t_ours = best_of(lambda basis=basis, f=function: f(basis), 3)
            t_numpy = best_of(lambda basis=basis, v=vectorized: v(basis), 1)
            agree = reference.tables_agree(function(basis), vectorized(basis), 1e-9)
            floor_all = dense_floor_seconds(n, d, rate_all, label == "d")
            floor_one = dense_floor_seconds(n, d, rate_one, label == "d")
            rows.append(
                [
                    f"su({d})",
                    label,
                    n,
                    f"{t_ours * 1e3:.0f} ms",
                    f"{t_numpy * 1e3:.0f} ms",
                    f"{t_numpy / t_ours:.1f}x",
                    f"{floor_all * 1e3:.0f} ms",
                    f"{t_ours / floor_all:.2f}",
                    f"{floor_one * 1e3:.0f} ms",
                    f"{t_ours / floor_one:.2f}",
                    agree,
                ]
            )
    rng = np.random.default_rng(12)
    deficient = list(np.einsum("nr,rij->nij", rng.normal(size=(12, 5)), np.array(dense(4)[:5])))
    same = reference.tables_agree(
        gorvu.get_structure_constants(deficient),
        peers.per_pair_structure_constants(deficient),
        1e-9,
    ) and reference.tables_agree(
        gorvu.get_d_coefficients(deficient), peers.per_pair_d_coefficients(deficient), 1e-9
    )
    return rows, rate_all, rate_one, same


THREAD_CASES = {
    "Gell-Mann su(32), f": ("gorvu.gen_gellmann(32)", gorvu.get_structure_constants),
    "Pauli strings, 4 qubits, d": ("reference.pauli_strings(4)", gorvu.get_d_coefficients),
    "random dense su(12), f": ("dense(12)", gorvu.get_structure_constants),
}


def dense(d):
    rng = np.random.default_rng(d)
    return list(rng.normal(size=(d * d - 1, d, d)) + 1j * rng.normal(size=(d * d - 1, d, d)))


def throughput_ratio(function, basis, calls):
    """Two threads' throughput over one thread's, each making `calls` calls."""
    one = best_of(lambda: [function(basis) for _ in range(calls)], 2)

    def two():
        threads = [
            threading.Thread(target=lambda: [function(basis) for _ in range(calls)])
            for _ in range(2)
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    return 2 * one / best_of(two, 2)


def neighbour_ratio(function, basis, repeats):
    """Time of a call while another process keeps one core busy, over the time without."""
    solo = best_of(lambda: function(basis), repeats)
    spinner = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    try:
        time.sleep(0.5)
        busy = statistics.median([best_of(lambda: function(basis), 1) for _ in range(repeats)])
    finally:
        spinner.kill()
        spinner.wait()
    return solo, busy


def bench_threads(quick):
    rows = []
    for name, (code, function) in THREAD_CASES.items():
        if quick and "su(12)" in name:
            continue
        basis = eval(code, {"gorvu": gorvu, "reference": reference, "dense": dense})
        one_call = best_of(lambda f=function, b=basis: f(b), 1)
        calls = max(2, int(1.0 / max(one_call, 1e-3)))
        ratio = throughput_ratio(function, basis, calls)
        solo, busy = neighbour_ratio(function, basis, 5)
        rows.append(
            [
                name,
                f"{ratio:.2f}x",
                f"{solo * 1e3:.0f} ms",
                f"{busy * 1e3:.0f} ms",
                f"{busy / solo:.2f}",
            ]
        )
    return rows


def bench_pennylane(quick):
    """PennyLane's structure constants of the same Pauli words, where PennyLane is installed."""
    try:
        import pennylane as qml
    except ImportError:
        return None
    rows = []
    for n in [2, 3] if quick else [2, 3, 4]:
        words = []
        for word in __import__("itertools").product("IXYZ", repeat=n):
            if set(word) == {"I"}:
                continue
            words.append(qml.pauli.PauliWord({q: c for q, c in enumerate(word) if c != "I"}))
        basis = reference.pauli_strings(n)
        t_ours = best_of(lambda basis=basis: gorvu.get_structure_constants(basis), 3)
        t_theirs = best_of(lambda words=words: qml.structure_constants(words), 1)
        rows.append(
            [
                n,
                len(words),
                f"{t_ours * 1e3:.1f} ms",
                f"{t_theirs:.2f} s",
                f"{t_theirs / t_ours:.0f}x",
            ]
        )
    return rows
