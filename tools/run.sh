#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts it from the build
# folder, where its skin/ folder lies beside it (the state pictures and
# TORVEK.INI are looked up in the working directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/packages.sh" run
"$root/tools/build.sh" "$root/build" -DONDRAVA_TESTS=OFF
cd "$root/build/app"
exec ./ondrava
