#!/usr/bin/env bash
# Builds gorvu with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite
# (fuzzing included) under them, with the sanitizer runtimes preloaded into the interpreter.
#
#   tools/sanitize.sh                 # everything
#   tools/sanitize.sh tests/test_fuzz.py -x
#   GORVU_FUZZ_EXAMPLES=2000 tools/sanitize.sh tests/test_fuzz.py
set -euo pipefail
cd "$(dirname "$0")/.."

venv=build/sanitize-venv
python3 -m venv "$venv"
# shellcheck disable=SC1091
source "$venv/bin/activate"
pip install --quiet ".[test]" \
  -Ccmake.define.GORVU_SANITIZE=ON \
  -Ccmake.build-type=RelWithDebInfo \
  -Cbuild-dir=build/sanitize \
  -Cinstall.strip=false

LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
export LD_PRELOAD
# The interpreter itself keeps memory until exit by design, so leak reports would be about it.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export GORVU_SANITIZED=1
python -m pytest -q -p no:cacheprovider "$@"
