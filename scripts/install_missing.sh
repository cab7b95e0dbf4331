# install_missing PACKAGE...: installs the Debian packages not installed
# yet, as root or through sudo. Sourced by the scripts beside it.

# Another package manager may hold the lock: apt waits for it, up to ten
# minutes, instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=600)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  if [ -z "${apt_updated:-}" ]; then
    "${as_root[@]}" apt-get "${apt_options[@]}" update -q
    apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${missing[@]}"
}
