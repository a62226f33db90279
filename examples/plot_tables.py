"""Draws the structure constants of su(3) and su(4) from their complete tensors: for each ordered
pair (i, j) the size of the commutator [B_i, B_j] in coefficients, and the number of basis matrices
it holds where that is more than one (the terms a first-term table leaves out).

pip install ".[plot]" && python examples/plot_tables.py [output.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import gorvu  # noqa: E402


def commutator_grids(tensor, n):
    """|T_ij.| (blank where B_i and B_j commute) and the number of terms of each commutator."""
    indices, values = tensor
    size = np.zeros((n, n))
    terms = np.zeros((n, n), dtype=int)
    np.add.at(size, (indices[:, 0], indices[:, 1]), np.abs(values) ** 2)
    np.add.at(terms, (indices[:, 0], indices[:, 1]), 1)
    size = np.sqrt(size)
    size[terms == 0] = np.nan
    return size, terms


def main(path="docs/structure_constants.png"):
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.6))
    for ax, d in zip(axes, (3, 4), strict=True):
        basis = gorvu.gen_gellmann(d)
        n = len(basis)
        size, terms = commutator_grids(gorvu.structure_tensor(basis), n)
        image = ax.imshow(size, cmap="viridis", origin="upper")
        for i, j in zip(*np.nonzero(terms > 1), strict=True):
            ax.text(j, i, terms[i, j], ha="center", va="center", fontsize=7, weight="bold")
        ax.set_title(f"su({d}), Gell-Mann basis: |T_ij·| of [B_i, B_j]", fontsize=10)
        ax.set_xlabel("j")
        ax.set_ylabel("i")
        ax.set_xticks(range(n))
        ax.set_yticks(range(n))
        ax.tick_params(labelsize=7)
        fig.colorbar(image, ax=ax, shrink=0.8)
    fig.suptitle(
        "Structure constants from structure_tensor (blank: commuting pair; "
        "a number: the commutator's terms, when more than one)",
        fontsize=10,
    )
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"wrote {path}")


if __name__ == "__main__":
    main(*sys.argv[1:])
