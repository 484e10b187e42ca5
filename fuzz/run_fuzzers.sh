#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 60) from the seed
# corpus, which is made first when it is missing.  New inputs go to
# corpus/<target>; crashes, leaks and timeouts go to findings/<target>.
# Run from the fuzz build directory.  Exits non-zero when a target found
# something.
set -uo pipefail
seconds=${1:-60}
targets=${FUZZ_TARGETS:-"fuzz_movie fuzz_video_frame fuzz_audio_packet fuzz_copy fuzz_arguments"}
regressions=${FUZZ_REGRESSIONS:-@REGRESSIONS@}
cd "$(dirname "$0")"
[ -d seeds ] || ./make_corpus seeds || exit 1
status=0
for t in $targets; do
  mkdir -p "corpus/$t" "findings/$t"
  echo "== $t: $seconds s"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "./$t" "corpus/$t" "seeds/$t" $(ls -d "$regressions/$t" 2>/dev/null) -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="findings/$t/" 2>"$t.log"
  rc=$?
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|cov: " "$t.log" | tail -4
  if [ $rc -ne 0 ]; then
    echo "!! $t stopped with $rc: see $t.log and findings/$t"
    status=1
  fi
done
exit $status
