"""A short tour of gorvu: bases of su(d), their structure constants, and algebra on coefficients."""

import numpy as np

import gorvu


def combine(coefficients, basis):
    return sum(c * m for c, m in zip(np.ravel(coefficients), basis, strict=True))


# Bases -----------------------------------------------------------------------------------------
# The generalized Gell-Mann basis of su(3): eight traceless anti-Hermitian matrices i*lambda_k,
# orthogonal under the trace form: tr(B_i B_j) = -2 delta_ij.
gellmann = gorvu.gen_gellmann(3)
gram = np.array([[np.trace(a @ b) for b in gellmann] for a in gellmann])
assert np.allclose(gram, -2 * np.eye(8))
print(f"su(3) Gell-Mann basis: {len(gellmann)} matrices, tr(B_i B_j) = -2 delta_ij")

# The clock-and-shift basis of su(3): the shift X, the clock Z and the products X^a Z^b.
shift, clock, *products = gorvu.gen_sylvester(3)
w = np.exp(2j * np.pi / 3)
assert np.allclose(clock @ shift, w * shift @ clock)
print(f"su(3) clock-and-shift basis: {2 + len(products)} matrices, Z X = w X Z")

# The spin-3/2 representation of su(2): J_z, J_x and i*J_y, so that [J_z, J_x] = i J_y.
jz, jx, i_jy = gorvu.gen_su2(1.5)
assert np.allclose(jz @ jx - jx @ jz, i_jy)
print("spin 3/2: J_z =", np.diag(jz).real, " and [J_z, J_x] is the third matrix")

# Structure constants ---------------------------------------------------------------------------
# {(i, j): (k, f)}: the lowest-index basis matrix B_k in [B_i, B_j] and its coefficient.
# With B = i*lambda, [B_a, B_b] = -2 f_abc B_c in terms of the textbook constants f_abc.
f = gorvu.get_structure_constants(gellmann)
# textbook lambda_1 ... lambda_8 -> positions in this basis (ordered by the index pairs (j, k))
position = {1: 3, 2: 1, 3: 0, 4: 6, 5: 2, 6: 7, 7: 5, 8: 4}
# each pair below has a single term, so the table holds the whole commutator
textbook = {(1, 2, 3): 1.0, (1, 4, 7): 0.5, (5, 8, 4): np.sqrt(3) / 2, (2, 5, 7): 0.5}
print("su(3) structure constants from the Gell-Mann table:")
for (a, b, c), expected in textbook.items():
    k, coefficient = f[(position[a], position[b])]
    assert k == position[c] and np.isclose(coefficient, -2 * expected)
    print(f"  f_{a}{b}{c} = {coefficient.real / -2:+.6f}")

# Algebra on coefficient vectors -----------------------------------------------------------------
rng = np.random.default_rng(1)
sylvester = gorvu.gen_sylvester(3)
table = gorvu.get_structure_constants(sylvester)
a = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
b = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
A, B = combine(a, sylvester), combine(b, sylvester)
commutator = gorvu.su_commutator(a, b, table, sylvester)
assert np.allclose(commutator, A @ B - B @ A)
assert np.allclose(combine(gorvu.cross(a, b, table), sylvester), A @ B - B @ A)
print("su_commutator and cross reproduce [A, B] for random A, B in su(3)")

d_table = gorvu.get_d_coefficients(gellmann)
a, b = a.real.astype(complex), b.real.astype(complex)
A, B = combine(a, gellmann), combine(b, gellmann)
anti = (A @ B + B @ A) / 2
traceless = anti - np.trace(anti) / 3 * np.eye(3)
assert np.allclose(combine(gorvu.dot(a, b, d_table), gellmann), traceless)
print("dot gives the traceless part of {A, B} / 2")
