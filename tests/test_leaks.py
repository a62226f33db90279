"""Repeated calls, good and failing, must not leak references or memory."""

import gc
import resource
import sys

import numpy as np
import pytest
import scipy.sparse

import gorvu
from conftest import SANITIZED

GOOD_BASIS = gorvu.gen_gellmann(2)
A = np.ones((3, 1), complex)
B = np.ones((3, 1), complex)
F = gorvu.get_structure_constants(GOOD_BASIS)
T = gorvu.get_d_coefficients(GOOD_BASIS)
BAD_TABLE = {(0, 1): (0, "x")}
TENSOR = gorvu.structure_tensor(GOOD_BASIS)
VECTOR = np.ones(3, complex)
SPARSE_BASIS = [scipy.sparse.csr_array(b) for b in GOOD_BASIS]
STRING_ALGEBRA = gorvu.lie_closure(["XX", "YY", "ZI", "IZ"])
K, M = gorvu.cartan_decomposition(STRING_ALGEBRA, "concurrence")
CSA = gorvu.horizontal_cartan_subalgebra(K, M)[0]


def odd_y(term):
    return {s: (c if s.count("Y") % 2 else -c) for s, c in term.items()}


def failing_image(term):
    raise ValueError("no image")


CALLS = {
    "gen_sylvester": (gorvu.gen_sylvester, (3,), (0,)),
    "gen_gellmann": (gorvu.gen_gellmann, (3,), (2.5,)),
    "gen_su2": (gorvu.gen_su2, (1.5,), (-0.5,)),
    "gen_sl2": (gorvu.gen_sl2, (1.5,), (float("nan"),)),
    "get_structure_constants": (gorvu.get_structure_constants, (GOOD_BASIS,), ([A, "x"],)),
    "get_d_coefficients": (gorvu.get_d_coefficients, (GOOD_BASIS,), ([],)),
    "su_commutator": (
        gorvu.su_commutator,
        (A, B, F, GOOD_BASIS),
        (A, B, {(0, 0): (9, 1)}, GOOD_BASIS),
    ),
    "cross": (gorvu.cross, (A, B, F), (A, B, BAD_TABLE)),
    "dot": (gorvu.dot, (A, B, T), (A, B, {(0, 1): 1})),
    "structure_tensor": (gorvu.structure_tensor, (GOOD_BASIS,), ([A, "x"],)),
    "d_tensor": (gorvu.d_tensor, (GOOD_BASIS,), ([np.eye(2), np.eye(3)],)),
    "contract": (gorvu.contract, (TENSOR, VECTOR, VECTOR), (TENSOR, VECTOR, np.ones(2))),
    "adjoint": (gorvu.adjoint, (TENSOR, VECTOR), (TENSOR, np.ones(1))),
    "killing_form": (gorvu.killing_form, (TENSOR,), (TENSOR, -1)),
    "lie_closure": (gorvu.lie_closure, (GOOD_BASIS,), (GOOD_BASIS, 2)),
    "lie_closure-sparse": (gorvu.lie_closure, (SPARSE_BASIS,), (SPARSE_BASIS, 2)),
    "expand": (gorvu.expand, (GOOD_BASIS, GOOD_BASIS), (np.ones((2, 3)), GOOD_BASIS)),
    "expand-sparse": (gorvu.expand, (SPARSE_BASIS, GOOD_BASIS), (SPARSE_BASIS[0], [VECTOR])),
    "combine": (gorvu.combine, (VECTOR, GOOD_BASIS), (np.ones(2), GOOD_BASIS)),
    "combine-sparse": (gorvu.combine, (np.ones((2, 3)), SPARSE_BASIS), (VECTOR, [VECTOR])),
    "expand-strings": (gorvu.expand, (["XX"], ["XX", "ZI"]), ("XXX", ["XX", "ZI"])),
    "combine-strings": (gorvu.combine, (VECTOR, ["XX", "ZI", {"IY": 1}]), (VECTOR, ["XX", "X"])),
    "decompose": (gorvu.decompose, (GOOD_BASIS,), (GOOD_BASIS[:2],)),
    "decompose-strings": (gorvu.decompose, (["XI", "ZI", "YI", "IZ"],), (["XI", "ZZ"],)),
    "lie_closure-strings": (gorvu.lie_closure, ([{"XX": 1.0}, "ZI"],), (["XX", {"ZI": "x"}],)),
    "structure_tensor-strings": (gorvu.structure_tensor, (["X Z", "Z I"], None, 3), (["X", 1],)),
    "to_matrix": (gorvu.to_matrix, ({"XY": 1j, "ZZ": 2.0},), ({"XY": 1, "Z": 1},)),
    "to_strings": (gorvu.to_strings, (GOOD_BASIS[0],), (np.eye(3),)),
    "classify": (gorvu.classify, (["XX", "ZI", "IZ", "XX"],), (["XX", {"ZI": 1j}],)),
    "classify-huge": (gorvu.classify, (["XI" * 40, "ZI" * 40, "IZ" * 40],), (["X", 1],)),
    "classify-sums": (gorvu.classify, ([{"XX": 1.0, "YY": 1.0}, "ZI"],), ([{"XX": 1.0}], None, 0)),
    "classify-matrices": (gorvu.classify, (GOOD_BASIS,), (GOOD_BASIS, None, 1)),
    "cartan_decomposition": (gorvu.cartan_decomposition, (GOOD_BASIS, "AI"), (GOOD_BASIS, "AX")),
    "cartan_decomposition-sparse": (
        gorvu.cartan_decomposition,
        (SPARSE_BASIS, "AIII"),
        (SPARSE_BASIS, "AIX"),
    ),
    "cartan_decomposition-callable": (
        gorvu.cartan_decomposition,
        (STRING_ALGEBRA, odd_y),
        (STRING_ALGEBRA, failing_image),
    ),
    "horizontal_cartan_subalgebra": (
        gorvu.horizontal_cartan_subalgebra,
        (K, M),
        (["ZI"], ["XI", "YI", "XX"]),
    ),
    "kak": (gorvu.kak, ({"XX": 1.0, "ZI": 0.5}, K, CSA), ("XY", K, CSA)),
    "commutant": (gorvu.commutant, (["XX", "ZZ"],), (["XX", "Z"],)),
    "commutant-matrices": (gorvu.commutant, (GOOD_BASIS,), ([np.eye(2), np.eye(3)],)),
}


def call_quietly(function, args):
    try:
        function(*args)
    except BaseException:  # noqa: BLE001  failing calls are part of the loop on purpose
        pass


def rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() // 1024


def run_batch(function, good, bad, count=10000):
    for _ in range(count):
        call_quietly(function, good)
        call_quietly(function, bad)
    gc.collect()


@pytest.mark.parametrize("name", list(CALLS))
def test_no_reference_or_memory_leaks(name, capfd):
    function, good, bad = CALLS[name]
    # small ints and floats are shared by the whole interpreter; count only our own objects
    arguments = [
        x
        for x in [*good, *bad, *F, *F.values(), *BAD_TABLE.values(), *TENSOR, *SPARSE_BASIS]
        if not isinstance(x, (int, float, str))
    ]
    # the first batch warms caches, lazily created objects and the captured stderr
    run_batch(function, good, bad)
    capfd.readouterr()
    before = [sys.getrefcount(x) for x in arguments]
    rss_before = rss_kib()
    run_batch(function, good, bad)
    capfd.readouterr()
    assert [sys.getrefcount(x) for x in arguments] == before
    # resident size may move by allocator noise, not by what 20000 calls would leak
    if not SANITIZED:
        assert rss_kib() - rss_before < 512
