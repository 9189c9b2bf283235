# Shared by the integration tests: a scratch directory that goes away with
# the test, the simulated device and other loopback servers, bounded waits
# (from scripts/loopback_servers.sh), and checks of what the tests built.

readonly SKIP=77  # ctest's SKIP_RETURN_CODE for these tests

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/loopback_servers.sh"

# icinga2_device_host PORT: Icinga 2 objects for the simulated device on
# 127.0.0.1:PORT, the host "lab", and the template "tevra-service" that
# checks it every second through the "tevra" command.
icinga2_device_host() {
  cat <<CONF
object Host "lab" {
  check_command = "dummy"
  enable_active_checks = false
  address = "127.0.0.1"
  vars.tevra_port = $1
}
template Service "tevra-service" {
  host_name = "lab"
  check_command = "tevra"
  check_interval = 1s
  retry_interval = 1s
  max_check_attempts = 1
  vars.tevra_port = "\$host.vars.tevra_port\$"
}
CONF
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# expect_version PLUGIN VERSION: the plugin runs and prints its version line.
expect_version() {
  local output status=0
  output="$("$1" -V 2>&1)" || status=$?
  expect_equal "$1 -V" "Version: $2 (exit 0)" "$output (exit $status)"
}

# make_signing_key: a throwaway signing key without passphrase, in a GnuPG
# of the scratch directory (exported as GNUPGHOME), as a builder's key would
# be; sets $signing_key to its fingerprint. Its agent ends with the test.
make_signing_key() {
  export GNUPGHOME="$scratch/gnupg"
  mkdir -m 700 "$GNUPGHOME"
  trap 'GNUPGHOME="$scratch/gnupg" gpgconf --kill gpg-agent 2>/dev/null; cleanup' EXIT
  gpg --batch --passphrase '' --quick-gen-key "check_tevra test archive <archive@check-tevra.test>" rsa3072 sign never \
    2>"$scratch/gpg.txt" || fail "no test key: $(cat "$scratch/gpg.txt")"
  signing_key="$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')"
}

# require_tools TOOL...: exits with $SKIP unless every TOOL is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; skipping" >&2; exit "$SKIP"; }
  done
}

# make_package BUILD_DIR GENERATOR: makes one package of that CPack kind
# from the build in $scratch and sets $package to its file.
make_package() {
  cpack -G "$2" --config "$1/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.txt" 2>&1 ||
    fail "cpack -G $2 failed: $(cat "$scratch/cpack.txt")"
  local made
  made="$(sed -nE 's/^CPack: - package: (.*) generated\.$/\1/p' "$scratch/cpack.txt")"
  [[ -n "$made" && "$made" != *$'\n'* && -f "$made" ]] || fail "expected one $2 package, cpack said: $made"
  package="$made"
}

# expect_stripped BINARY: no symbol table left in BINARY.
expect_stripped() {
  ! readelf -S "$1" | grep -q ' \.symtab ' || fail "not stripped: $1"
}

# expect_static BINARY: no ELF interpreter, nothing loaded from the system.
expect_static() {
  ! readelf -l "$1" | grep -q 'INTERP' || fail "has an ELF interpreter: $1"
  ! readelf -d "$1" 2>/dev/null | grep -q '(NEEDED)' || fail "needs shared libraries: $1"
}

# expect_lintian_clean DEB: lintian finds no error or warning in DEB, and
# overrides nothing but the tags the package's overrides explain, so that
# no new tag hides behind an override.
expect_lintian_clean() {
  local report="$scratch/lintian-$(basename "$1").txt" overridden
  lintian --no-cfg --fail-on none --show-overrides "$1" >"$report" 2>&1 ||
    fail "lintian failed on $1: $(cat "$report")"
  ! grep -qE '^[EW]: ' "$report" || fail "lintian on $1: $(grep -E '^[EW]: ' "$report")"
  overridden="$(sed -nE 's/^O: check-tevra: ([a-z0-9-]+).*/\1/p' "$report" | sort -u | tr '\n' ' ')"
  expect_equal "overridden lintian tags of $1" \
    "embedded-library initial-upload-closes-no-bugs statically-linked-binary " "$overridden"
}

# debian_mirror: the first Debian archive in this machine's apt sources
# that serves a release (not its security or updates suites).
debian_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk '$1 == "deb" { sub(/\[[^]]*\] */, ""); if ($3 ~ /^[a-z]+$/ && $2 !~ /security/) print $2 }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        uri = ""; release = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split($i, words, " "); uri = words[2] }
          if ($i ~ /^Suites:/) { n = split($i, words, " "); for (j = 2; j <= n; j++) if (words[j] ~ /^[a-z]+$/) release = 1 }
        }
        if (release && uri !~ /security/ && uri ~ /debian/) print uri
      }' "$file"
  done
}
