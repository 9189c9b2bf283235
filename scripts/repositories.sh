#!/usr/bin/env bash
# repositories.sh DIST KEYID: turns the packages of a release in DIST into
# signed repositories that apt and dnf follow, all signed by KEYID from the
# builder's GnuPG (GNUPGHOME as usual; no key is ever kept with the source):
#   - the .rpm files are signed in place (rpmsign);
#   - an apt repository: pool/ with the .deb files and
#     dists/stable/main/binary-{amd64,arm64,armhf}/Packages{,.gz,.xz},
#     Release, InRelease and Release.gpg (apt-ftparchive);
#   - a dnf repository over the .rpm files: repodata/ (createrepo_c) with
#     repomd.xml.asc;
#   - the public key as check-tevra-archive-keyring.gpg and .asc;
#   - SHA256SUMS over the top-level files, and SHA256SUMS.asc beside it.
# One directory serves both: apt and dnf are pointed at the same URL.
#
# Apart from the signatures, what it writes depends only on the packages and
# SOURCE_DATE_EPOCH; the dnf metadata names the checksums of the signed
# .rpm files, so it changes with their signatures.
set -euo pipefail

readonly dist="$1" key="$2"
readonly suite=stable component=main
readonly apt_archs=(amd64 arm64 armhf)
: "${SOURCE_DATE_EPOCH:?repositories.sh needs SOURCE_DATE_EPOCH}"
export SOURCE_DATE_EPOCH
# apt refuses SHA-1; gpg's default digest depends on the key.
readonly gpg=(gpg --batch --yes --no-tty --local-user "$key" --digest-algo SHA512)

sign_rpms() {
  local rpm
  for rpm in "$dist"/*.rpm; do
    [[ -e "$rpm" ]] || continue
    # Debian's rpm looks for gpg2, which Debian no longer ships.
    rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" \
      --define "_gpg_digest_algo sha512" "$rpm" >/dev/null
  done
}

export_key() {
  gpg --batch --export "$key" >"$dist/check-tevra-archive-keyring.gpg"
  gpg --batch --armor --export "$key" >"$dist/check-tevra-archive-keyring.asc"
  [[ -s "$dist/check-tevra-archive-keyring.gpg" ]] || { echo "repositories: no public key $key" >&2; exit 1; }
}

# apt_repository: pool/ and the signed dists/ tree.
apt_repository() {
  local pool="pool/$component/c/check-tevra" arch packages
  local dists="dists/$suite"
  rm -rf "${dist:?}/pool" "$dist/dists"
  mkdir -p "$dist/$pool"
  cp "$dist"/*.deb "$dist/$pool/"
  for arch in "${apt_archs[@]}"; do
    packages="$dists/$component/binary-$arch/Packages"
    mkdir -p "$dist/$(dirname "$packages")"
    (cd "$dist" && apt-ftparchive --arch "$arch" packages pool) >"$dist/$packages"
    gzip -9nk "$dist/$packages"
    xz -k "$dist/$packages"
  done
  (cd "$dist/$dists" && apt-ftparchive \
    -o APT::FTPArchive::Release::Origin=check_tevra \
    -o APT::FTPArchive::Release::Label=check_tevra \
    -o APT::FTPArchive::Release::Suite="$suite" \
    -o APT::FTPArchive::Release::Codename="$suite" \
    -o APT::FTPArchive::Release::Components="$component" \
    -o APT::FTPArchive::Release::Architectures="${apt_archs[*]}" \
    -o APT::FTPArchive::Release::Description="check_tevra, the Tevra climate-sensor plugin" \
    -o APT::FTPArchive::Release::Date="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S +0000')" \
    release . >Release.new && mv Release.new Release)
  "${gpg[@]}" --clearsign -o "$dist/$dists/InRelease" "$dist/$dists/Release"
  "${gpg[@]}" --armor --detach-sign -o "$dist/$dists/Release.gpg" "$dist/$dists/Release"
}

# dnf_repository: repodata/ over the top-level .rpm files, dated by the
# commit rather than the clock.
dnf_repository() {
  rm -rf "${dist:?}/repodata"
  createrepo_c --quiet --revision "$SOURCE_DATE_EPOCH" --set-timestamp-to-revision \
    "$dist" >/dev/null
  "${gpg[@]}" --armor --detach-sign -o "$dist/repodata/repomd.xml.asc" "$dist/repodata/repomd.xml"
}

checksums() {
  rm -f "$dist/SHA256SUMS" "$dist/SHA256SUMS.asc"
  local files
  files="$(cd "$dist" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)"
  (cd "$dist" && xargs -d '\n' sha256sum -- <<<"$files" >SHA256SUMS)
  "${gpg[@]}" --armor --detach-sign -o "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
}

sign_rpms
export_key
apt_repository
dnf_repository
checksums
