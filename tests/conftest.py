import contextlib
import os

import numpy as np
import pytest

import gorvu

# tools/sanitize.sh runs the suite with the sanitizer runtimes preloaded: they reserve terabytes of
# address space and keep freed memory in quarantine.
SANITIZED = os.environ.get("GORVU_SANITIZED") == "1"


@contextlib.contextmanager
def raises_internal(*fragments):
    """The call must end in gorvu's InternalFailureException whose text holds every fragment."""
    with pytest.raises(BaseException) as info:
        yield info
    assert type(info.value).__name__ == "InternalFailureException"
    assert not isinstance(info.value, Exception)
    for fragment in fragments:
        assert fragment in str(info.value)


# Bases in which the commutator of two basis matrices is one basis matrix times a number, so that
# a structure-constant table holds the whole algebra.
SINGLE_TERM_BASES = {
    **{f"sylvester-{d}": (lambda d=d: gorvu.gen_sylvester(d)) for d in range(2, 6)},
    "gellmann-2": lambda: gorvu.gen_gellmann(2),
    "su2-spin-1": lambda: gorvu.gen_su2(1),
    "su2-spin-3/2": lambda: gorvu.gen_su2(1.5),
}


@pytest.fixture
def pauli():
    return [
        np.array([[0, 1], [1, 0]], dtype=complex),
        np.array([[0, -1j], [1j, 0]], dtype=complex),
        np.array([[1, 0], [0, -1]], dtype=complex),
    ]


def column(*values):
    return np.array(values, dtype=complex).reshape(-1, 1)


def combine(coefficients, basis):
    return sum(c * m for c, m in zip(np.ravel(coefficients), basis, strict=False))
