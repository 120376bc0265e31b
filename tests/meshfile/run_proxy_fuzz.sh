#!/bin/sh
# A bounded run of the proxy reader's fuzz target from a fresh seed corpus.
# usage: run_proxy_fuzz.sh SEED_MAKER FUZZ_TARGET CORPUS_FOLDER SECONDS
# The target writes its files under TMPDIR and flushes them when it appends, so
# they go to a memory file system where there is one.
set -eu
seeds=$1 target=$2 corpus=$3 seconds=$4
rm -rf "$corpus"
mkdir -p "$corpus"
"$seeds" "$corpus"
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=16384 "$corpus"
