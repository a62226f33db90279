"""Draws the structure constants of su(3) and su(4) as heat maps of |f| over index pairs.

pip install ".[plot]" && python examples/plot_tables.py [output.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import gorvu  # noqa: E402


def magnitude_grid(table, n):
    """|f| of the recorded term for each ordered pair (i, j); blank where nothing is recorded."""
    grid = np.full((n, n), np.nan)
    for (i, j), (_, f) in table.items():
        grid[i, j] = abs(f)
    return grid


def main(path="docs/structure_constants.png"):
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.6))
    for ax, d in zip(axes, (3, 4), strict=True):
        basis = gorvu.gen_gellmann(d)
        table = gorvu.get_structure_constants(basis)
        grid = magnitude_grid(table, len(basis))
        image = ax.imshow(grid, cmap="viridis", origin="upper")
        ax.set_title(f"su({d}), Gell-Mann basis: |f| of [B_i, B_j]")
        ax.set_xlabel("j")
        ax.set_ylabel("i")
        ax.set_xticks(range(len(basis)))
        ax.set_yticks(range(len(basis)))
        ax.tick_params(labelsize=7)
        fig.colorbar(image, ax=ax, shrink=0.8)
    fig.suptitle("Structure constants (blank: commuting pair)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"wrote {path}")


if __name__ == "__main__":
    main(*sys.argv[1:])
