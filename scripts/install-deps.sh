#!/usr/bin/env bash
# Installs what building, running and testing need; does nothing when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev nlohmann-json3-dev libcrypt-dev
  libsodium-dev libzip-dev libbrotli-dev libgtest-dev libgmock-dev libcpp-httplib-dev
  minisign xvfb xauth dbus-daemon dbus-x11 x11-utils xdotool zbar-tools poppler-utils cups cups-bsd cups-client printer-driver-cups-pdf
  chromium fonts-dejavu-core nodejs npm clang-tidy-16
)

# The web tool chain (Vite and its Vue plug-in, Vitest) supports Node.js 20.19 or newer on
# the 20 line, 22.12 or newer on the 22 line, and 24 or newer. Debian 12's own nodejs is 18.
NODE_NEEDED="Node.js 20.19 or newer (20.19+, 22.12+ or 24+)"
node_supported() {  # a version as `node --version` prints it, e.g. v20.19.2
  local major minor
  [[ $1 =~ ^v([0-9]+)\.([0-9]+)\.[0-9]+ ]] || return 1
  major=$((10#${BASH_REMATCH[1]})) minor=$((10#${BASH_REMATCH[2]}))
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major >= 24))
}
check_node() {
  local found version
  if found=$(command -v node); then
    version=$(node --version 2>/dev/null) || version="(no version)"
    node_supported "$version" && return 0
    found="Node.js $version at $found"
  else
    found="no node on PATH"
  fi
  echo "install-deps: this project needs $NODE_NEEDED; found $found." >&2
  echo "install-deps: Debian 12's own nodejs package (18) is too old: install a supported Node.js with npm (for example from nodejs.org or NodeSource), put it first on PATH, and run this again." >&2
  exit 1
}
# A Node.js that is already there is checked before anything is installed.
if command -v node >/dev/null 2>&1; then check_node; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A newer Node than Debian's may already be installed outside dpkg; keep it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The Node.js just installed (Debian's, when there was none) is checked before npm runs.
check_node

# npm ci where node_modules is missing or older than the lock file.
for dir in web sample-backend; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.package-lock.json
  if [[ ! -f $stamp || $dir/package-lock.json -nt $stamp ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
