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

# Reports go to files: pytest captures standard error, and a report written there would be lost
# with the process that it ends.
reports=$(mktemp -d)
LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
export LD_PRELOAD
# The interpreter itself keeps memory until exit by design, so leak reports would be about it.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export GORVU_SANITIZED=1
status=0
python -m pytest -q -p no:cacheprovider "$@" || status=$?
unset LD_PRELOAD
if compgen -G "$reports/*" > /dev/null; then
  echo "sanitizer reports:"
  cat "$reports"/*
  status=1
else
  echo "sanitizer reports: none"
fi
rm -rf "$reports"
exit "$status"
