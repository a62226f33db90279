"""Which algebra generators produce, without a basis: against decompose(lie_closure(...)) wherever
both run, and against invariances of the definition on algebras too large to list."""

import random
import threading

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given, settings
from hypothesis import strategies as st
from test_closure import ising
from test_strings import CHAINS, qutrit_clock_chain

import gorvu
from reference import run_python

PRODUCT = {("I", b): b for b in "IXYZ"} | {(a, "I"): a for a in "XYZ"}
PRODUCT |= {(a, a): "I" for a in "XYZ"}
PRODUCT |= {(a, b): ({"X", "Y", "Z"} - {a, b}).pop() for a in "XYZ" for b in "XYZ" if a != b}


def product(s, t):
    """The string of s t (its phase dropped)."""
    return "".join(PRODUCT[pair] for pair in zip(s, t, strict=True))


def summary(parts):
    return [(p["type"], p["dim"], p["rank"]) for p in parts]


def closed_and_decomposed(generators, d=None, max_dim=None):
    return summary(gorvu.decompose(gorvu.lie_closure(generators, max_dim=max_dim, d=d), d=d))


def random_strings(rng, sites, count, dependent):
    """Random Pauli strings; with `dependent`, some are products of others, so that the strings
    satisfy linear relations over F2 that their anticommutation graph does not show."""
    strings = ["".join(rng.choices("IXYZ", k=sites)) for _ in range(count)]
    if dependent:
        for _ in range(rng.randint(1, 2)):
            strings.append(product(*rng.sample(strings, 2)))
    return strings


def majorana(qubits, a):
    """The Jordan-Wigner Majorana operator a of a chain of qubits, as a string."""
    site, kind = divmod(a, 2)
    return "Z" * site + "XY"[kind] + "I" * (qubits - site - 1)


def controlled_free_fermions(rng):
    """Products of two Majorana operators, each times one of a few strings on control qubits: the
    free-fermion algebras and copies of them, one per sector of the controls."""
    qubits, control_sites = rng.randint(2, 4), rng.randint(0, 3)
    controls = ["".join(rng.choice("IZZX") for _ in range(control_sites)) for _ in range(3)]
    strings = []
    for _ in range(rng.randint(2, 9)):
        a, b = rng.sample(range(2 * qubits), 2)
        strings.append(product(majorana(qubits, a), majorana(qubits, b)) + rng.choice(controls))
    return strings


MAX_DIM = 4096


def check_agreement(generators):
    """classify gives decompose(lie_closure(...)) where the closure stays within MAX_DIM, and more
    than MAX_DIM dimensions where it does not."""
    found = summary(gorvu.classify(generators))
    try:
        expected = closed_and_decomposed(generators, max_dim=MAX_DIM)
    except ValueError as error:
        assert "max_dim" in str(error)
        assert sum(dim for _, dim, _ in found) > MAX_DIM
        return
    assert found == expected


@pytest.mark.parametrize("seed", range(6))
def test_agrees_with_the_closure_on_random_strings(seed):
    rng = random.Random(seed)
    for _ in range(40):
        generators = random_strings(rng, rng.randint(3, 8), rng.randint(3, 6), seed % 2 == 1)
        check_agreement(generators)


@settings(max_examples=300, deadline=None, database=None)
@given(
    st.integers(1, 6).flatmap(
        lambda n: st.lists(st.text(alphabet="IXYZ", min_size=n, max_size=n), min_size=1, max_size=7)
    )
)
def test_agrees_with_the_closure_on_any_strings(generators):
    check_agreement(generators)


@pytest.mark.parametrize("seed", range(3))
def test_agrees_with_the_closure_on_many_strings_of_few_qubits(seed):
    # more than the 24 strings with which a first part of the graph is walked alone
    rng = random.Random(100 + seed)
    for _ in range(8):
        check_agreement(random_strings(rng, rng.randint(2, 5), rng.randint(8, 30), True))


@pytest.mark.parametrize("seed", range(3))
def test_agrees_with_the_closure_on_controlled_free_fermions(seed):
    rng = random.Random(200 + seed)
    for _ in range(40):
        check_agreement(controlled_free_fermions(rng))


@pytest.mark.parametrize(
    ("chain", "n"),
    [
        *[("ising", n) for n in (2, 3, 10, 30)],
        *[("ising-periodic", n) for n in (3, 4, 8)],
        *[("xy-fields", n) for n in (3, 8)],
        *[("heisenberg", n) for n in (3, 4, 5, 6)],
        *[("heisenberg-periodic", n) for n in (3, 4, 6)],
        *[("heisenberg-summed", n) for n in (3, 5)],
        ("heisenberg-summed-periodic", 4),
    ],
)
def test_agrees_with_the_closure_on_the_chains_of_the_tutorials(chain, n):
    generators = CHAINS[chain](n)
    assert summary(gorvu.classify(generators)) == closed_and_decomposed(generators)


GENERATED = {
    "qutrit clock chain": (qutrit_clock_chain(3), 3),
    "qutrit Potts chain": (qutrit_clock_chain(2, fields_everywhere=True), 3),
    "sums of strings": ([{"XX": 1.0, "YY": 1.0}, "ZI", {"IZ": 2.0, "ZZ": 0.5}], None),
    "matrices": (ising(4), None),
    "sparse matrices": ([scipy.sparse.csr_array(m) for m in ising(4)], None),
    "anti-Hermitian matrices": ([1j * m for m in ising(3)], None),
}


@pytest.mark.parametrize("case", list(GENERATED))
def test_other_generators_are_closed_and_decomposed(case):
    generators, d = GENERATED[case]
    assert summary(gorvu.classify(generators, d=d)) == closed_and_decomposed(generators, d=d)


@pytest.mark.parametrize("case", ["sums of strings", "matrices", "qutrit Potts chain"])
def test_max_dim_bounds_the_closure_as_in_lie_closure(case):
    generators, d = GENERATED[case]
    with pytest.raises(ValueError) as closure_error:
        gorvu.lie_closure(generators, max_dim=2, d=d)
    with pytest.raises(ValueError) as classify_error:
        gorvu.classify(generators, d=d, max_dim=2)
    assert str(classify_error.value) == str(closure_error.value)


def test_max_dim_does_not_bound_the_graph_method():
    # single strings list no element: the 6-dimensional so(4) is named with a bound of 2
    assert summary(gorvu.classify(["XX", "ZI", "IZ"], max_dim=2)) == closed_and_decomposed(
        ["XX", "ZI", "IZ"]
    )


def rewritten(strings, rng):
    """The same generators in another form: shuffled, repeated, and each as a mapping with a real
    coefficient (Hermitian) or a string's zero multiple beside it."""
    strings = list(strings)
    rng.shuffle(strings)
    forms = [{s: rng.choice([-3.0, 0.5, 2.0])} for s in strings]
    return forms + [strings[0], {strings[-1]: 1.0}, {strings[1]: 0.0}]


@pytest.mark.parametrize("seed", range(3))
def test_the_answer_depends_only_on_the_strings(seed):
    rng = random.Random(300 + seed)
    strings = random_strings(rng, 40, 30, True)
    expected = summary(gorvu.classify(strings))
    assert summary(gorvu.classify(rewritten(strings, rng))) == expected
    anti_hermitian = [{s: 1j * rng.choice([1.0, -2.0])} for s in strings]
    assert summary(gorvu.classify(anti_hermitian)) == expected


CLIFFORD = {
    "H": {"I": "I", "X": "Z", "Z": "X", "Y": "Y"},
    "S": {"I": "I", "X": "Y", "Y": "X", "Z": "Z"},
}


def cnot(a, b):
    """The letters of a (x) b after conjugation by CNOT, from the images of X and Z."""
    letters = {"I": (0, 0), "X": (1, 0), "Z": (0, 1), "Y": (1, 1)}
    names = {v: k for k, v in letters.items()}
    (xa, za), (xb, zb) = letters[a], letters[b]
    # X_c -> X_c X_t, Z_t -> Z_c Z_t
    return names[(xa, za ^ zb)], names[(xb ^ xa, zb)]


def conjugated(strings, rng, gates):
    """The strings conjugated by a random Clifford circuit of `gates` gates (phases dropped):
    anticommutation is kept, so the algebra is the same."""
    strings = [list(s) for s in strings]
    n = len(strings[0])
    for _ in range(gates):
        if rng.random() < 0.5:
            gate, q = CLIFFORD[rng.choice("HS")], rng.randrange(n)
            for s in strings:
                s[q] = gate[s[q]]
        else:
            c, t = rng.sample(range(n), 2)
            for s in strings:
                s[c], s[t] = cnot(s[c], s[t])
    return ["".join(s) for s in strings]


@pytest.mark.parametrize(("sites", "count"), [(6, 5), (300, 60), (1000, 200)])
def test_the_answer_is_kept_by_clifford_circuits(sites, count):
    rng = random.Random(sites)
    strings = random_strings(rng, sites, count, True)
    expected = summary(gorvu.classify(strings))
    assert summary(gorvu.classify(conjugated(strings, rng, 4 * sites))) == expected
    if sites <= 8:
        assert expected == closed_and_decomposed(strings)


def test_generators_on_separate_sites_give_the_sum_of_their_algebras():
    rng = random.Random(7)
    parts = []
    joined = []
    blocks = [random_strings(rng, 200, 40, True), CHAINS["ising"](50), CHAINS["heisenberg"](9)]
    width = sum(len(block[0]) for block in blocks)
    offset = 0
    for block in blocks:
        n = len(block[0])
        joined += ["I" * offset + s + "I" * (width - offset - n) for s in block]
        parts += summary(gorvu.classify(block))
        offset += n
    centre = [p for p in parts if p[0].startswith("u(1)")]
    ideals = sorted((p for p in parts if not p[0].startswith("u(1)")), key=lambda p: (-p[1], -p[2]))
    c = sum(dim for _, dim, _ in centre)
    expected = ([("u(1)" if c == 1 else f"u(1)^{c}", c, c)] if c else []) + ideals
    assert summary(gorvu.classify(joined)) == expected


@pytest.mark.parametrize(
    ("chain", "n", "expected"),
    [
        # the free-fermion chains: so(2n); the ring, one so(2n) per parity sector
        ("ising", 200, [("so(400)", 200 * 399, 200)]),
        ("ising-periodic", 100, 2 * [("so(200)", 100 * 199, 100)]),
        # Heisenberg bonds XX, YY and ZZ: su(2^(n-1)) for odd n, four su(2^(n-2)) for even n
        ("heisenberg", 301, [(f"su({2**300})", 4**300 - 1, 2**300 - 1)]),
        ("heisenberg", 300, 4 * [(f"su({2**298})", 4**298 - 1, 2**298 - 1)]),
    ],
)
def test_chains_too_large_to_close(chain, n, expected):
    assert summary(gorvu.classify(CHAINS[chain](n))) == expected


def dimension_and_rank(name):
    """The dimension and rank of u(1)^c, su(k), so(k) and sp(k) from their definitions."""
    family, _, size = name.partition("(")
    if family == "u":
        c = int(name.partition("^")[2] or 1)
        return c, c
    k = int(size.rstrip(")"))
    return {"su": (k * k - 1, k - 1), "so": (k * (k - 1) // 2, k // 2), "sp": (k * (2 * k + 1), k)}[
        family
    ]


@pytest.mark.parametrize("seed", range(4))
def test_dimensions_and_ranks_are_those_of_the_types(seed):
    # components of every size up to 2m = 150 on 500 qubits
    rng = random.Random(400 + seed)
    for count in range(2, 151, 4):
        for part in gorvu.classify(random_strings(rng, 500, count, seed % 2 == 1)):
            assert (part["dim"], part["rank"]) == dimension_and_rank(part["type"])


def test_universal_gates_give_su_of_the_whole_space():
    n = 500
    strings = ["I" * q + c + "I" * (n - q - 1) for q in range(n) for c in "XZ"]
    strings += ["I" * q + "ZZ" + "I" * (n - q - 2) for q in range(n - 1)]
    (part,) = gorvu.classify(strings)
    assert part == {"type": f"su({2**n})", "dim": 4**n - 1, "rank": 2**n - 1}
    assert all(type(part[key]) is int for key in ("dim", "rank"))


@pytest.mark.parametrize(
    ("generators", "expected"),
    [
        ([{"XZ": 0.0}, {"ZZ": 0}], []),
        (["III", "XII", {"III": 2.0}], [("u(1)^2", 2, 2)]),
        (["XI", "XI", "ZI", "IZ"], [("u(1)", 1, 1), ("su(2)", 3, 1)]),
    ],
)
def test_zeros_repeats_and_the_identity(generators, expected):
    basis = gorvu.lie_closure(generators)
    assert (closed_and_decomposed(generators) if basis else []) == expected
    assert summary(gorvu.classify(generators)) == expected
    assert all(set(p) == {"type", "dim", "rank"} for p in gorvu.classify(generators))


def controlled_pair(controls):
    """Z on the first qubit, and X on it times Z on each of the control qubits in turn: one su(2)
    for each sector of the controls' parities that the products reach."""
    return ["Z" + "I" * controls] + [
        "X" + "I" * j + "Z" + "I" * (controls - j - 1) for j in range(controls)
    ]


@pytest.mark.parametrize("controls", [1, 3, 6])
def test_copies_of_one_ideal(controls):
    generators = controlled_pair(controls)
    assert summary(gorvu.classify(generators)) == closed_and_decomposed(generators)


def test_more_ideals_than_a_list_holds():
    with pytest.raises(MemoryError, match="too many to list"):
        gorvu.classify(controlled_pair(70))


@pytest.mark.parametrize(
    "generators",
    [
        [],
        ["X", {"Z": 1j}],
        ["XX", "Z"],
        ["XQ"],
        [{"X": 1 + 1j}],
        [{"X": float("nan")}],
        ["X", np.eye(2)],
        [3],
    ],
)
def test_refuses_what_lie_closure_refuses(generators):
    with pytest.raises((TypeError, ValueError)) as closure_error:
        gorvu.lie_closure(generators)
    with pytest.raises(type(closure_error.value)) as classify_error:
        gorvu.classify(generators)
    assert str(classify_error.value) == str(closure_error.value)


def test_threads_get_the_answers_of_serial_calls():
    rng = random.Random(11)
    inputs = [random_strings(rng, 500, 150, True) for _ in range(3)] + [CHAINS["ising"](60)]
    expected = [summary(gorvu.classify(g)) for g in inputs]
    results = {}

    def run(k):
        results[k] = [summary(gorvu.classify(inputs[k % len(inputs)])) for _ in range(5)]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for k, seen in results.items():
        assert seen == 5 * [expected[k % len(inputs)]]


def test_ctrl_c_interrupts_a_long_graph_walk():
    # the free-fermion chain of 1000 qubits walks two million strings
    result = run_python("""
        import signal
        import gorvu
        n = 1000
        chain = ["I" * k + "XX" + "I" * (n - k - 2) for k in range(n - 1)]
        chain += ["I" * k + "Z" + "I" * (n - k - 1) for k in range(n)]
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            gorvu.classify(chain)
        except KeyboardInterrupt:
            print("interrupted")
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert gorvu.classify(["X", "Z"])[0]["type"] == "su(2)"
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted"
