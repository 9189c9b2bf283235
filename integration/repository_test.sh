#!/usr/bin/env bash
# Makes signed apt and dnf repositories (scripts/repositories.sh) of this
# build's .deb and .rpm with a throwaway key, and uses them as a site does:
#   - apt, in a root of its own (apt's Dir options, dpkg --root), with the
#     key as signed-by, installs check-tevra from an older release's
#     file: repository, then upgrades it when the same URL serves this
#     release; a tampered Packages file and a tampered .deb are refused;
#   - rpm -K accepts the signed .rpm with the key imported, and not without;
#     gpg verifies repomd.xml.asc and SHA256SUMS.asc, and SHA256SUMS holds;
#   - dnf installs the package into an empty --installroot with gpgcheck
#     and repo_gpgcheck on, and refuses a tampered repomd.xml.
# The older release is this one's .deb repacked with a lower version, which
# is all apt compares. Nothing leaves the machine: every URL is file:.
#
# usage: repository_test.sh BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" version="$2"
readonly source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
require_tools cpack gpg gpgv rpm rpmsign apt-get apt-ftparchive createrepo_c dnf dpkg-deb xz
make_scratch
make_signing_key

# The two releases: this build's packages, and its .deb repacked as older.
readonly older_version="$version~older"
mkdir "$scratch/older" "$scratch/newer"
make_package "$build" DEB
mv "$package" "$scratch/newer/"
make_package "$build" RPM
mv "$package" "$scratch/newer/"
deb="$(echo "$scratch"/newer/*.deb)"
arch="$(dpkg-deb -f "$deb" Architecture)"
dpkg-deb -R "$deb" "$scratch/repack"
sed -i "s/^Version: .*/Version: $older_version-1/" "$scratch/repack/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz -b "$scratch/repack" "$scratch/older/check-tevra_${older_version}-1_$arch.deb" >/dev/null
export SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)"
for release in older newer; do
  "$source_dir/scripts/repositories.sh" "$scratch/$release" "$signing_key" 2>"$scratch/$release.txt" ||
    fail "repositories.sh on the $release release: $(cat "$scratch/$release.txt")"
done
readonly newer="$scratch/newer"
for file in dists/stable/main/binary-{amd64,arm64,armhf}/Packages{,.gz,.xz} dists/stable/{Release,InRelease,Release.gpg} \
  repodata/repomd.xml repodata/repomd.xml.asc SHA256SUMS SHA256SUMS.asc \
  check-tevra-archive-keyring.gpg check-tevra-archive-keyring.asc "pool/main/c/check-tevra/$(basename "$deb")"; do
  [[ -f "$newer/$file" ]] || fail "the repository lacks $file"
done

# ---- apt
# apt_root DIR: an empty Debian system for apt and dpkg, with the key where
# the README puts it.
apt_root() {
  mkdir -p "$1"/etc/apt/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} "$1"/etc/apt/keyrings \
    "$1"/var/lib/apt/lists/partial "$1"/var/cache/apt/archives/partial "$1"/var/lib/dpkg/{info,updates,triggers} \
    "$1"/var/log
  touch "$1/var/lib/dpkg/status"
  cp "$newer/check-tevra-archive-keyring.gpg" "$1/etc/apt/keyrings/"
  cat >"$1/etc/apt/apt.conf" <<CONF
Dir "$1/";
Dir::State::status "$1/var/lib/dpkg/status";
APT::Sandbox::User "root";
DPkg::Options { "--root=$1"; "--log=$1/var/log/dpkg.log"; };
CONF
}
# serve ROOT RELEASE_DIR: ROOT's sources name the repository at
# $scratch/site, which now serves RELEASE_DIR.
serve() {
  ln -sfn "$2" "$scratch/site"
  printf 'Types: deb\nURIs: file:%s\nSuites: stable\nComponents: main\nSigned-By: %s\n' "$scratch/site" \
    "$1/etc/apt/keyrings/check-tevra-archive-keyring.gpg" >"$1/etc/apt/sources.list.d/check-tevra.sources"
}
# in_apt ROOT COMMAND...: apt-get COMMAND on ROOT only; output in $out.
in_apt() {
  local root="$1" status=0
  shift
  out="$(APT_CONFIG="$root/etc/apt/apt.conf" apt-get -q -y "$@" 2>&1)" || status=$?
  return "$status"
}
installed() { dpkg-query --admindir="$1/var/lib/dpkg" -W -f '${Version} ${db:Status-Status}' check-tevra 2>/dev/null; }
readonly plugin_path=usr/lib/nagios/plugins/check_tevra

root="$scratch/apt-root"
apt_root "$root"
serve "$root" "$scratch/older"
in_apt "$root" update || fail "apt update of the older release: $out"
in_apt "$root" install check-tevra || fail "apt install: $out"
expect_equal "installed from the older release" "$older_version-1 installed" "$(installed "$root")"
serve "$root" "$newer"
in_apt "$root" update || fail "apt update of the newer release: $out"
in_apt "$root" upgrade || fail "apt upgrade: $out"
expect_equal "upgraded" "$version-1 installed" "$(installed "$root")"
expect_version "$root/$plugin_path" "$version"

# tampered COPY_NAME: a copy of the newer release to spoil.
tampered() {
  cp -a "$newer" "$scratch/$1"
  echo "$scratch/$1"
}
# Another package under the name of this one, and an index made again to
# match it in every compressed form: only the signed Release still tells.
repo="$(tampered packages-tampered)"
cp "$scratch"/older/*.deb "$repo/pool/main/c/check-tevra/$(basename "$deb")"
packages="$repo/dists/stable/main/binary-$arch/Packages"
(cd "$repo" && apt-ftparchive --arch "$arch" packages pool) >"$packages"
gzip -9nf -k "$packages"
xz -f -k "$packages"
root="$scratch/apt-root-packages"
apt_root "$root"
serve "$root" "$repo"
! in_apt "$root" update || ! in_apt "$root" install check-tevra || fail "a tampered Packages file was taken: $out"
[[ "$out" == *"Hash Sum mismatch"* ]] || fail "tampered Packages refused, but not for its hash: $out"
[[ -z "$(installed "$root")" ]] || fail "installed from a tampered Packages file"

# One byte of the package's data changed; its size and name stay.
repo="$(tampered deb-tampered)"
pooled="$repo/pool/main/c/check-tevra/$(basename "$deb")"
size="$(stat -c %s "$pooled")"
printf '\xff' | dd of="$pooled" bs=1 seek=$((size - 100)) conv=notrunc status=none
root="$scratch/apt-root-deb"
apt_root "$root"
serve "$root" "$repo"
in_apt "$root" update || fail "apt update of an intact index: $out"
! in_apt "$root" install check-tevra || fail "a tampered .deb was installed: $out"
[[ "$out" == *"Hash Sum mismatch"* ]] || fail "tampered .deb refused, but not for its hash: $out"
[[ -z "$(installed "$root")" ]] || fail "installed a tampered .deb"
echo "repository: apt installs, upgrades and refuses tampered files" >&2

# ---- signatures a site checks by hand
rpm_file="$(echo "$newer"/*.rpm)"
mkdir "$scratch/rpmdb"
! rpm --dbpath "$scratch/rpmdb" -K "$rpm_file" >"$scratch/rpmk.txt" 2>&1 ||
  fail "rpm -K accepts the package without the key: $(cat "$scratch/rpmk.txt")"
rpm --dbpath "$scratch/rpmdb" --import "$newer/check-tevra-archive-keyring.asc"
rpm --dbpath "$scratch/rpmdb" -K "$rpm_file" >"$scratch/rpmk.txt" 2>&1 || fail "rpm -K: $(cat "$scratch/rpmk.txt")"
expect_equal "rpm -K" "$rpm_file: digests signatures OK" "$(cat "$scratch/rpmk.txt")"
# As the README says: a GnuPG that knows the key from the download only.
site_gpg=(gpg --batch --homedir "$scratch/site-gnupg")
mkdir -m 700 "$scratch/site-gnupg"
"${site_gpg[@]}" --quiet --import "$newer/check-tevra-archive-keyring.asc" 2>/dev/null
for signed in repodata/repomd.xml SHA256SUMS; do
  "${site_gpg[@]}" --verify "$newer/$signed.asc" "$newer/$signed" 2>"$scratch/verify.txt" ||
    fail "gpg --verify $signed.asc: $(cat "$scratch/verify.txt")"
  gpgv --keyring "$newer/check-tevra-archive-keyring.gpg" "$newer/$signed.asc" "$newer/$signed" 2>/dev/null ||
    fail "gpgv with the binary keyring refuses $signed.asc"
done
(cd "$newer" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"

# ---- dnf
# dnf_install REPOSITORY ROOT: installs check-tevra into the empty ROOT from
# REPOSITORY with every signature checked; output in $out.
dnf_install() {
  local status=0 config="$scratch/dnf-$(basename "$2")"
  mkdir -p "$config/repos.d" "$2"
  cat >"$config/repos.d/check-tevra.repo" <<REPO
[check-tevra]
name=check_tevra
baseurl=file://$1
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file://$1/check-tevra-archive-keyring.asc
REPO
  printf '[main]\nreposdir=%s\ncachedir=%s\n' "$config/repos.d" "$config/cache" >"$config/dnf.conf"
  out="$(dnf -y -q --config "$config/dnf.conf" --installroot "$2" --releasever 1 --setopt=reposdir="$config/repos.d" \
    --setopt=install_weak_deps=False install check-tevra 2>&1)" || status=$?
  return "$status"
}
dnf_install "$newer" "$scratch/dnf-root" || fail "dnf install: $out"
expect_equal "rpm in the dnf root" "check-tevra-$version-1" \
  "$(rpm --root "$scratch/dnf-root" -q --qf '%{NAME}-%{VERSION}-%{RELEASE}' check-tevra)"
expect_version "$scratch/dnf-root/usr/lib64/nagios/plugins/check_tevra" "$version"
repo="$(tampered repomd-tampered)"
sed -i 's|<revision>|<revision>1|' "$repo/repodata/repomd.xml"
! dnf_install "$repo" "$scratch/dnf-root-tampered" || fail "dnf took a tampered repomd.xml: $out"
[[ "$out" == *"repomd.xml GPG signature verification error"* ]] || fail "tampered repomd.xml refused, but not for its signature: $out"
[[ ! -e "$scratch/dnf-root-tampered/usr/lib64/nagios/plugins/check_tevra" ]] || fail "installed from a tampered repository"
echo "repository: signed apt and dnf repositories hold; tampering is refused"
