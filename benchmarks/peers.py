"""What a NumPy/SciPy user would write instead of gorvu, for side-by-side timing."""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

# The per-pair least-squares oracle of the tests is the per-pair peer.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
import reference  # noqa: E402

THRESHOLD = reference.THRESHOLD
negligible = reference.negligible
per_pair_structure_constants = reference.oracle_structure_constants
per_pair_d_coefficients = reference.oracle_d_coefficients


def call_times(call, repeats):
    """Seconds taken by each of `repeats` calls; each result is dropped before the next call."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def best_of(call, repeats):
    return min(call_times(call, repeats))


def peak_resident_mib(setup, call):
    """Peak resident memory of a fresh process that runs `setup` and then `call` (VmHWM starts
    afresh with the new program; ru_maxrss would carry this process's peak over)."""
    code = (
        f"import sys; sys.path.insert(0, {str(Path(reference.__file__).parent)!r})\n"
        f"import gorvu, reference\n{setup}\nresult = {call}\n"
        "print(int(open('/proc/self/status').read().split('VmHWM:')[1].split()[0]))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(out.stdout) / 1024


def complex_matmul_rate(threads=None):
    """Real flops per second of a 1024 x 1024 complex matrix product, on `threads` BLAS threads
    (all when None): the yardstick of the dense floors."""
    from threadpoolctl import threadpool_limits

    rng = np.random.default_rng(0)
    size = 1024
    a = rng.normal(size=(size, size)) + 1j * rng.normal(size=(size, size))
    with threadpool_limits(threads):
        return 8 * size**3 / best_of(lambda: a @ a, 5)


def rank_cutoff(system):
    """Singular values at most this times the largest count as zero (as in gorvu)."""
    return max(system.shape) * 2.0**-53


# ---- coefficient tables ---------------------------------------------------------------------


def _vectorized(basis, anti, rows_per_block):
    stack = np.array(basis)
    n, d, _ = stack.shape
    system = stack.reshape(n, -1).T
    pinv = np.linalg.pinv(system, rcond=rank_cutoff(system))  # N x d^2
    results = []
    for i0 in range(0, n, rows_per_block):
        left = stack[i0 : i0 + rows_per_block, None]
        p = left @ stack[None]
        q = stack[None] @ left
        target = p + q if anti else p - q
        if anti:
            rows = np.arange(i0, min(n, i0 + rows_per_block))
            target[rows - i0, rows] -= np.eye(d) / d
        x = pinv @ target.reshape(-1, d * d).T  # N x (block * N)
        results.append((i0, left.shape[0], x))
    return n, results


def vectorized_structure_constants(basis, rows_per_block=64):
    """All commutators by batched matmul, one pseudo-inverse, vectorized thresholding."""
    n, blocks = _vectorized(basis, anti=False, rows_per_block=rows_per_block)
    table = {}
    for i0, _count, x in blocks:
        keep = ~negligible(x)
        has = keep.any(axis=0)
        first = keep.argmax(axis=0)
        columns = np.flatnonzero(has)
        i, j = np.divmod(columns, n)
        i += i0
        off = i != j
        columns, i, j = columns[off], i[off], j[off]
        ks = first[columns]
        values = x[ks, columns]
        table.update(
            zip(
                zip(i.tolist(), j.tolist(), strict=True),
                zip(ks.tolist(), values.tolist(), strict=True),
                strict=True,
            )
        )
    return table


def vectorized_d_coefficients(basis, rows_per_block=64):
    n, blocks = _vectorized(basis, anti=True, rows_per_block=rows_per_block)
    table = {}
    for i0, _count, x in blocks:
        ks, columns = np.nonzero(~negligible(x))
        i, j = np.divmod(columns, n)
        i += i0
        values = (x[ks, columns] / 2).tolist()
        table.update(
            zip(zip(i.tolist(), j.tolist(), ks.tolist(), strict=True), values, strict=True)
        )
    return table


# ---- operations, converting the dict on every call ----------------------------------------------


def _commutation_arrays(table):
    keys = np.array(list(table.keys()), dtype=np.int64).reshape(-1, 2)
    values = list(table.values())
    k = np.array([v[0] for v in values], dtype=np.int64)
    f = np.array([v[1] for v in values], dtype=complex)
    return keys[:, 0], keys[:, 1], k, f


def cross(a, b, table):
    i, j, k, f = _commutation_arrays(table)
    a, b = a.ravel(), b.ravel()
    n = a.size
    ok = (i < a.size) & (j < b.size) & (k < n)
    out = np.zeros(n, complex)
    np.add.at(out, k[ok], f[ok] * a[i[ok]] * b[j[ok]])
    return out.reshape(-1, 1)


def su_commutator(a, b, table, basis):
    i, j, k, f = _commutation_arrays(table)
    a, b = a.ravel(), b.ravel()
    ok = (i < a.size) & (j < b.size)
    c = a[i[ok]] * b[j[ok]] * f[ok]
    keep = np.abs(c) > THRESHOLD
    weights = np.zeros(len(basis), complex)
    np.add.at(weights, k[ok][keep], c[keep])
    return np.tensordot(weights, np.array(basis), axes=1)


def dot(a, b, table):
    """Valid for tables closed under permutation of their keys, as d-coefficient tables are."""
    keys = np.array(list(table.keys()), dtype=np.int64).reshape(-1, 3)
    t = np.array(list(table.values()), dtype=complex)
    a, b = a.ravel(), b.ravel()
    n = a.size
    i, j, k = keys.T
    ok = (i < a.size) & (j < b.size) & (k < n)
    out = np.zeros(n, complex)
    np.add.at(out, k[ok], t[ok] * a[i[ok]] * b[j[ok]])
    return out.reshape(-1, 1)


# ---- generators -----------------------------------------------------------------------------


def sylvester(d):
    w = np.exp(2j * np.pi / d)
    shift = np.roll(np.eye(d, dtype=complex), 1, axis=0)
    phases = w ** np.arange(d)
    skip = {(1, d), (d, 1), (d, d)}
    out = [shift, np.diag(phases)]
    for a in range(1, d + 1):
        xa = np.roll(np.eye(d, dtype=complex), a, axis=0)
        for b in range(1, d + 1):
            if (a, b) not in skip:
                out.append(xa * phases**b)
    return out


def su2(j):
    n = int(2 * j) + 1
    m = j - np.arange(n)
    ladder = np.sqrt((j - m[1:]) * (j + m[1:] + 1))
    jp = np.diag(ladder, 1)
    jm = np.diag(ladder, -1)
    return [
        np.diag(m).astype(complex),
        ((jp + jm) / 2).astype(complex),
        ((jp - jm) / 2).astype(complex),
    ]


# ---- paulie: the algebra of a set of single Pauli strings, from its anticommutation graph --------

PAULIE_SCRIPT = """
import json, sys, time
import paulie
out = []
for words in json.load(sys.stdin):
    start = time.perf_counter()
    name = paulie.get_pauli_string(words).get_algebra()
    out.append([str(name), time.perf_counter() - start])
print(json.dumps(out))
"""


def paulie_answers(sets):
    """paulie's name and time (building the strings and naming their algebra) for each set of
    Pauli words, or None without PAULIE_PYTHON: an interpreter with paulie installed (it needs
    CPython 3.12)."""
    python = os.environ.get("PAULIE_PYTHON")
    if not python:
        return None
    result = subprocess.run(
        [python, "-c", PAULIE_SCRIPT],
        input=json.dumps(sets),
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(result.stdout)
