# Sourced by the scripts (not run): puts the project's own Node first on PATH when
# install-deps.sh has installed one into .tools/node (it does so when the system's
# node is missing or older than the interface needs), so that the scripts and the
# tests they start all use the same Node and npm.
VELOXA_NODE_HOME="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node"
if [[ -x $VELOXA_NODE_HOME/bin/node && ":$PATH:" != *":$VELOXA_NODE_HOME/bin:"* ]]; then
  export PATH="$VELOXA_NODE_HOME/bin:$PATH"
fi
