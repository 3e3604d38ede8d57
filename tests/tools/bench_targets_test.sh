#!/usr/bin/env bash
# Checks of tools/bench_targets against figures made up from the targets themselves: a run that
# reaches every target passes, one figure short or missing fails and is named. Run by ctest
# (label "tools").
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
targets="$repo/bench/targets.txt"
check_targets="$repo/tools/bench_targets"
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
# Every target's figure at its limit, times a factor past a least value and divided by it below
# a greatest one ("<=" and the value), printed as a benchmark prints it.
figures_at() {
  awk -F'\t' -v factor="$1" '/^#/ || NF < 3 { next }
    { limit = $2; atMost = sub(/^<=/, "", limit); printf "%s: %.6g unit\n", $1, atMost ? limit / factor : limit * factor }' "$targets"
}
first=$(awk -F'\t' '/^#/ || NF < 3 { next } { print $1; exit }' "$targets")
ceiling=$(awk -F'\t' '/^#/ || NF < 3 { next } $2 ~ /^<=/ { print $1; exit }' "$targets")

output=$(figures_at 1 | "$check_targets")
check "figures exactly at their targets hold" [ $? -eq 0 ]
check "no target reported short" bash -c '! grep -q "MISSES\|MISSING" <<<"$1"' _ "$output"

output=$( (figures_at 1 | grep -v "^$first: "; echo "$first: 0.5 x") | "$check_targets")
check "one figure under its target fails the run" [ $? -eq 1 ]
check "the short figure is named" grep -q "^target $first >= .*: 0.5 MISSES" <<<"$output"

output=$( (figures_at 1 | grep -v "^$ceiling: "; echo "$ceiling: 1e+09 unit") | "$check_targets")
check "one figure over its greatest value fails the run" [ $? -eq 1 ]
check "the figure over its greatest value is named" grep -q "^target $ceiling <= .*: 1e+09 MISSES" <<<"$output"

output=$(figures_at 2 | grep -v "^$first: " | "$check_targets")
check "a missing figure fails the run" [ $? -eq 1 ]
check "the missing figure is named" grep -q "^target $first >= .*: MISSING" <<<"$output"

output=$( (echo "noise line without a figure"; figures_at 1.5) | "$check_targets")
check "lines that are not figures are passed over" [ $? -eq 0 ]

[ "$failures" -eq 0 ]
