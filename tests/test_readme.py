"""The README's examples print what they show or check themselves, and the quick start that the
first install command runs succeeds."""

import doctest
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
README = (ROOT / "README.md").read_text()
SESSIONS = re.findall(r"```pycon\n(.*?)```", README, flags=re.DOTALL)
SNIPPETS = re.findall(r"```python\n(.*?)```", README, flags=re.DOTALL)


def test_readme_has_examples():
    assert SESSIONS and SNIPPETS


@pytest.mark.parametrize("index", range(len(SESSIONS)))
def test_session_prints_what_it_shows(index):
    # a session goes on from the ones above it, as in one interpreter reading the README
    namespace = {}
    for number in range(index + 1):
        test = doctest.DocTestParser().get_doctest(
            SESSIONS[number], namespace, "README", "README.md", 0
        )
        runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
        runner.run(test, clear_globs=False)
        assert runner.summarize(verbose=False).failed == 0
        namespace = test.globs


@pytest.mark.parametrize("snippet", SNIPPETS)
def test_snippet_runs(snippet):
    exec(compile(snippet, "README.md", "exec"), {})


def test_quickstart_runs():
    result = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "quickstart.py")],
        capture_output=True,
        text=True,
        check=False,
        timeout=300,
    )
    assert result.returncode == 0, result.stderr
    assert "su_commutator and cross reproduce [A, B]" in result.stdout
