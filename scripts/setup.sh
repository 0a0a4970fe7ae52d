#!/bin/bash
# Installs whatever the project needs and is missing on this machine (Debian 12, as root or
# with sudo): the packages of scripts/packages.txt, with the i386 architecture for 32-bit Wine.
# Idempotent and quick when everything is present: it then only asks dpkg, never the network.
#
# Usage: bash scripts/setup.sh         (no arguments)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
refuse_arguments "${BASH_SOURCE[0]}" "$@"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list="$here/packages.txt"

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
[ ${#packages[@]} -gt 0 ] || { echo "setup: no packages listed in $list" >&2; exit 1; }

# Runs a command as root.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "setup: must run as root (or with sudo) to install: ${missing[*]}" >&2
        exit 1
    fi
}

# 32-bit Wine needs the i386 architecture.
needs_i386=0
for p in "${packages[@]}"; do
    case "$p" in wine32|*:i386) needs_i386=1 ;; esac
done
arch_added=0
if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    arch_added=1
fi

# The packages that dpkg does not report as installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
    grep -qx "${p%%:*}" <<<"$installed" || missing+=("$p")
done

# Whether node_modules holds every package viewer/package.json names, at the version it pins.
viewer_packages_present() {
    local viewer="$here/../viewer"
    [ -d "$viewer/node_modules" ] || return 1
    command -v node >/dev/null || return 0
    (cd "$viewer" && node -e '
        const fs = require("fs");
        const p = JSON.parse(fs.readFileSync("package.json", "utf8"));
        for (const [name, version] of Object.entries({ ...p.dependencies, ...p.devDependencies })) {
          let got = null;
          try { got = JSON.parse(fs.readFileSync(`node_modules/${name}/package.json`, "utf8")).version; } catch {}
          if (got !== version) process.exit(1);
        }')
}

# The report viewer's npm packages (viewer/package-lock.json), installed when a package that
# viewer/package.json names is missing from node_modules or at another version. npm comes with
# the machine's Node.js; Debian's npm package is installed only where no npm is found (it
# conflicts with Node.js builds that carry their own npm).
install_viewer_packages() {
    local viewer="$here/../viewer"
    [ -f "$viewer/package-lock.json" ] || return 0
    viewer_packages_present && return 0
    if ! command -v npm >/dev/null; then
        echo "setup: installing npm"
        as_root apt-get install -y -q npm >/dev/null
    fi
    echo "setup: installing the report viewer's npm packages (npm ci in viewer/)"
    (cd "$viewer" && npm ci --no-audit --no-fund --loglevel=error)
}

if [ ${#missing[@]} -eq 0 ] && [ $arch_added -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages present"
    install_viewer_packages
    exit 0
fi

echo "setup: installing ${#missing[@]} missing package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/krta-setup.XXXXXX.log")
if ! { as_root apt-get update -q && as_root apt-get install -y -q "${missing[@]}"; } >"$log" 2>&1
then
    tail -n 60 "$log" >&2
    echo "setup: apt-get failed; the whole log is $log" >&2
    exit 1
fi
rm -f "$log"
install_viewer_packages
echo "setup: done"
