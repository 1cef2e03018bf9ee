#!/bin/sh
# The companion tools are installed beside the program: bin/ondrava-render and
# bin/ondrava-check, which start from there and answer --help.
# usage: test_tools_install.sh BUILD_DIR CMAKE
set -eu
build_dir=$1
cmake=${2:-cmake}
prefix=/opt/ondrava-test
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$scratch/root "$cmake" --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
root=$scratch/root$prefix
for tool in ondrava-render ondrava-check; do
    [ -x "$root/bin/$tool" ] || fail "bin/$tool missing"
    "$root/bin/$tool" --help | grep -q "^usage: $tool" || fail "$tool --help"
done
"$root/bin/ondrava-render" --quiet --ticks 2 "$scratch/two.wav" || fail "the installed ondrava-render"
[ -s "$scratch/two.wav" ] || fail "no file rendered"
echo PASS
