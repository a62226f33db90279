"""lie_closure across kinds of generators, against another build of gorvu run in the same session
(GORVU_BASELINE_PYTHON: an interpreter in which that build is installed), so that a change to the
closing loop is timed against what it replaces on the same machine at the same time."""

import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).parent

# Each case is Python that sets `generators` and `d` (None for matrices and Pauli strings), run
# in whichever interpreter is timed; the dimension each build finds is shown beside its time.
CASES = {
    "spin-1 chain, 3 qutrits": "import algebra; generators = algebra.spin_one_chain(3); d = None",
    "Heisenberg, 5 qubits (arrays)": "import algebra; generators = algebra.heisenberg(5); d = None",
    "Heisenberg, 6 qubits (arrays)": "import algebra; generators = algebra.heisenberg(6); d = None",
    "generic su(24) (arrays)": """
import numpy as np
rng = np.random.default_rng(0)
generators = []
for _ in range(2):
    a = rng.normal(size=(24, 24)) + 1j * rng.normal(size=(24, 24))
    a = a + a.conj().T
    generators.append(a - np.trace(a) / 24 * np.eye(24))
d = None
""",
    "Ising, 10 qubits (SciPy sparse)": """
import scipy.sparse as sp, numpy as np
def kron(ops, n=10):
    m = sp.csr_array(np.eye(1))
    for q in range(n):
        m = sp.kron(m, ops.get(q, sp.eye_array(2)), format="csr")
    return m
X, Z = sp.csr_array([[0, 1], [1, 0]]), sp.csr_array(np.diag([1.0, -1]))
generators = [kron({i: X, i + 1: X}) for i in range(9)] + [kron({i: Z}) for i in range(10)]
d = None
""",
    "Ising, 50 qubits (strings)": "import chains; generators = chains.ising(50); d = None",
    "Heisenberg, 8 qubits (strings)": """
generators = ["".join(p if q in (i, i + 1) else "I" for q in range(8))
              for i in range(7) for p in "XYZ"]
d = None
""",
    "Heisenberg sums and fields, 6 qubits (strings)": """
generators = [{"".join(p if q in (i, i + 1) else "I" for q in range(6)): 1.0 for p in "XYZ"}
              for i in range(5)]
generators += [{"".join("Z" if q == i else "I" for q in range(6)): 0.3 * (i + 1)} for i in range(6)]
d = None
""",
    "qutrit sums, 3 sites": """
generators = [{"X I I": 1, "X2 I I": 1, "I X X2": 0.5, "I X2 X": 0.5},
              {"Z I Z": 1, "Z2 I Z2": 1, "I Z I": 0.3, "I Z2 I": 0.3}]
d = 3
""",
    "qutrit Potts chain, 4 sites (strings)": """
generators = []
for i in range(3):
    bond = [dict(enumerate(pair)) for pair in ((("Z", "Z2"), ("Z2", "Z")))]
    generators.append({" ".join(b.get(k - i, "I") for k in range(4)): 1 for b in bond})
generators += [{" ".join(x if k == i else "I" for k in range(4)): 1 for x in ("X", "X2")}
               for i in range(4)]
d = 3
""",
    "ququart sums with a 2-dimensional commutant (su(8) + su(8))": """
generators = [{"X X2Z": 2, "X3 X2Z3": -2, "X2Z Z": 0.5 + 1j, "X2Z3 Z3": -0.5 + 1j},
              {"X2 X3Z3": 1, "X2 XZ": 1j, "X2Z2 Z2": 2}]
d = 4
""",
}

TIMER = """
import json, sys, time
sys.path.insert(0, {here!r})
import gorvu
{setup}
kwargs = {{"d": d}} if d else {{}}
times = []
for _ in range({repeats}):
    start = time.perf_counter()
    try:
        dimension = len(gorvu.lie_closure(generators, **kwargs))
    except ValueError as error:
        dimension = "ValueError"
    times.append(time.perf_counter() - start)
print(json.dumps([dimension, min(times)]))
"""


def timed(python, setup, repeats):
    code = TIMER.format(here=str(HERE), setup=setup, repeats=repeats)
    out = subprocess.run([python, "-c", code], capture_output=True, text=True, check=True)
    return json.loads(out.stdout.splitlines()[-1])


def bench_closure(quick):
    """Rows: case, dimension and time of this build, of the baseline, and their ratio."""
    baseline = os.environ.get("GORVU_BASELINE_PYTHON")
    repeats = 1 if quick else 3
    rows = []
    for name, setup in CASES.items():
        dimension, seconds = timed(sys.executable, setup, repeats)
        row = [name, dimension, f"{seconds * 1e3:.1f} ms", "-", "-", "-"]
        if baseline:
            base_dimension, base_seconds = timed(baseline, setup, repeats)
            row[3:] = [
                base_dimension,
                f"{base_seconds * 1e3:.1f} ms",
                f"{seconds / base_seconds:.2f}",
            ]
        rows.append(row)
    return rows, baseline is not None
