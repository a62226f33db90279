"""decompose: the time to name an algebra's parts against the closure that made it and against one
dense eigendecomposition of its size on one thread (the floor of any method that diagonalises a
whole ad_h), from matrices and from strings, and the types against paulie on sets of single Pauli
strings."""

import functools
import re
import time

import numpy as np
from algebra import heisenberg, kron
from chains import sparse_matrix
from peers import best_of, paulie_answers, reference
from threadpoolctl import threadpool_limits

import gorvu

PAULI = {
    "I": np.eye(2),
    "X": np.array([[0, 1], [1, 0]]),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1.0, -1.0]),
}


def word(letters):
    return functools.reduce(np.kron, [PAULI[c] for c in letters])


def ising(n, ring=False):
    x, z = PAULI["X"], PAULI["Z"]
    bonds = [kron({i: x, (i + 1) % n: x}, n, np.eye(2)) for i in range(n if ring else n - 1)]
    return bonds + [kron({i: z}, n, np.eye(2)) for i in range(n)]


def generic_pair(d):
    return reference.hermitian_pair(np.random.default_rng(d), d)


def summary(parts):
    counts = {}
    for p in parts:
        counts[p["type"]] = counts.get(p["type"], 0) + 1
    return " + ".join(t if k == 1 else f"{k} {t}" for t, k in counts.items())


def bench_times(quick):
    cases = [
        ("Ising ring, 6 qubits", ising(6, ring=True)),
        ("Heisenberg, 5 qubits", heisenberg(5)),
        ("u(1) + su(16), generic pair", generic_pair(16)),
    ]
    if not quick:
        cases += [
            ("u(1) + su(32), generic pair", generic_pair(32)),
            ("Heisenberg, 6 qubits (64 x 64 arrays)", heisenberg(6)),
        ]
    rows = []
    for name, generators in cases:
        algebra = gorvu.lie_closure(generators)
        n = len(algebra)
        parts = gorvu.decompose(algebra)
        t_ours = best_of(lambda a=algebra: gorvu.decompose(a), 3)
        t_closure = best_of(lambda g=generators: gorvu.lie_closure(g), 3)
        symmetric = np.random.default_rng(0).normal(size=(n, n))
        symmetric = symmetric + symmetric.T
        with threadpool_limits(1):  # gorvu's own BLAS calls run on one thread
            t_floor = best_of(lambda s=symmetric: np.linalg.eigh(s), 3)
        rows.append(
            [
                name,
                n,
                summary(parts),
                f"{t_ours:.3f} s",
                f"{t_closure:.3f} s",
                f"{t_ours / t_closure:.1f}",
                f"{t_floor:.3f} s",
                f"{t_ours / t_floor:.1f}",
            ]
        )
    return rows


# ---- strings: the same algebras without d^n x d^n matrices ---------------------------------------


def ising_strings(n, ring=False):
    def on_sites(letters):
        return "".join(letters.get(k, "I") for k in range(n))

    bonds = [on_sites({i: "X", (i + 1) % n: "X"}) for i in range(n if ring else n - 1)]
    return bonds + [on_sites({i: "Z"}) for i in range(n)]


def heisenberg_strings(n):
    return ["I" * i + c + c + "I" * (n - i - 2) for i in range(n - 1) for c in "XYZ"]


# eigh of N x N takes minutes and N^2 doubles beyond this
EIGH_LIMIT = 5000


def eigh_floor(n):
    symmetric = np.random.default_rng(0).normal(size=(n, n))
    symmetric = symmetric + symmetric.T
    with threadpool_limits(1):
        return best_of(lambda: np.linalg.eigh(symmetric), 1 if n > 2000 else 3)


def heisenberg_sums_and_fields(n):
    """One XX + YY + ZZ sum per bond and Z fields of growing strength: long sums on few sites."""
    bonds = [
        {"".join(p if q in (i, i + 1) else "I" for q in range(n)): 1.0 for p in "XYZ"}
        for i in range(n - 1)
    ]
    return bonds + [
        {"".join("Z" if q == i else "I" for q in range(n)): 0.3 * (i + 1)} for i in range(n)
    ]


def bench_strings(quick):
    """Rows: algebra, dimension, parts, from strings, from sparse matrices, ratio, eigh, ratio."""
    cases = [
        ("Ising chain, 10 qubits", ising_strings(10), True),
        ("Ising ring, 12 qubits", ising_strings(12, ring=True), False),
        ("Heisenberg, 6 qubits", heisenberg_strings(6), True),
        ("Ising chain, 30 qubits", ising_strings(30), False),
        ("Heisenberg sums and fields, 6 qubits", heisenberg_sums_and_fields(6), True),
    ]
    if not quick:
        cases += [
            ("Ising chain, 50 qubits", ising_strings(50), False),
            ("Heisenberg, 7 qubits", heisenberg_strings(7), True),
            ("Heisenberg, 8 qubits", heisenberg_strings(8), False),
        ]
    rows = []
    for name, words, with_matrices in cases:
        algebra = gorvu.lie_closure(words)
        n = len(algebra)
        repeats = 1 if n > 2000 else 3
        parts = gorvu.decompose(algebra)
        t_strings = best_of(lambda a=algebra: gorvu.decompose(a), repeats)
        row = [name, n, summary(parts), f"{t_strings:.3f} s"]
        if with_matrices:
            matrices = gorvu.lie_closure(
                [sparse_matrix(w) if isinstance(w, str) else gorvu.to_matrix(w) for w in words]
            )
            assert summary(gorvu.decompose(matrices)) == summary(parts)
            t_matrices = best_of(lambda m=matrices: gorvu.decompose(m), repeats)
            row += [f"{t_matrices:.3f} s", f"{t_matrices / t_strings:.1f}"]
        else:
            row += ["-", "-"]
        if n > EIGH_LIMIT:
            row += ["-", "-"]
        else:
            t_floor = eigh_floor(n)
            row += [f"{t_floor:.3f} s", f"{t_strings / t_floor:.2f}"]
        rows.append(row)
    return rows


# ---- paulie: the algebra of a set of single Pauli strings, from its anticommutation graph --------

# paulie's names and their canonical forms
ALIASES = {"so(2)": "u(1)", "so(3)": "su(2)", "sp(1)": "su(2)", "so(6)": "su(4)", "sp(2)": "so(5)"}


def canonical(name):
    """A sorted list of canonical simple or abelian parts of a name like '2*so(4)+u(1)'."""
    parts = []
    for term in name.replace(" ", "").split("+"):
        count, _, algebra = term.rpartition("*")
        algebra = ALIASES.get(algebra, algebra)
        if algebra == "so(4)":
            algebra, factor = "su(2)", 2
        else:
            factor = 1
        match = re.fullmatch(r"u\(1\)\^(\d+)", algebra)
        if match:
            algebra, factor = "u(1)", factor * int(match.group(1))
        parts += [algebra] * (int(count or 1) * factor)
    return sorted(parts)


def ours(parts):
    names = []
    for p in parts:
        names += ["u(1)"] * p["dim"] if p["type"].startswith("u(1)") else [p["type"]]
    return sorted(names)


def random_sets(quick):
    rng = np.random.default_rng(2024)
    sets = [["ZXIYI", "ZIZXX", "YIZIX", "IYYYI"]]
    for n in (3, 4, 5) if quick else (3, 4, 5, 6):
        for _ in range(10 if quick else 40):
            k = int(rng.integers(2, 2 * n + 1))
            sets.append(["".join(rng.choice(list("IXYZ"), n)) for _ in range(k)])
    return [[w for w in words if set(w) != {"I"}] or ["X" * len(words[0])] for words in sets]


def bench_paulie(quick):
    """Rows per qubit count: sets, agreement, paulie's wrong answers, both times; None without
    paulie (it needs CPython 3.12: give its interpreter in PAULIE_PYTHON)."""
    sets = random_sets(quick)
    ours_by_set, times = [], []
    for words in sets:
        start = time.perf_counter()
        parts = gorvu.decompose(gorvu.lie_closure(words))
        times.append(time.perf_counter() - start)
        ours_by_set.append((ours(parts), sum(p["dim"] for p in parts)))
    theirs = paulie_answers(sets)
    rows = {}
    for index, words in enumerate(sets):
        key = len(words[0])
        row = rows.setdefault(key, {"sets": 0, "agree": 0, "paulie wrong": 0, "we": 0.0, "it": 0.0})
        row["sets"] += 1
        row["we"] += times[index]
        if theirs is None:
            continue
        name, seconds = theirs[index]
        row["it"] += seconds
        mine, dimension = ours_by_set[index]
        if canonical(name) == mine:
            row["agree"] += 1
        else:
            their_dimension = sum(
                {"u(1)": 1}.get(a, 0) or type_dimension(a) for a in canonical(name)
            )
            if their_dimension != dimension:
                row["paulie wrong"] += 1
            else:
                print(f"  differ at the same dimension: {words}: {name} against {mine}")
    table = []
    for n, row in sorted(rows.items()):
        line = [n, row["sets"], f"{row['we'] * 1e3:.1f} ms"]
        if theirs is None:
            line += ["-", "-", "-", "-"]
        else:
            line += [
                f"{row['agree']} / {row['sets']}",
                row["paulie wrong"],
                f"{row['it'] * 1e3:.1f} ms",
                f"{row['we'] / row['it']:.1f}",
            ]
        table.append(line)
    return table, theirs is not None


def type_dimension(name):
    """The dimension of a canonical simple type."""
    family, _, k = name.partition("(")
    k = int(k.rstrip(")")) if k else 0
    fixed = {"g2": 14, "f4": 52, "e6": 78, "e7": 133, "e8": 248}
    if family in fixed:
        return fixed[family]
    return {"su": k * k - 1, "so": k * (k - 1) // 2, "sp": k * (2 * k + 1)}[family]
