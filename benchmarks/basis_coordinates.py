"""Coefficients of matrices in a basis and back: gorvu's expand and combine against the NumPy a
user writes (a projection with np.tensordot, np.linalg.lstsq), and the memory of closures of
sparse generators, whose bases come back sparse."""

import subprocess
import sys
from pathlib import Path

import numpy as np
from peers import best_of

import gorvu

HERE = Path(__file__).resolve().parent


def projection(targets, stack):
    """What a user writes for an orthogonal basis: tr(B_a^H M) / tr(B_a^H B_a)."""
    norms = np.einsum("aij,aij->a", stack.conj(), stack).real
    return np.tensordot(targets, stack.conj(), axes=([1, 2], [1, 2])) / norms


def least_squares(targets, stack):
    """The minimum-norm least-squares coefficients of all targets at once."""
    system = stack.reshape(len(stack), -1).T
    return np.linalg.lstsq(system, targets.reshape(len(targets), -1).T, rcond=None)[0].T


def bench_coordinates(quick):
    d, m = (16, 200) if quick else (32, 1000)
    basis = gorvu.gen_gellmann(d)
    stack = np.array(basis)
    rng = np.random.default_rng(0)
    rows = []
    coefficients = rng.normal(size=(m, len(basis))) + 1j * rng.normal(size=(m, len(basis)))
    ours = gorvu.combine(coefficients, basis)
    theirs = np.tensordot(coefficients, stack, axes=1)
    t_ours = best_of(lambda: gorvu.combine(coefficients, basis), 9)
    t_theirs = best_of(lambda: np.tensordot(coefficients, stack, axes=1), 3)
    rows.append(
        [
            f"combine, {m} vectors, su({d})",
            f"{t_ours * 1e3:.1f} ms",
            "np.tensordot",
            f"{t_theirs * 1e3:.1f} ms",
            f"{t_theirs / t_ours:.0f}x",
            f"{np.abs(ours - theirs).max():.1e}",
        ]
    )
    if hasattr(gorvu, "expand"):
        targets = rng.normal(size=(m, d, d)) + 1j * rng.normal(size=(m, d, d))
        ours = gorvu.expand(targets, basis)
        t_ours = best_of(lambda: gorvu.expand(targets, basis), 9)
        for name, peer, repeats in [
            ("projection by np.tensordot", projection, 3),
            ("np.linalg.lstsq", least_squares, 1),
        ]:
            theirs = peer(targets, stack)
            t_theirs = best_of(lambda peer=peer: peer(targets, stack), repeats)
            rows.append(
                [
                    f"expand, {m} matrices, su({d})",
                    f"{t_ours * 1e3:.1f} ms",
                    name,
                    f"{t_theirs * 1e3:.1f} ms",
                    f"{t_theirs / t_ours:.0f}x",
                    f"{np.abs(ours - theirs).max():.1e}",
                ]
            )
    return rows


def closure_in_fresh_process(n, sparse):
    """Time, dimension and peak resident memory of lie_closure of the n-qubit Ising chain."""
    code = f"""
import functools, time
import numpy as np, scipy.sparse as sp, gorvu
x = sp.csr_array(np.array([[0.0, 1.0], [1.0, 0.0]]))
z = sp.csr_array(np.diag([1.0, -1.0]))
one = sp.identity(2, format="csr")
def word(factors):
    return functools.reduce(lambda a, b: sp.kron(a, b, format="csr"),
                            [factors.get(q, one) for q in range({n})])
terms = [word({{i: x, i + 1: x}}) for i in range({n} - 1)] + [word({{i: z}}) for i in range({n})]
if not {sparse}:
    terms = [t.toarray() for t in terms]
status = lambda: open("/proc/self/status").read()
before = int(status().split("VmRSS:")[1].split()[0])
start = time.perf_counter()
basis = gorvu.lie_closure(terms)
seconds = time.perf_counter() - start
peak = int(status().split("VmHWM:")[1].split()[0])
print(seconds, len(basis), (peak - before) / 1024)
"""
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd=HERE
    )
    seconds, dimension, peak = result.stdout.split()
    return float(seconds), int(dimension), float(peak)


def bench_sparse_closure(quick):
    rows = []
    for n, with_dense in [(8, True)] if quick else [(8, True), (10, True), (11, False)]:
        d = 2**n
        seconds, dimension, peak = closure_in_fresh_process(n, sparse=True)
        dense_output = dimension * d * d * 16 / 2**20
        row = [n, dimension, f"{seconds:.2f} s", f"{peak:.0f} MiB", f"{dense_output:,.0f} MiB"]
        if with_dense:
            dense_seconds, _, dense_peak = closure_in_fresh_process(n, sparse=False)
            row += [f"{dense_seconds:.2f} s", f"{dense_peak:,.0f} MiB"]
        else:
            row += ["-", "-"]
        rows.append(row)
    return rows
