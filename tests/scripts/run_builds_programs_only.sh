#!/usr/bin/env bash
# scripts/run builds only the two programs it starts. It runs from a copy of
# scripts/ in a scratch tree, with stand-ins for cmake (records its arguments)
# and omniNames (ends at once, so the script stops right after building).
set -euo pipefail
source_scripts=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$source_scripts/run" "$source_scripts/lib.sh" "$source_scripts/packages.txt" "$scratch/scripts/"
# Packages are the machine's business, not this test's.
: >"$scratch/scripts/packages.txt"
cat >"$scratch/bin/cmake" <<STUB
#!/bin/sh
echo "\$*" >>"$scratch/cmake.log"
STUB
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/omniNames"
chmod +x "$scratch/bin/cmake" "$scratch/bin/omniNames"

status=0
PATH="$scratch/bin:$PATH" DISPLAY= WAYLAND_DISPLAY= "$scratch/scripts/run" >"$scratch/out" 2>&1 || status=$?
if [[ $status -eq 0 ]]; then
  echo "scripts/run should have stopped at the stand-in omniNames"; cat "$scratch/out"; exit 1
fi
builds=$(grep -- '--build' "$scratch/cmake.log" || true)
echo "cmake build calls: $builds"
[[ $(grep -c . <<<"$builds") -eq 1 ]] || { echo "expected one build call"; exit 1; }
targets=$(sed -n 's/.*--target //p' <<<"$builds")
if [[ "$targets" != "server client" ]]; then
  echo "expected the targets 'server client', got '$targets'"
  exit 1
fi
echo "ok"
