"""The installed type information matches the module and type-checks real use."""

import ast
import doctest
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


STUB = ROOT / "stubs" / "gorvu-stubs" / "__init__.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_stub_documents_every_function_and_the_module_carries_the_text():
    import gorvu

    functions = stub_functions()
    public = {
        name for name in dir(gorvu) if callable(getattr(gorvu, name)) and not name.startswith("_")
    }
    assert set(functions) == public
    for name, node in functions.items():
        runtime = getattr(gorvu, name).__doc__
        if name in gorvu.__all__:
            # the functions of __all__ keep their fixed one-line docstrings, which open the stub's
            # text
            assert ast.get_docstring(node).splitlines()[0] == runtime
        else:
            assert runtime == ast.get_docstring(node)


@pytest.mark.parametrize("name", list(stub_functions()))
def test_documented_examples_run(name):
    import numpy as np

    import gorvu

    parser = doctest.DocTestParser()
    docstring = ast.get_docstring(stub_functions()[name])
    test = parser.get_doctest(docstring, {"gorvu": gorvu, "np": np}, name, str(STUB), 0)
    assert test.examples, f"{name} has no example"
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
