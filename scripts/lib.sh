# Shared helpers of scripts/run and scripts/test (sourced, not run).

ORVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages listed in scripts/packages.txt that are missing.
# As root it installs them; otherwise it prints the install line and fails.
orvex_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$pkg")
  done < "$ORVEX_ROOT/scripts/packages.txt"
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# orvex_build DIR [cmake args...] [-- TARGET...]: configures and builds with
# all cores; only the named targets (and what they need) when some are given.
orvex_build() {
  local dir=$1; shift
  local configure=() targets=()
  while (($#)); do
    if [[ $1 == -- ]]; then shift; targets=("$@"); break; fi
    configure+=("$1"); shift
  done
  # Compiled objects are kept between builds (and between clones of the
  # repository on one machine): a CI run that changes a few files rebuilds
  # only those. Paths are taken relative to the checkout so that two clones
  # share the cache.
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$ORVEX_ROOT" CCACHE_NOHASHDIR=1
    # Files compiled with a precompiled header (ORVEX_TEST_PCH) are cached
    # only with these; the header's own macros and build time do not change
    # what such a file compiles to.
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
    configure=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
               "${configure[@]}")
  fi
  cmake -S "$ORVEX_ROOT" -B "$dir" "${configure[@]}" >/dev/null
  if ((${#targets[@]})); then
    cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
  else
    cmake --build "$dir" -j"$(nproc)"
  fi
}
