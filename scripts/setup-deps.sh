#!/bin/bash
# Installs the Debian packages that the given step needs, if missing.
# usage: setup-deps.sh build|serve|test
set -euo pipefail
packages=(cmake g++ make)
if [ "${1:-build}" = test ]; then
    packages+=(libgtest-dev)
fi
# The page served for real (serve.sh) and its end-to-end and browser tests.
case "${1:-build}" in
    serve) packages+=(lighttpd curl) ;;
    test) packages+=(lighttpd curl chromium) ;;
esac
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test's Node packages, exactly as locked; again only when the
# lock file changed.
if [ "${1:-build}" = test ]; then
    e2e=$(dirname "$0")/../tests/e2e
    if ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.installed-lock.json"; then
        (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error)
        cp "$e2e/package-lock.json" "$e2e/node_modules/.installed-lock.json"
    fi
fi
