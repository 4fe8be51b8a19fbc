#!/usr/bin/env bash
# scripts/make-data writes exactly the sample files kept under data/.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/scripts/make-data" --out "$scratch"
diff -r "$scratch" "$root/data"
echo "ok"
