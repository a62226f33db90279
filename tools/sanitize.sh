#!/usr/bin/env bash
# Builds gorvu with sanitizers and runs tests under them, with the sanitizer runtimes preloaded
# into the interpreter.
#
#   tools/sanitize.sh                 # AddressSanitizer and UBSan: the whole suite, fuzzing included
#   tools/sanitize.sh tests/test_fuzz.py -x
#   GORVU_FUZZ_EXAMPLES=2000 tools/sanitize.sh tests/test_fuzz.py
#   tools/sanitize.sh --threads       # ThreadSanitizer: the tests in which threads meet in the module
#   tools/sanitize.sh --threads tests/test_concurrency.py -x
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--threads" ]; then
  shift
  name=sanitize-threads
  flags=("-Ccmake.define.CMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
    -Ccmake.define.CMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread)
  runtimes="$(gcc -print-file-name=libtsan.so)"
  # Calls from many threads, a thread writing into the inputs, the dense route's helper threads,
  # BLAS limits set during a call. The Ctrl-C tests are left out: this runtime delivers a signal
  # only when the thread next calls into it, which a computing routine does not.
  if [ "$#" -eq 0 ]; then set -- tests -k "(thread or blas) and not ctrl_c"; fi
else
  name=sanitize
  # with the engine's test hooks, so that the forced routes are tested here too
  flags=(-Ccmake.define.GORVU_SANITIZE=ON -Ccmake.define.GORVU_TEST_HOOKS=ON)
  runtimes="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
fi

venv=build/$name-venv
python3 -m venv "$venv"
# shellcheck disable=SC1091
source "$venv/bin/activate"
pip install --quiet ".[test]" "${flags[@]}" \
  -Ccmake.build-type=RelWithDebInfo \
  "-Cbuild-dir=build/$name" \
  -Cinstall.strip=false

# Reports go to files: pytest captures standard error, and a report written there would be lost
# with the process that it ends. The interpreter and OpenBLAS are not instrumented: what is checked
# is this module's own code, against the locks and threads that the runtime sees.
reports=$(mktemp -d)
export LD_PRELOAD="$runtimes"
# The interpreter itself keeps memory until exit by design, so leak reports would be about it.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan"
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
