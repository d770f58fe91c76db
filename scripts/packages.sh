# packages.sh: installs the Debian packages named as arguments that are missing, with one apt-get update; lists the command's.
# Sourced by the scripts; needs root, as on a fresh Debian 12 machine.
installMissingPackages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  fi
}

# The Debian packages the command is built against (packaging/command-libraries).
commandLibraries() {
  grep -v -e '^#' -e '^$' packaging/command-libraries
}
