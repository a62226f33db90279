"""Times gorvu side by side with what a NumPy/SciPy user would write, in one process.

    python benchmarks/bench.py               # everything; writes benchmarks/structure_constants.png
    python benchmarks/bench.py --quick       # small sizes only
    python benchmarks/bench.py --only scale  # some sections: gellmann, dense, operations,
                                             # generators, scale, threads, pennylane, algebra,
                                             # closure (baseline column:
                                             # GORVU_BASELINE_PYTHON=...), coordinates,
                                             # decompose (paulie column: PAULIE_PYTHON=...),
                                             # strings, classify (paulie too), cartan,
                                             # commutant

Every figure is a median over repeats measured in this run; ratios compare figures of this run.
"""

import argparse
import os
import statistics
import sys
from pathlib import Path

import numpy as np

import gorvu

sys.path.insert(0, str(Path(__file__).parent))
import algebra  # noqa: E402
import basis_coordinates  # noqa: E402
import chains  # noqa: E402
import classification  # noqa: E402
import closures  # noqa: E402
import decomposition  # noqa: E402
import peers  # noqa: E402
import scale  # noqa: E402
import symmetric_spaces  # noqa: E402
from peers import reference  # noqa: E402

HERE = Path(__file__).parent


def median_time(call, repeats):
    return statistics.median(peers.call_times(call, repeats))


def repeats_for(seconds_hint):
    return 1 if seconds_hint > 2 else 3 if seconds_hint > 0.2 else 7


def timed(call):
    first = median_time(call, 1)
    return min(first, median_time(call, repeats_for(first)))


def tables_agree(got, expected):
    return reference.tables_agree(got, expected, atol=1e-9)


def print_table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(x)) for x in column) for column in zip(header, *rows, strict=True)]
    for row in [header, *rows]:
        print("  ".join(str(x).rjust(w) for x, w in zip(row, widths, strict=True)))


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds < 10 else f"{seconds:.1f} s"


def bench_tables(quick):
    sizes = [3, 4, 6, 8, 10] if quick else [3, 4, 6, 8, 10, 12, 16, 20, 24, 28, 32]
    per_pair_limit = 6 if quick else 10
    vectorized_limit = 10 if quick else 24
    rows = []
    curves = {"gorvu": [], "vectorized NumPy": [], "per-pair lstsq": []}
    for kind, ours, vectorized, per_pair in [
        (
            "f",
            gorvu.get_structure_constants,
            peers.vectorized_structure_constants,
            peers.per_pair_structure_constants,
        ),
        (
            "d",
            gorvu.get_d_coefficients,
            peers.vectorized_d_coefficients,
            peers.per_pair_d_coefficients,
        ),
    ]:
        for d in sizes:
            basis = gorvu.gen_gellmann(d)
            table = ours(basis)
            t_ours = timed(lambda basis=basis, ours=ours: ours(basis))
            items = list(table.items())
            t_floor = timed(lambda items=items: dict(items))
            t_vec = t_pair = None
            agree = "-"
            if d <= vectorized_limit:
                t_vec = timed(lambda basis=basis, v=vectorized: v(basis))
                agree = tables_agree(table, vectorized(basis))
            if d <= per_pair_limit:
                t_pair = median_time(lambda basis=basis, p=per_pair: p(basis), 1)
                agree = agree and tables_agree(table, per_pair(basis))
            if kind == "f":
                curves["gorvu"].append((d, t_ours))
                if t_vec:
                    curves["vectorized NumPy"].append((d, t_vec))
                if t_pair:
                    curves["per-pair lstsq"].append((d, t_pair))
            rows.append(
                [
                    kind,
                    d,
                    len(basis),
                    len(table),
                    ms(t_ours),
                    ms(t_vec) if t_vec else "-",
                    f"{t_vec / t_ours:.0f}x" if t_vec else "-",
                    ms(t_pair) if t_pair else "-",
                    f"{t_pair / t_ours:.0f}x" if t_pair else "-",
                    f"{t_ours / t_floor:.1f}",
                    agree,
                ]
            )
    print_table(
        "Coefficient tables of the Gell-Mann basis (f = get_structure_constants, "
        "d = get_d_coefficients)",
        [
            "table",
            "d",
            "N",
            "entries",
            "gorvu",
            "vectorized",
            "ratio",
            "per-pair",
            "ratio",
            "gorvu/dict",
            "agree",
        ],
        rows,
    )
    print("gorvu/dict: gorvu's time over the time to fill a dict with the same items (the output)")
    for name in ["get_structure_constants", "get_d_coefficients"]:
        memory = peers.peak_resident_mib("basis = gorvu.gen_gellmann(32)", f"gorvu.{name}(basis)")
        print(
            f"peak resident memory of a fresh process running {name}(gen_gellmann(32)): "
            f"{memory:.0f} MiB"
        )
    return curves


def bench_operations():
    basis = gorvu.gen_gellmann(10)
    f = gorvu.get_structure_constants(basis)
    t = gorvu.get_d_coefficients(basis)
    n = len(basis)
    rng = np.random.default_rng(0)
    a = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
    b = rng.normal(size=(n, 1)) + 1j * rng.normal(size=(n, 1))
    rows = []
    for name, ours, peer in [
        ("cross", lambda: gorvu.cross(a, b, f), lambda: peers.cross(a, b, f)),
        ("dot", lambda: gorvu.dot(a, b, t), lambda: peers.dot(a, b, t)),
        (
            "su_commutator",
            lambda: gorvu.su_commutator(a, b, f, basis),
            lambda: peers.su_commutator(a, b, f, basis),
        ),
    ]:
        agree = np.allclose(ours(), peer(), atol=1e-9)
        t_ours, t_peer = timed(ours), timed(peer)
        rows.append([name, ms(t_ours), ms(t_peer), f"{t_peer / t_ours:.1f}x", agree])
    print_table(
        f"Operations with the d = 10 tables ({len(f)} and {len(t)} entries), random columns",
        ["operation", "gorvu", "NumPy (dict converted per call)", "ratio", "agree"],
        rows,
    )


def bench_generators():
    rows = []
    for name, ours, peer in [
        ("gen_sylvester(64)", lambda: gorvu.gen_sylvester(64), lambda: peers.sylvester(64)),
        ("gen_su2(1000)", lambda: gorvu.gen_su2(1000), lambda: peers.su2(1000)),
    ]:
        agree = all(np.allclose(x, y, atol=1e-9) for x, y in zip(ours(), peer(), strict=True))
        t_ours, t_peer = timed(ours), timed(peer)
        rows.append([name, ms(t_ours), ms(t_peer), f"{t_peer / t_ours:.1f}x", agree])
    print_table(
        "Generators against closed-form NumPy", ["call", "gorvu", "NumPy", "ratio", "agree"], rows
    )


def plot(curves, path):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\n(matplotlib not installed: no plot)")
        return
    fig, ax = plt.subplots(figsize=(6.4, 4.2))
    for label, points in curves.items():
        if points:
            ds, ts = zip(*points, strict=True)
            ax.plot(ds, ts, marker="o", label=label)
    ax.set_yscale("log")
    ax.set_xlabel("d (Gell-Mann basis of su(d), N = d² − 1 matrices)")
    ax.set_ylabel("seconds")
    ax.set_title("get_structure_constants: time against d")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    print(f"\nplot written to {path}")


def bench_scale(quick):
    rows = scale.bench_structured(quick, [])
    print_table(
        "Tables of the bases users bring, against the time to build the same dict from NumPy "
        "arrays of its indices and values (tolist and zip)",
        ["basis", "table", "N", "entries", "gorvu", "output floor", "ratio", "peak MiB"],
        rows,
    )


def bench_dense(quick):
    rows, rate_all, rate_one, same = scale.bench_dense(quick)
    print_table(
        f"Random dense bases against vectorized NumPy and the arithmetic floor (complex GEMM at "
        f"{rate_all / 1e9:.0f} GFLOP/s on all cores, {rate_one / 1e9:.0f} on one)",
        [
            "basis",
            "table",
            "N",
            "gorvu",
            "NumPy",
            "ratio",
            "floor, all cores",
            "ratio",
            "floor, one core",
            "ratio",
            "agree",
        ],
        rows,
    )
    print(f"rank-deficient random basis (12 matrices of rank 5): same tables as per-pair: {same}")


def bench_threads(quick):
    print_table(
        "Threads: two threads' throughput over one thread's; one call's time alone and beside a "
        "process that keeps one core busy",
        ["table", "two threads", "alone", "busy neighbour", "ratio"],
        scale.bench_threads(quick),
    )


def bench_pennylane(quick):
    rows = scale.bench_pennylane(quick)
    if rows is None:
        print("\n(PennyLane is not installed: no peer column)")
        return
    print_table(
        "Structure constants of all Pauli words on n qubits: gorvu against qml.structure_constants",
        ["qubits", "N", "gorvu", "PennyLane", "ratio"],
        rows,
    )


def bench_tensors_and_closure(quick):
    print_table(
        "Complete tensors: time, and peak memory of a fresh process beyond the basis it held, "
        "against the arrays returned",
        ["call", "entries", "time", "output MiB", "peak MiB", "ratio"],
        algebra.bench_tensors(quick),
    )
    print_table(
        "Algebra on tensors: contract with m pairs of vectors against NumPy and SciPy; adjoint "
        "and the Killing form against writing their N x N output",
        ["call", "gorvu", "against", "time", "ratio", "agree"],
        algebra.bench_algebra(quick),
    )
    rows, with_pennylane = algebra.bench_closure(quick)
    print_table(
        "Lie closure" + ("" if with_pennylane else " (PennyLane not installed: no peer column)"),
        ["generators", "dimension", "gorvu", "PennyLane", "ratio"],
        rows,
    )


def bench_closure(quick):
    rows, with_baseline = closures.bench_closure(quick)
    print_table(
        "lie_closure across kinds of generators"
        + (
            ", against the build that GORVU_BASELINE_PYTHON runs (time ratio: this / baseline)"
            if with_baseline
            else " (GORVU_BASELINE_PYTHON not set: no baseline column)"
        ),
        ["generators", "dimension", "time", "baseline dimension", "baseline time", "ratio"],
        rows,
    )


def bench_coordinates(quick):
    print_table(
        "Coefficients in a basis and back: m random matrices and coefficient vectors on the "
        "Gell-Mann basis, against what a NumPy user writes",
        ["call", "gorvu", "against", "time", "ratio", "largest difference"],
        basis_coordinates.bench_coordinates(quick),
    )
    if not hasattr(gorvu, "expand"):
        print("(this build has no expand)")
    print_table(
        "Lie closure of the n-qubit transverse-field Ising chain: generators as SciPy sparse "
        "matrices (the basis comes back sparse) and as NumPy arrays; peak memory of a fresh "
        "process beyond the generators",
        [
            "qubits",
            "dimension",
            "sparse: time",
            "peak",
            "the basis as arrays",
            "arrays: time",
            "peak",
        ],
        basis_coordinates.bench_sparse_closure(quick),
    )


def bench_decompose(quick):
    print_table(
        "decompose: time against the lie_closure that made the algebra and against one dense "
        "eigendecomposition of its size (numpy.linalg.eigh, N x N, one thread)",
        ["algebra", "N", "parts", "decompose", "lie_closure", "ratio", "eigh", "ratio"],
        decomposition.bench_times(quick),
    )
    print_table(
        "decompose from Pauli strings: time against the same algebra as SciPy sparse matrices "
        "(where they fit) "
        "and against one dense eigendecomposition of its size (numpy.linalg.eigh, one thread)",
        ["algebra", "N", "parts", "strings", "matrices", "ratio", "eigh", "ratio"],
        decomposition.bench_strings(quick),
    )
    rows, with_paulie = decomposition.bench_paulie(quick)
    print_table(
        "Sets of single Pauli strings: lie_closure + decompose from strings against paulie's "
        "get_algebra (types agree; paulie wrong = its dimension differs from the closure's)"
        + ("" if with_paulie else " (PAULIE_PYTHON not set: no paulie column)"),
        ["qubits", "sets", "gorvu", "agree", "paulie wrong", "paulie", "ratio"],
        rows,
    )


def bench_strings(quick):
    rows, installed = chains.bench_ising(quick)
    missing = [name for name, present in installed.items() if not present]
    print_table(
        "Lie closure of the Ising chain as Pauli strings: gorvu against PennyLane's "
        "lie_closure(pauli=True) and fastdla (timed after its JIT warm-up)"
        + (f" ({', '.join(missing)} not installed)" if missing else ""),
        ["qubits", "dimension", "gorvu", "PennyLane", "ratio", "fastdla", "ratio"],
        rows,
    )
    print_table(
        "Strings at scale: time and peak memory of a fresh process beyond its start",
        ["call", "dimension", "time", "peak MiB"],
        chains.bench_large(quick),
    )
    print_table(
        "Strings against matrices, fastdla, and the SciPy and NumPy a user writes",
        ["case", "elements", "gorvu strings", "against", "time", "ratio"],
        chains.bench_heisenberg(quick) + chains.bench_conversions(quick),
    )


def bench_classify(quick):
    note = "" if os.environ.get("PAULIE_PYTHON") else " (PAULIE_PYTHON not set: no paulie column)"
    rows, _ = classification.bench_scale(quick)
    print_table(
        "classify of single Pauli strings from the anticommutation graph, against paulie's "
        "get_algebra on the same strings (best of 5 for gorvu, one paulie call)" + note,
        ["strings", "count", "gorvu's answer", "gorvu", "paulie agrees", "paulie", "ratio"],
        rows,
    )
    rows, _ = classification.bench_agreement(quick)
    print_table(
        "classify against decompose(lie_closure(...)) on random sets of 3 to 6 strings (closures "
        "past 4096 dimensions counted apart: classify must pass 4096 too), and paulie's wrong "
        "answers (its parts differ from classify's) on the same sets" + note,
        [
            "qubits",
            "sets",
            "agree",
            "past 4096",
            "classify",
            "closure + decompose",
            "paulie wrong",
            "paulie",
        ],
        rows,
    )
    print_table(
        "The tutorials' chains: classify against decompose(lie_closure(...))",
        ["chain", "answer", "agree", "classify", "closure + decompose"],
        classification.bench_chains(),
    )


def bench_cartan(quick):
    print_table(
        "Cartan decomposition (concurrence involution) and horizontal Cartan subalgebra of chains "
        "given as Pauli strings: gorvu's cartan_decomposition + horizontal_cartan_subalgebra "
        "against PennyLane's cartan_decomp + horizontal_cartan_subalgebra (closure not timed; "
        "agree: the same words in k and in m and the same rank)",
        ["algebra", "dim", "k + m", "rank", "gorvu", "PennyLane", "ratio", "agree"],
        symmetric_spaces.bench_split(quick),
    )
    print_table(
        "kak of Ising chains with random couplings (k / a: dimensions); check: largest entry of "
        "K e^(-ih) K^H - expm(-iH) at t = 1, against the time of that dense expm",
        ["qubits", "k / a", "kak", "iterations", "residual", "check", "dense expm"],
        symmetric_spaces.bench_kak(quick),
    )


def bench_commutant(quick):
    print_table(
        "commutant: single Pauli strings over F2, matrices against the null space of the stacked "
        "brackets by SVD, and the centre (commutant, closure and centre) against PennyLane's "
        "center of the closed algebra",
        ["generators", "dim", "gorvu", "against", "ratio", "agree"],
        symmetric_spaces.bench_commutant(quick),
    )


# Each section by name, run in this order; every one takes the --quick flag.
SECTIONS = {
    "gellmann": bench_tables,
    "dense": bench_dense,
    "operations": lambda quick: bench_operations(),
    "generators": lambda quick: bench_generators(),
    "scale": bench_scale,
    "threads": bench_threads,
    "pennylane": bench_pennylane,
    "algebra": bench_tensors_and_closure,
    "closure": bench_closure,
    "coordinates": bench_coordinates,
    "decompose": bench_decompose,
    "strings": bench_strings,
    "classify": bench_classify,
    "cartan": bench_cartan,
    "commutant": bench_commutant,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    parser.add_argument("--only", default=",".join(SECTIONS), help="comma-separated sections")
    args = parser.parse_args()
    print(f"gorvu benchmark, NumPy {np.__version__}, Python {sys.version.split()[0]}")
    for name in args.only.split(","):
        result = SECTIONS[name](args.quick)
        # the Gell-Mann section returns the curves of the picture of time against d
        if name == "gellmann" and result and not args.quick:
            plot(result, HERE / "structure_constants.png")


if __name__ == "__main__":
    main()
