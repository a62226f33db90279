"""The installed type information matches the module and type-checks real use."""

import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")
ROOT = Path(__file__).resolve().parents[1]


def run(*args):
    return subprocess.run(
        [sys.executable, "-m", *args],
        capture_output=True,
        text=True,
        cwd=ROOT / "tests",
        check=False,
        timeout=600,
    )


def test_stubs_match_the_module():
    result = run("mypy.stubtest", "gorvu", "--ignore-missing-stub")
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_usage_passes_mypy():
    result = run("mypy", "--strict", "--no-incremental", str(ROOT / "examples" / "typed_usage.py"))
    assert result.returncode == 0, result.stdout + result.stderr
