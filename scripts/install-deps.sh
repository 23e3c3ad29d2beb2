#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and a Node
# recent enough for the interface.
# Idempotent: only missing packages are installed, the package lists are refreshed
# when they are older than a day or an install fails, and Node is fetched only when
# the one on PATH does not fit.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh

PACKAGES=(
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  nlohmann-json3-dev libicu-dev libbrotli-dev
  libgtest-dev googletest
  ffmpeg pciutils xdg-utils
  xvfb xauth webkit2gtk-driver dbus-x11 bubblewrap xdg-dbus-proxy xdotool x11-utils libx11-dev procps
  fonts-dejavu-core fonts-noto-color-emoji
)

# The Node installed into .tools/node when the system's is missing or too old (Debian 12
# has 18): a current LTS from the npm registry's Node binary packages, with npm beside it.
NODE_VERSION=26.12.1
NPM_VERSION=11.21.3
node_stamp="node $NODE_VERSION, npm $NPM_VERSION"

# The Node versions the interface and its locked packages support: ui/package.json's
# "engines", alternatives of the forms ^X.Y.Z and >=X.Y.Z joined by ||.
node_range=$(sed -n 's/^ *"node": *"\([^"]*\)".*/\1/p' ui/package.json)
if [[ ! $node_range =~ ^(\^|>=)[0-9]+\.[0-9]+\.[0-9]+( \|\| (\^|>=)[0-9]+\.[0-9]+\.[0-9]+)*$ ]]; then
  echo "install-deps.sh: ui/package.json's engines name no \"node\" range of ^X.Y.Z and >=X.Y.Z alternatives" >&2
  exit 1
fi

# True when version a is at most version b.
version_le() { printf '%s\n%s\n' "$1" "$2" | sort -V -C; }

# True when the version (X.Y.Z) satisfies one of the range's alternatives.
version_in_range() {
  local version=$1 alternative low
  local IFS='|'
  for alternative in $2; do
    alternative=${alternative// /}
    [[ -n $alternative ]] || continue
    low=${alternative#^}
    low=${low#>=}
    version_le "$low" "$version" || continue
    # ^X.Y.Z stays below the next major version.
    if [[ $alternative == ^* ]] && [[ ${version%%.*} != "${low%%.*}" ]]; then continue; fi
    return 0
  done
  return 1
}

missing_packages() {
  local pkg
  for pkg; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done
}

# Installs Debian packages. The package lists are refreshed first when the last refresh
# was more than a day ago (or never), and once more when an install fails, since a
# package may have moved on since the lists were read.
apt_install() {
  (($#)) || return 0
  local sudo="" marker=/var/tmp/veloxa-apt-updated
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  refresh_lists() {
    $sudo apt-get update -qq
    $sudo touch "$marker" 2>/dev/null || true
  }
  if [[ ! -f $marker || -n $(find "$marker" -mmin +1440 2>/dev/null) ]]; then refresh_lists; fi
  echo "Installing: $*"
  local install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@")
  if ! $sudo "${install[@]}"; then
    echo "install-deps.sh: the install failed; refreshing the package lists and trying once more" >&2
    refresh_lists
    $sudo "${install[@]}"
  fi
}

# True when node and npm are on PATH and node is a version the interface supports.
node_fits() {
  command -v node >/dev/null && command -v npm >/dev/null || return 1
  local version
  version=$(node --version 2>/dev/null) || return 1
  version_in_range "${version#v}" "$node_range"
}

# Unpacks the Node binary package and the npm package into .tools/node, laid out as
# Node's own releases are (bin/node, bin/npm, lib/node_modules/npm). npm fetches both;
# on a plain Debian 12 that is apt's npm, which is installed for this alone.
install_project_node() (
  local arch
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "install-deps.sh: the npm registry has no Node binary package for $(uname -m)" >&2; exit 1 ;;
  esac
  if ! command -v npm >/dev/null; then
    local bootstrap
    mapfile -t bootstrap < <(missing_packages nodejs npm)
    apt_install "${bootstrap[@]}"
  fi
  echo "Installing Node $NODE_VERSION and npm $NPM_VERSION from the npm registry into .tools/node"
  mkdir -p .tools
  work=$(mktemp -d .tools/node-install.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent --no-audit --no-fund "node-linux-$arch@$NODE_VERSION" "npm@$NPM_VERSION" >/dev/null)
  mkdir -p "$work/node/lib/node_modules/npm"
  tar -xzf "$work/node-linux-$arch-$NODE_VERSION.tgz" -C "$work/node" --strip-components=1 --no-same-owner
  tar -xzf "$work/npm-$NPM_VERSION.tgz" -C "$work/node/lib/node_modules/npm" --strip-components=1 --no-same-owner
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$work/node/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$work/node/bin/npx"
  echo "$node_stamp" >"$work/node/installed-versions"
  rm -rf "$VELOXA_NODE_HOME"
  mv "$work/node" "$VELOXA_NODE_HOME"
)

mapfile -t missing < <(missing_packages "${PACKAGES[@]}")
apt_install "${missing[@]}"

# An earlier .tools/node of other versions is replaced, so that changing the versions
# above reaches every checkout.
if ! node_fits || { [[ -d $VELOXA_NODE_HOME ]] &&
                    [[ $(cat "$VELOXA_NODE_HOME/installed-versions" 2>/dev/null) != "$node_stamp" ]]; }; then
  install_project_node
  source scripts/node-path.sh
  if ! node_fits; then
    echo "install-deps.sh: after installing .tools/node, node $(node --version 2>/dev/null || echo missing)" \
      "on PATH is still not one of $node_range that ui/package.json needs" >&2
    exit 1
  fi
fi
