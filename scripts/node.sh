# shellcheck shell=sh
# Sourced by the scripts, after deps.sh: finds node and its Node-API headers,
# installing Debian's when node is missing.

# Prints the folder that holds node_api.h for the node on PATH.
node_api_headers() {
  command -v node >/dev/null 2>&1 || return 1
  prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  for dir in "$prefix/include/node" /usr/include/node /usr/local/include/node; do
    if [ -f "$dir/node_api.h" ]; then
      echo "$dir"
      return 0
    fi
  done
  return 1
}

# Succeeds when node and its headers are there, installing them if it can.
ensure_node() {
  if ! command -v node >/dev/null 2>&1; then
    # shellcheck disable=SC2086 # each group is a list of words
    ensure_packages $BV_PACKAGES_NODE $BV_PACKAGES_NODE_HEADERS || return 1
  elif ! node_api_headers >/dev/null; then
    # Debian's headers match only Debian's own node; a node installed from
    # elsewhere must bring its own.
    if dpkg-query -W -f='${Maintainer}' nodejs 2>/dev/null | grep -qi debian; then
      # shellcheck disable=SC2086 # each group is a list of words
      ensure_packages $BV_PACKAGES_NODE_HEADERS || return 1
    fi
  fi
  node_api_headers >/dev/null
}
