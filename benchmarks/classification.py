"""classify: single Pauli strings named from their anticommutation graph, against
decompose(lie_closure(...)) where the closure runs and against paulie's get_algebra (PAULIE_PYTHON:
an interpreter with paulie installed; it needs CPython 3.12)."""

import random
import time

import decomposition
from peers import paulie_answers

import gorvu


def seconds(call):
    start = time.perf_counter()
    result = call()
    return result, time.perf_counter() - start


def best_of(call, repeats):
    times = []
    for _ in range(repeats):
        result, spent = seconds(call)
        times.append(spent)
    return result, min(times)


def ms(t):
    return f"{t * 1e3:.2f} ms" if t < 10 else f"{t:.1f} s"


def on_sites(n, letters):
    return "".join(letters.get(k, "I") for k in range(n))


def ising(n, ring=False):
    bonds = [on_sites(n, {k: "X", (k + 1) % n: "X"}) for k in range(n if ring else n - 1)]
    return bonds + [on_sites(n, {k: "Z"}) for k in range(n)]


def heisenberg(n):
    return [on_sites(n, {k: c, k + 1: c}) for k in range(n - 1) for c in "XYZ"]


def universal(n):
    strings = [on_sites(n, {k: c}) for k in range(n) for c in "XZ"]
    return strings + [on_sites(n, {k: "Z", k + 1: "Z"}) for k in range(n - 1)]


def random_strings(rng, sites, count):
    return ["".join(rng.choice("IXYZ") for _ in range(sites)) for _ in range(count)]


def short(parts):
    """'2 x su(2^99)' style names: powers of two written as such."""
    names = []
    for p in parts:
        family, _, k = p["type"].partition("(")
        k = k.rstrip(")")
        if k.isdigit() and int(k) > 1024 and int(k) & (int(k) - 1) == 0:
            k = f"2^{int(k).bit_length() - 1}"
        names.append(f"{family}({k})" if k else family)
    counted = []
    for name in dict.fromkeys(names):
        count = names.count(name)
        counted.append(f"{count} x {name}" if count > 1 else name)
    return " + ".join(counted)


def bench_scale(quick):
    """Rows: case, strings, gorvu's answer and time, paulie's time and the ratio."""
    rng = random.Random(2026)
    cases = [
        *[(f"random, 1000 qubits, seed {s}", random_strings(rng, 1000, 200)) for s in range(3)],
        ("Ising chain, 100 qubits", ising(100)),
        ("Ising ring, 100 qubits", ising(100, ring=True)),
        ("Heisenberg XX, YY, ZZ, 100 qubits", heisenberg(100)),
        ("X, Z and ZZ, 1000 qubits", universal(1000)),
    ]
    if not quick:
        cases += [
            ("Heisenberg XX, YY, ZZ, 1000 qubits", heisenberg(1000)),
            ("Ising chain, 300 qubits", ising(300)),
        ]
    theirs = paulie_answers([strings for _, strings in cases])
    rows = []
    for index, (name, strings) in enumerate(cases):
        parts, t = best_of(lambda s=strings: gorvu.classify(s), 1 if quick else 5)
        row = [name, len(strings), short(parts), ms(t)]
        if theirs is None:
            row += ["-", "-", "-"]
        else:
            their_name, their_time = theirs[index]
            agree = decomposition.canonical(their_name) == decomposition.ours(parts)
            row += ["yes" if agree else f"no: {their_name[:40]}", ms(their_time)]
            row.append(f"{their_time / t:.0f}")
        rows.append(row)
    return rows, theirs is not None


def bench_agreement(quick, max_dim=4096):
    """Rows per qubit count over random sets of 3 to 6 strings: classify against
    decompose(lie_closure(...)) (sets whose closure passes max_dim are counted apart, where
    classify's dimension must pass it too) and against paulie."""
    rng = random.Random(29)
    sets = []
    for n in range(3, 9):
        for _ in range(30 if quick else 200):
            sets.append(random_strings(rng, n, rng.randint(3, 6)))
    theirs = paulie_answers(sets)
    rows = {}
    for index, words in enumerate(sets):
        row = rows.setdefault(
            len(words[0]),
            {"sets": 0, "agree": 0, "beyond": 0, "ours": 0.0, "closure": 0.0, "paulie": 0.0},
        )
        row.setdefault("paulie right", 0)
        row.setdefault("paulie wrong", 0)
        row["sets"] += 1
        parts, t = seconds(lambda w=words: gorvu.classify(w))
        row["ours"] += t
        try:
            expected, t = seconds(
                lambda w=words: gorvu.decompose(gorvu.lie_closure(w, max_dim=max_dim))
            )
        except ValueError:
            row["beyond"] += 1
            row["agree"] += sum(p["dim"] for p in parts) > max_dim
            expected = None
        else:
            row["closure"] += t
            row["agree"] += [(p["type"], p["dim"], p["rank"]) for p in parts] == [
                (p["type"], p["dim"], p["rank"]) for p in expected
            ]
        if theirs is not None:
            name, their_time = theirs[index]
            row["paulie"] += their_time
            right = decomposition.canonical(name) == decomposition.ours(parts)
            row["paulie right" if right else "paulie wrong"] += 1
    table = []
    for n, row in sorted(rows.items()):
        line = [
            n,
            row["sets"],
            f"{row['agree']} / {row['sets']}",
            row["beyond"],
            ms(row["ours"]),
            ms(row["closure"]),
        ]
        if theirs is None:
            line += ["-", "-"]
        else:
            line += [f"{row['paulie wrong']} / {row['sets']}", ms(row["paulie"])]
        table.append(line)
    return table, theirs is not None


def bench_chains():
    """The tutorials' chains: classify against decompose(lie_closure(...))."""
    rows = []
    for name, chain, sizes in [
        ("Ising", ising, (3, 4, 5, 20)),
        ("Ising ring", lambda n: ising(n, ring=True), (3, 4, 5, 20)),
        ("Heisenberg XX, YY, ZZ", heisenberg, (4, 5, 6)),
    ]:
        for n in sizes:
            parts, t = seconds(lambda c=chain, n=n: gorvu.classify(c(n)))
            expected, t_closure = seconds(
                lambda c=chain, n=n: gorvu.decompose(gorvu.lie_closure(c(n)))
            )
            agree = [(p["type"], p["dim"]) for p in parts] == [
                (p["type"], p["dim"]) for p in expected
            ]
            rows.append(
                [f"{name}, {n}", short(parts), "yes" if agree else "NO", ms(t), ms(t_closure)]
            )
    return rows
