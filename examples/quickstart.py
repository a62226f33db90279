"""A short tour of gorvu: bases of su(d), their structure constants, and algebra on coefficients."""

import numpy as np

import gorvu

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

# The structure tensor: every term of every commutator ------------------------------------------
# [B_i, B_j] = sum_k T_ijk B_k. With B = i*lambda, T_abc = -2 f_abc for the textbook constants.
indices, values = gorvu.structure_tensor(gellmann)
T = np.zeros((8, 8, 8), complex)
T[tuple(indices.T)] = values
# textbook lambda_1 ... lambda_8 -> positions in this basis (ordered by the index pairs (j, k))
position = {1: 3, 2: 1, 3: 0, 4: 6, 5: 2, 6: 7, 7: 5, 8: 4}
textbook = {(1, 2, 3): 1.0, (1, 4, 7): 0.5, (4, 5, 8): np.sqrt(3) / 2, (2, 5, 7): 0.5}
print("su(3) structure constants from the structure tensor:")
for (a, b, c), expected in textbook.items():
    coefficient = T[position[a], position[b], position[c]]
    assert np.isclose(coefficient, -2 * expected)
    print(f"  f_{a}{b}{c} = {coefficient.real / -2:+.6f}")

# Algebra on coefficient vectors: contract with the tensor is the commutator, every term included.
rng = np.random.default_rng(1)
a, b = rng.normal(size=(2, 8))
A, B = gorvu.combine(a, gellmann), gorvu.combine(b, gellmann)  # A = sum_i a_i B_i
c = gorvu.contract((indices, values), a, b)
assert np.allclose(gorvu.combine(c, gellmann), A @ B - B @ A)
print("contract with the structure tensor reproduces [A, B] for random A, B in su(3)")

d_tensor = gorvu.d_tensor(gellmann)
anti = (A @ B + B @ A) / 2
traceless = anti - np.trace(anti) / 3 * np.eye(3)
assert np.allclose(gorvu.combine(gorvu.contract(d_tensor, a, b), gellmann), traceless)
print("contract with the d tensor gives the traceless part of {A, B} / 2")

# The tables of the nine functions ---------------------------------------------------------------
# get_structure_constants keeps only the lowest-index term of each commutator: for the Gell-Mann
# basis of su(d), d >= 3, cross and su_commutator with that table miss the other terms. In a
# clock-and-shift basis every commutator is one basis matrix, so the table is the whole algebra.
table = gorvu.get_structure_constants(gellmann)
missed = gorvu.cross(a.reshape(8, 1) + 0j, b.reshape(8, 1) + 0j, table).ravel() - c
print(f"cross with the Gell-Mann table misses terms up to {np.abs(missed).max():.3f}")

sylvester = gorvu.gen_sylvester(3)
table = gorvu.get_structure_constants(sylvester)
a = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
b = rng.normal(size=(8, 1)) + 1j * rng.normal(size=(8, 1))
A, B = gorvu.combine(a.ravel(), sylvester), gorvu.combine(b.ravel(), sylvester)
commutator = gorvu.su_commutator(a, b, table, sylvester)
assert np.allclose(commutator, A @ B - B @ A)
assert np.allclose(gorvu.combine(gorvu.cross(a, b, table).ravel(), sylvester), A @ B - B @ A)
print("su_commutator and cross reproduce [A, B] for random A, B in su(3), clock and shift")
