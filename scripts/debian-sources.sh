# Sourced by the fuzz scripts that build libraries from Debian's own source: installing packages,
# and fetching source packages through a private apt configuration. Needs `out`, the build folder.

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Installs the packages that are not installed yet.
install_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# `apt-get source` of each package named into $out/source, once: Debian's patches applied.
fetch_sources() {
  [ -f "$out/source/.fetched" ] && return 0
  local codename apt=$out/apt
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  rm -rf "$apt" "$out/source"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$out/source"
  # The system's own Debian mirrors for this release (main, updates, security), as apt sees them
  # whatever the format of its sources, turned into deb-src lines.
  apt-cache policy | awk -v release="$codename" '
    $NF == "Packages" && NF == 5 {
      split($3, part, "/")
      if (part[1] == release || part[1] == release "-updates" || part[1] == release "-security")
        print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " part[1] " " part[2]
    }' | sort -u >"$apt/sources.list"
  if [ ! -s "$apt/sources.list" ]; then
    echo "$(basename "$0"): no Debian mirror for $codename in this system's apt sources" >&2
    exit 1
  fi
  # apt's downloader drops to the _apt user, which must be able to write there.
  chmod -R a+rwX "$apt" "$out/source"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  apt-get "${options[@]}" -qq update
  # The newest source, or where a mirror lacks it (security updates' sources can be missing), the
  # release's own.
  local package
  for package in "$@"; do
    (cd "$out/source" && { apt-get "${options[@]}" -qq source "$package" 2>/dev/null ||
      apt-get "${options[@]}" -qq source "$package/$codename"; })
  done
  touch "$out/source/.fetched"
}
