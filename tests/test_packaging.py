"""The installed module carries its own LAPACK and finds it next to itself, and knows the version
it was installed as."""

import importlib.metadata
import shutil
import subprocess
from pathlib import Path

import pytest

import gorvu

MODULE = Path(gorvu.__file__)
BUNDLED = MODULE.parent / "gorvu.libs"


@pytest.mark.skipif(not BUNDLED.is_dir(), reason="built against a system LAPACK")
def test_bundled_lapack_is_found_relative_to_the_module():
    assert (BUNDLED / "libscipy_openblas.so").is_file()
    if shutil.which("readelf"):
        dynamic = subprocess.run(
            ["readelf", "-d", str(MODULE)], capture_output=True, text=True, check=True
        ).stdout
        assert "$ORIGIN/gorvu.libs" in dynamic
    gorvu.get_structure_constants(gorvu.gen_gellmann(2))  # loads and uses LAPACK
    maps = Path("/proc/self/maps").read_text()
    assert str(BUNDLED / "libscipy_openblas.so") in maps


def test_version_is_the_installed_one():
    assert gorvu.__version__ == importlib.metadata.version("gorvu")
    assert "__version__" not in gorvu.__all__
