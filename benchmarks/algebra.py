"""The complete tensors and the Lie closure: sizes that dicts and dense tensors do not reach, the
algebra on many vectors at once, and closures against PennyLane where it is installed."""

import functools
import subprocess
import sys
import warnings

import numpy as np
import scipy.sparse
from peers import best_of

import gorvu


def sparse_gellmann(d):
    """The Gell-Mann basis of su(d) built directly as SciPy sparse matrices, as a user would."""
    basis = []
    for j in range(d):
        for k in range(d):
            if j == k == d - 1:
                break
            if j > k:
                rows, cols, values = [j, k], [k, j], [1j, 1j]
            elif j < k:
                rows, cols, values = [j, k], [k, j], [1.0, -1.0]
            else:
                s = np.sqrt(2 / ((j + 1) * (j + 2)))
                rows = cols = list(range(j + 2))
                values = [1j * s] * (j + 1) + [-1j * s * (j + 1)]
            basis.append(scipy.sparse.csr_array((values, (rows, cols)), shape=(d, d)))
    return basis


def peak_beyond_basis_mib(d, function, sparse):
    """Peak resident memory of a fresh process while it computes, beyond what it held before."""
    make = f"algebra.sparse_gellmann({d})" if sparse else f"gorvu.gen_gellmann({d})"
    code = (
        f"import sys; sys.path.insert(0, {str(__file__.rsplit('/', 1)[0])!r})\n"
        "import gorvu, algebra, time\n"
        f"basis = {make}\n"
        "text = lambda: open('/proc/self/status').read()\n"
        "status = lambda key: int(text().split(key + ':')[1].split()[0])\n"
        "before = status('VmRSS')\n"
        f"start = time.perf_counter(); indices, values = gorvu.{function}(basis)\n"
        "seconds = time.perf_counter() - start\n"
        "output = (indices.nbytes + values.nbytes) / 2**20\n"
        "print(seconds, (status('VmHWM') - before) / 1024, output, len(values))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    seconds, peak, output, entries = out.stdout.split()
    return float(seconds), float(peak), float(output), int(entries)


def bench_tensors(quick):
    rows = []
    cases = [(32, False)] if quick else [(64, False), (128, True), (128, False)]
    for d, sparse in cases:
        for function in ["structure_tensor", "d_tensor"]:
            if d == 128 and function == "d_tensor":
                continue
            seconds, peak, output, entries = peak_beyond_basis_mib(d, function, sparse)
            rows.append(
                [
                    f"{function}, su({d}) from {'sparse' if sparse else 'dense'} matrices",
                    f"{entries:,}",
                    f"{seconds:.2f} s",
                    f"{output:.0f}",
                    f"{peak:.0f}",
                    f"{peak / output:.1f}",
                ]
            )
    return rows


def contract_peers(n, tensor, a, b):
    indices, values = tensor
    scatter = scipy.sparse.csr_matrix(
        (values, (indices[:, 2], np.arange(len(values)))), shape=(n, len(values))
    )

    def with_scipy(chunk=256):
        out = np.empty(a.shape, complex)
        for s in range(0, a.shape[1], chunk):
            gathered = a[indices[:, 0], s : s + chunk] * b[indices[:, 1], s : s + chunk]
            out[:, s : s + chunk] = scatter @ gathered
        return out

    def with_einsum():
        dense = np.zeros((n, n, n), complex)
        dense[tuple(indices.T)] = values
        return np.einsum("ijk,im,jm->km", dense, a, b, optimize=True)

    return with_scipy, with_einsum


def bench_algebra(quick):
    rows = []
    m = 1000 if quick else 10_000
    rng = np.random.default_rng(0)
    for d, peer in [(10, "einsum"), (32, "scipy.sparse")] if not quick else [(10, "einsum")]:
        basis = gorvu.gen_gellmann(d)
        n = len(basis)
        tensor = gorvu.structure_tensor(basis)
        a = rng.normal(size=(n, m)) + 1j * rng.normal(size=(n, m))
        b = rng.normal(size=(n, m)) + 1j * rng.normal(size=(n, m))
        with_scipy, with_einsum = contract_peers(n, tensor, a, b)
        theirs = with_einsum if peer == "einsum" else with_scipy
        agree = np.allclose(gorvu.contract(tensor, a, b), theirs(), atol=1e-9)
        t_ours = best_of(lambda tensor=tensor, a=a, b=b: gorvu.contract(tensor, a, b), 3)
        t_theirs = best_of(theirs, 1)
        rows.append(
            [
                f"contract, su({d}), m = {m:,}",
                f"{t_ours * 1e3:.0f} ms",
                peer,
                f"{t_theirs * 1e3:.0f} ms",
                f"{t_theirs / t_ours:.1f}x",
                agree,
            ]
        )
    d = 16 if quick else 32
    basis = gorvu.gen_gellmann(d)
    n = len(basis)
    tensor = gorvu.structure_tensor(basis)
    h = rng.normal(size=n)
    t_write = best_of(lambda: np.full((n, n), 1 + 0j), 7)
    for name, call in [
        ("adjoint", lambda: gorvu.adjoint(tensor, h)),
        ("killing_form", lambda: gorvu.killing_form(tensor)),
    ]:
        t_ours = best_of(call, 7)
        rows.append(
            [
                f"{name}, su({d})",
                f"{t_ours * 1e3:.1f} ms",
                "write the N x N output",
                f"{t_write * 1e3:.1f} ms",
                f"{t_ours / t_write:.1f}",
                "-",
            ]
        )
    return rows


def kron(factors, n, identity):
    return functools.reduce(np.kron, [factors.get(q, identity) for q in range(n)])


def heisenberg(n):
    pauli = [np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1.0, -1])]
    return [kron({i: p, i + 1: p}, n, np.eye(2)) for i in range(n - 1) for p in pauli]


def spin_one_chain(n):
    """Heisenberg bonds S_i . S_(i+1) and fields S^z_i on n spins 1."""
    jz, jplus, jminus = gorvu.gen_sl2(1)
    spin = [(jplus + jminus) / 2, (jplus - jminus) / 2j, jz]
    bonds = [sum(kron({i: s, i + 1: s}, n, np.eye(3)) for s in spin) for i in range(n - 1)]
    return bonds + [kron({i: jz}, n, np.eye(3)) for i in range(n)]


def bench_closure(quick):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import pennylane as qml
    except ImportError:
        qml = None
    rows = []
    cases = [
        ("spin-1 chain, 3 qutrits", spin_one_chain(3)),
        ("Heisenberg, 5 qubits", heisenberg(5)),
    ]
    if not quick:
        cases.append(("Heisenberg, 6 qubits (64 x 64 arrays)", heisenberg(6)))
    for name, generators in cases:
        dimension = len(gorvu.lie_closure(generators))
        t_ours = best_of(lambda g=generators: gorvu.lie_closure(g), 3)
        row = [name, dimension, f"{t_ours * 1e3:.1f} ms", "-", "-"]
        if qml is not None:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                if "6 qubits" in name:
                    paulis = [qml.PauliX, qml.PauliY, qml.PauliZ]
                    words = [p(i) @ p(i + 1) for i in range(5) for p in paulis]
                    call, mode = (lambda w=words: qml.lie_closure(w)), "Pauli words"
                else:
                    call, mode = (
                        (lambda g=generators: qml.lie_closure(g, matrix=True)),
                        "matrix=True",
                    )
                t_theirs = best_of(call, 1)
                their_dimension = len(call())
            row[3:] = [
                f"{t_theirs:.2f} s ({mode}, dim {their_dimension})",
                f"{t_theirs / t_ours:.0f}x",
            ]
        rows.append(row)
    return rows, qml is not None
