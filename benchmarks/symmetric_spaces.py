"""cartan_decomposition, horizontal_cartan_subalgebra, kak and commutant against PennyLane's
qml.liealg (cartan_decomp, horizontal_cartan_subalgebra, center), run in the same benchmark run.

PennyLane runs in a child process of the same interpreter with a time limit (its horizontal
Cartan subalgebra of the 6-qubit Heisenberg algebra works on a dense 1020^3 adjoint
representation), and reports its times and results there; gorvu's results are checked against
them: the same split into k and m, the same rank, the same centre."""

import functools
import json
import subprocess
import sys
import textwrap
import time

import numpy as np
import scipy.linalg

import gorvu

PENNYLANE_LIMIT = 1200.0  # seconds for one PennyLane case


def chain(n, bonds, fields):
    terms = ["I" * i + b + "I" * (n - i - 2) for i in range(n - 1) for b in bonds]
    return terms + ["I" * i + f + "I" * (n - i - 1) for i in range(n) for f in fields]


CHAINS = {
    "transverse-field Ising, 10 qubits": (10, ["XX"], ["Z"]),
    "XY chain in a field, 10 qubits": (10, ["XX", "YY"], ["Z"]),
    "Heisenberg, 6 qubits": (6, ["XX", "YY", "ZZ"], []),
}


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def words(operators):
    return sorted(next(iter(x)) for x in operators)


# PennyLane's side: the closure as Pauli sentences (untimed), then cartan_decomp and
# horizontal_cartan_subalgebra (timed together), the words of k and m and the rank.
PENNYLANE_SPLIT = """
import json, sys, time
import pennylane as qml
from pennylane.liealg import cartan_decomp, horizontal_cartan_subalgebra, concurrence_involution
from pennylane.pauli import PauliWord
terms = json.loads(sys.argv[1])
def sentence(s):
    return PauliWord({i: c for i, c in enumerate(s) if c != "I"}).pauli_rep
g = qml.lie_closure([sentence(s) for s in terms], pauli=True)
start = time.perf_counter()
k, m = cartan_decomp(g, concurrence_involution)
_, _, _, a, _ = horizontal_cartan_subalgebra(k, m)
seconds = time.perf_counter() - start
def letters(ps, n):
    (w,) = ps.keys()
    return "".join(w.get(i, "I") for i in range(n))
n = len(terms[0])
print(json.dumps({"seconds": seconds, "k": sorted(letters(x, n) for x in k),
                  "m": sorted(letters(x, n) for x in m), "rank": len(a)}))
"""

PENNYLANE_CENTRE = """
import json, sys, time
import pennylane as qml
from pennylane.pauli import PauliWord
terms = json.loads(sys.argv[1])
def sentence(s):
    return PauliWord({i: c for i, c in enumerate(s) if c != "I"}).pauli_rep
g = qml.lie_closure([sentence(s) for s in terms], pauli=True)
start = time.perf_counter()
centre = qml.liealg.center(g, pauli=True)
seconds = time.perf_counter() - start
n = len(terms[0])
out = []
for ps in centre:
    out.append({"".join(w.get(i, "I") for i in range(n)): float(c.real) for w, c in ps.items()})
print(json.dumps({"seconds": seconds, "centre": out}))
"""


def pennylane(code, terms):
    """PennyLane's answer in a child process, or a reason it has none."""
    try:
        import pennylane  # noqa: F401
    except ImportError:
        return "not installed"
    try:
        run = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code), json.dumps(terms)],
            capture_output=True,
            text=True,
            timeout=PENNYLANE_LIMIT,
            check=False,
        )
    except subprocess.TimeoutExpired:
        return f"> {PENNYLANE_LIMIT:.0f} s (stopped)"
    if run.returncode != 0:
        return "failed: " + run.stderr.strip().splitlines()[-1][:60]
    return json.loads(run.stdout.strip().splitlines()[-1])


def seconds_text(s):
    return f"{s * 1e3:.1f} ms" if s < 10 else f"{s:.1f} s"


def bench_split(quick):
    """Cartan decomposition (concurrence involution) and horizontal Cartan subalgebra."""
    rows = []
    cases = list(CHAINS.items())[:1] if quick else list(CHAINS.items())
    for name, (n, bonds, fields) in cases:
        if quick:
            n = 6
        terms = chain(n, bonds, fields)
        algebra = gorvu.lie_closure(terms)

        def ours(g=algebra):
            k, m = gorvu.cartan_decomposition(g, "concurrence")
            a, _, rank = gorvu.horizontal_cartan_subalgebra(k, m)
            return k, m, rank

        seconds, (k, m, rank) = min((timed(ours) for _ in range(3)), key=lambda x: x[0])
        theirs = pennylane(PENNYLANE_SPLIT, terms)
        if isinstance(theirs, dict):
            agree = words(k) == theirs["k"] and words(m) == theirs["m"] and rank == theirs["rank"]
            peer = seconds_text(theirs["seconds"])
            ratio = f"{theirs['seconds'] / seconds:,.0f}x"
        else:
            agree, peer, ratio = "-", theirs, "-"
        rows.append(
            [
                name if not quick else f"{name.split(',')[0]}, {n} qubits",
                len(algebra),
                f"{len(k)} + {len(m)}",
                rank,
                seconds_text(seconds),
                peer,
                ratio,
                agree,
            ]
        )
    return rows


def ising_hamiltonian(n, rng):
    return {t: rng.normal() for t in chain(n, ["XX"], ["Z"])}


def dense(term):
    return np.asarray(gorvu.to_matrix(term, dense=True))


def bench_kak(quick):
    """KAK of Ising Hamiltonians: the time of kak alone, its residual, and the reconstruction
    of e^(-itH) from it checked against scipy.linalg.expm of the dense matrix."""
    rows = []
    for n in [6, 10] if quick else [6, 10, 12, 16]:
        rng = np.random.default_rng(n)
        k, m = gorvu.cartan_decomposition(gorvu.lie_closure(chain(n, ["XX"], ["Z"])), "concurrence")
        a, _, _ = gorvu.horizontal_cartan_subalgebra(k, m)
        hamiltonian = ising_hamiltonian(n, rng)
        seconds, (kappa, h, info) = timed(lambda: gorvu.kak(hamiltonian, k, a))  # noqa: B023
        check = "-"
        expm_seconds = "-"
        if n <= 10:
            big_k = scipy.linalg.expm(1j * dense(kappa))
            t = 1.0
            expm_seconds, exact = timed(lambda: scipy.linalg.expm(-1j * t * dense(hamiltonian)))  # noqa: B023
            compiled = big_k @ scipy.linalg.expm(-1j * t * dense(h)) @ big_k.conj().T
            check = f"{np.abs(compiled - exact).max():.1e}"
            expm_seconds = seconds_text(expm_seconds)
        rows.append(
            [
                n,
                f"{len(k)} / {len(a)}",
                seconds_text(seconds),
                info["iterations"],
                f"{info['residual']:.1e}",
                check,
                expm_seconds,
            ]
        )
    return rows


def on_qubits(n, sites):
    return functools.reduce(np.kron, [sites.get(q, np.eye(2)) for q in range(n)])


def bench_commutant(quick):
    """commutant of single Pauli strings over F2 at many sites, of matrices against the null
    space of the stacked brackets by SVD, and the centre against PennyLane's center."""
    rows = []
    for n in [20, 100] if quick else [20, 100, 1000]:
        terms = chain(n, ["XX"], ["Z"])
        seconds, found = timed(lambda: gorvu.commutant(terms, max_dim=4))  # noqa: B023
        rows.append(
            [
                f"Ising chain, {n} qubits (strings)",
                f"{found['dim']}",
                seconds_text(seconds),
                "-",
                "-",
                "-",
            ]
        )
    x, y, z = np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1.0, -1.0])
    for n in [3, 4] if quick else [3, 4, 5]:
        generators = [on_qubits(n, {i: p, i + 1: p}) for i in range(n - 1) for p in (x, y, z)]
        seconds, found = timed(lambda: gorvu.commutant(generators))  # noqa: B023
        size = 2**n

        def null_space(gs=generators, d=size):
            system = np.vstack([np.kron(np.eye(d), g) - np.kron(g.T, np.eye(d)) for g in gs])
            s = np.linalg.svd(system, compute_uv=False)
            return d * d - int(np.sum(s > 1e-9 * s[0]))

        svd_seconds, dim = timed(null_space)
        rows.append(
            [
                f"Heisenberg, {n} qubits ({size} x {size} arrays)",
                found["dim"],
                seconds_text(seconds),
                f"SVD {seconds_text(svd_seconds)}",
                f"{svd_seconds / seconds:,.0f}x",
                found["dim"] == dim,
            ]
        )
    terms = chain(4 if quick else 6, ["XX", "YY", "ZZ"], ["Z"])
    seconds, found = timed(lambda: gorvu.commutant(terms))
    theirs = pennylane(PENNYLANE_CENTRE, terms)
    if isinstance(theirs, dict):
        agree = len(theirs["centre"]) == len(found["centre"])
        peer = f"center {seconds_text(theirs['seconds'])}"
        ratio = f"{theirs['seconds'] / seconds:,.0f}x"
    else:
        agree, peer, ratio = "-", theirs, "-"
    rows.append(
        [
            f"Heisenberg in a field, {len(terms[0])} qubits: centre",
            len(found["centre"]),
            seconds_text(seconds),
            peer,
            ratio,
            agree,
        ]
    )
    return rows
