#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer program (fuzz_*) found in a build folder for the given
# number of seconds each, seeded from tests/fuzz/corpus/<name>/ when present.
# New inputs go to a scratch folder, so the committed seeds stay as they are.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
corpus_root=$(cd "$(dirname "$0")" && pwd)/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

found=0
failed=0
for fuzzer in $(find "$build_dir" -type f -name 'fuzz_*' -perm -u+x | sort); do
    name=$(basename "$fuzzer")
    case $name in *_seeds) continue ;; esac # seed runners of the normal build
    found=$((found + 1))
    seeds=$corpus_root/${name#fuzz_}
    mkdir -p "$scratch/$name"
    set -- "$scratch/$name"
    [ -d "$seeds" ] && set -- "$@" "$seeds"
    echo "== $name for ${seconds}s"
    if ! "$fuzzer" -max_total_time="$seconds" -artifact_prefix="$build_dir/$name-" "$@"; then
        echo "== $name FAILED (crash input saved as $build_dir/$name-*)"
        failed=$((failed + 1))
    fi
done

if [ "$found" -eq 0 ]; then
    echo "no fuzz_* programs in $build_dir (configure with -DONDRAVA_FUZZ=ON)" >&2
    exit 1
fi
echo "== $found fuzzer(s) run, $failed failed"
[ "$failed" -eq 0 ]
