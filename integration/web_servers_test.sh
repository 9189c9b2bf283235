#!/usr/bin/env bash
# Runs check_tevra against the web servers sites put in front of a device,
# as Debian ships them: nginx (plain, HTTPS under a test authority, 301,
# 302, 307 and 308 redirects, HTTP-to-HTTPS, certificates that fail, a gzip
# file sent unasked, its own 404 page, a reverse proxy that adds fields, a
# copy of the document as the page of a 502), apache2 (the copy as the page
# of a 503), lighttpd (connections kept alive and closed), tinyproxy as a
# forward proxy for plain HTTP and, by CONNECT, for HTTPS, and openssl
# s_server as a device that speaks only TLS 1.0 with an RSA-1024 key. Each
# scenario compares the plugin's exact output and exit code. The servers'
# configurations are the files in web_servers/; everything runs in a
# network and mount namespace of its own, on loopback, with an /etc/hosts
# that names the device tevra-device.test, so that fixed ports are free and
# no name look-up leaves the machine. The servers come from scripts/setup.sh
# test; skips (77) where they are missing or no namespace can be made.
#
# usage: web_servers_test.sh CHECK_TEVRA DOCUMENT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Absolute: the servers and the checks run in the scratch directory.
plugin="$(realpath "$1")"
document="$(realpath "$2")"
configs="$(cd "$(dirname "${BASH_SOURCE[0]}")/web_servers" && pwd)"
readonly plugin document configs
if [[ -z "${WEB_SERVERS_NAMESPACE:-}" ]]; then
  require_tools nginx lighttpd tinyproxy apache2 openssl gzip unshare ip mount
  unshare_flags=(--mount --net)
  ((EUID == 0)) || unshare_flags=(--map-root-user "${unshare_flags[@]}")
  unshare "${unshare_flags[@]}" true 2>/dev/null ||
    { echo "no network and mount namespace for this user; skipping" >&2; exit "$SKIP"; }
  WEB_SERVERS_NAMESPACE=1 exec unshare "${unshare_flags[@]}" bash "${BASH_SOURCE[0]}" "$@"
fi

# In the namespace: loopback up, the device's name in /etc/hosts.
ip link set lo up
make_scratch
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 tevra-device.test\n' >"$scratch/hosts"
mount --bind "$scratch/hosts" /etc/hosts

# The document at the device's path; its gzip file alone elsewhere.
cd "$scratch"
mkdir -p www/tpl www/gzip/tpl www/empty nginx-temp tls
cp "$document" www/tpl/document.cgi
cp "$document" www/last.xml
gzip -c "$document" >www/gzip/tpl/document.cgi.gz
cp "$configs"/nginx.conf "$configs"/lighttpd.conf "$configs"/tinyproxy.conf "$configs"/apache2.conf .
# apache2's children serve as nobody.
chmod 711 "$scratch"

# make_certificates: a test authority; the device's certificate from it,
# one that has expired and one for another host; a self-signed one.
make_certificates() {
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
  openssl req -x509 "${key[@]}" -keyout tls/ca.key -out tls/ca.pem -days 2 \
    -subj "/CN=check_tevra web servers test authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
  openssl req "${key[@]}" -keyout tls/device.key -out tls/device.csr -subj /CN=127.0.0.1
  local certificate name names days
  for certificate in "device IP:127.0.0.1,DNS:tevra-device.test 2" "expired IP:127.0.0.1 -1" \
    "other-host DNS:other.test 2"; do
    read -r name names days <<<"$certificate"
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$names" >"tls/$name.ext"
    openssl x509 -req -in tls/device.csr -CA tls/ca.pem -CAkey tls/ca.key -days "$days" \
      -extfile "tls/$name.ext" -out "tls/$name.pem"
  done
  # An old device: RSA-1024, its certificate signed with SHA-1.
  openssl req -newkey rsa:1024 -nodes -keyout tls/old.key -out tls/old.csr -subj /CN=127.0.0.1
  openssl x509 -req -in tls/old.csr -CA tls/ca.pem -CAkey tls/ca.key -days 2 -sha1 \
    -extfile tls/device.ext -out tls/old.pem
  openssl req -x509 -key tls/device.key -out tls/self-signed.pem -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1
}
make_certificates >"$scratch/openssl.txt" 2>&1 || fail "openssl: $(cat "$scratch/openssl.txt")"

# port_open PORT: true once something listens on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# start SERVER COMMAND...: starts COMMAND in the scratch directory.
start() {
  local name="$1"
  shift
  "$@" >"$scratch/$name.out" 2>&1 &
  started_pids+=($!)
}
start nginx nginx -p "$scratch/" -c "$scratch/nginx.conf"
start lighttpd lighttpd -D -f "$scratch/lighttpd.conf"
start tinyproxy tinyproxy -d -c "$scratch/tinyproxy.conf"
# apache2 ends by signalling its whole process group: a session of its own
# keeps that from reaching this script and whatever started it.
start apache2 setsid apache2 -d "$scratch" -f "$scratch/apache2.conf" -DFOREGROUND
start s_server openssl s_server -quiet -WWW -accept 127.0.0.1:8447 -tls1 \
  -cipher 'DEFAULT@SECLEVEL=0' -cert tls/old.pem -key tls/old.key
for port in 8001 8091 8101 8102 8443 8447 8503 8888; do
  wait_until 10 port_open "$port" ||
    fail "nothing listens on port $port: $(tail -n 5 "$scratch"/*.out "$scratch"/*error.log 2>/dev/null)"
done

readonly url_path="/tpl/document.cgi?tpl/j/current.tpl&format=xml"
readonly ok="OK: [lab1:Room Temp] 21.46 C | 'Room Temp'=21.456;;;;"
readonly unreachable="UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, Could not query current Readings from sensor 0"

# expect_check WHAT STATUS OUTPUT ENVIRONMENT... -- ARGS...: runs the plugin
# with ARGS, in ENVIRONMENT alone (trusting the test authority alone), and
# compares its standard output and exit code.
expect_check() {
  local what="$1" want_status="$2" want_output="$3"
  shift 3
  local environment=("SSL_CERT_FILE=$scratch/tls/ca.pem")
  while [[ "$1" != -- ]]; do
    environment+=("$1")
    shift
  done
  shift
  local output status=0
  output="$(env -i "${environment[@]}" "$plugin" "$@" 2>&1)" || status=$?
  expect_equal "$what" "$want_output (exit $want_status)" "$output (exit $status)"
  ((++checked))
}
checked=0

# verbose_failure PORT CAUSE: the -v output of a check of 127.0.0.1:PORT
# whose two fetches both failed for CAUSE.
verbose_failure() {
  local url="http://127.0.0.1:$1$url_path"
  printf '%s\nfirst fetch of %s failed: %s\nsensor 0 not found: no sensor list was read\nsecond fetch of %s failed: %s' \
    "$unreachable" "$url" "$2" "$url" "$2"
}

# nginx: the device's page, each redirect, HTTP-to-HTTPS.
expect_check "nginx" 0 "$ok" -- -H 127.0.0.1 -P 8001
for status in 301 302 307 308; do
  expect_check "nginx, $status" 0 "$ok" -- -H 127.0.0.1 -P "83${status:1}"
done
expect_check "nginx, 308 to HTTPS" 0 "$ok" -- -H 127.0.0.1 -P 8380

# Certificates that fail say why with -v.
tls_failure() { verbose_failure "$1" "connecting to 127.0.0.1 port $2: certificate verify failed: $3"; }
expect_check "nginx, expired certificate" 3 "$(tls_failure 8381 8444 "certificate has expired")" \
  -- -H 127.0.0.1 -P 8381 -v
expect_check "nginx, self-signed certificate" 3 "$(tls_failure 8382 8445 "self-signed certificate")" \
  -- -H 127.0.0.1 -P 8382 -v
expect_check "nginx, certificate of another host" 3 "$(tls_failure 8383 8446 "IP address mismatch")" \
  -- -H 127.0.0.1 -P 8383 -v

# A gzip file sent unasked; nginx's own 404 page. The status line stays as
# without -v.
expect_check "nginx, gzip sent unasked" 3 "$unreachable" -- -H 127.0.0.1 -P 8010
expect_check "nginx, gzip sent unasked, -v" 3 \
  "$(verbose_failure 8010 "the device sent a gzip body, which was not asked for")" \
  -- -H 127.0.0.1 -P 8010 -v
# status_failure HOST STATUS: the -v output of a check of HOST whose two
# fetches both got the final answer STATUS ("404 Not Found").
status_failure() {
  printf '%s\n%s\n%s\n%s' \
    "UNKNOWN: Could not establish connection to $1, Failed to tevra sensor 0, Could not query current Readings from sensor 0" \
    "the answer to the first fetch was HTTP $2" "sensor 0 not found: no sensor list was read" \
    "the answer to the second fetch was HTTP $2"
}
expect_check "nginx, 404 page" 3 "$(status_failure 127.0.0.1 "404 Not Found")" \
  -- -H 127.0.0.1 -P 8404 -v

# A copy of the document as the error page of a proxy whose device is down
# is no reading.
expect_check "nginx, error_page 502 with a copy of the document" 3 "$unreachable" \
  -- -H 127.0.0.1 -P 8502
expect_check "nginx, error_page 502 with a copy of the document, -v" 3 \
  "$(status_failure 127.0.0.1 "502 Bad Gateway")" -- -H 127.0.0.1 -P 8502 -v
expect_check "apache2, ErrorDocument 503 with a copy of the document" 3 "$unreachable" \
  -- -H 127.0.0.1 -P 8503
expect_check "apache2, ErrorDocument 503 with a copy of the document, -v" 3 \
  "$(status_failure 127.0.0.1 "503 Service Unavailable")" -- -H 127.0.0.1 -P 8503 -v

# A reverse proxy's fields: a head of 9 KB is taken, one past 64 KiB is not.
expect_check "nginx reverse proxy, 9 KB head" 0 "$ok" -- -H 127.0.0.1 -P 8090
expect_check "nginx reverse proxy, 72 KB head" 3 \
  "$(verbose_failure 8091 "reading the response: header limit exceeded")" -- -H 127.0.0.1 -P 8091 -v

# lighttpd: each port answers as it claims to, and the check reads both.
# answer_of PORT: the head of lighttpd's answer to the document's request.
answer_of() {
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$url_path" >&3
  sed -n '/^\r$/q;p' <&3 | tr -d '\r'
  exec 3<&-
}
[[ $'\n'"$(answer_of 8101)"$'\n' != *$'\nConnection: close\n'* ]] ||
  fail "lighttpd on 8101 closes the connection"
[[ $'\n'"$(answer_of 8102)"$'\n' == *$'\nConnection: close\n'* ]] ||
  fail "lighttpd on 8102 keeps the connection"
expect_check "lighttpd, keep-alive" 0 "$ok" -- -H 127.0.0.1 -P 8101
expect_check "lighttpd, close" 0 "$ok" -- -H 127.0.0.1 -P 8102

# tinyproxy: the device by its hosts-file name goes through the proxy, a
# loopback device never does; the proxy's log shows which.
proxy="http_proxy=http://127.0.0.1:8888"
requests_logged() { grep -c "Request (file descriptor [0-9]*): GET http://$1:8101/" "$scratch/tinyproxy.log" || true; }
expect_check "tinyproxy, device by name" 0 "$ok" "$proxy" -- -H tevra-device.test -P 8101
expect_equal "tinyproxy's log of the device by name" 1 "$(requests_logged tevra-device.test)"
for host in 127.0.0.1 localhost ::ffff:127.0.0.1 '[::ffff:7f00:1]'; do
  expect_check "proxy set, device at $host" 0 "$ok" "$proxy" -- -H "$host" -P 8101
done
expect_equal "tinyproxy's log of every request" 1 \
  "$(grep -c 'Request (file descriptor' "$scratch/tinyproxy.log" || true)"
# A proxy's own error page: its status shows with -v.
expect_check "tinyproxy, nothing at the device's port" 3 \
  "$(status_failure tevra-device.test "500 Unable to connect")" "$proxy" \
  -- -H tevra-device.test -P 8999 -v

# Upper-case HTTP_PROXY, except where a CGI environment may have set it
# from a request's "Proxy" field.
expect_check "HTTP_PROXY" 0 "$ok" "HTTP_PROXY=http://127.0.0.1:8888" -- -H tevra-device.test -P 8101
expect_equal "tinyproxy's log after HTTP_PROXY" 2 "$(requests_logged tevra-device.test)"
expect_check "HTTP_PROXY under CGI" 0 "$ok" "HTTP_PROXY=http://127.0.0.1:8888" "REQUEST_METHOD=GET" \
  -- -H tevra-device.test -P 8101
expect_equal "tinyproxy's log after HTTP_PROXY under CGI" 2 "$(requests_logged tevra-device.test)"

# HTTPS through the proxy's CONNECT tunnel, the certificate checked against
# the device's name; loopback, no_proxy and http_proxy alone go direct.
tunnels_logged() { grep -c "Request (file descriptor [0-9]*): CONNECT $1 " "$scratch/tinyproxy.log" || true; }
for variable in https_proxy HTTPS_PROXY; do
  expect_check "$variable, HTTPS by CONNECT" 0 "$ok" "$variable=http://127.0.0.1:8888" \
    -- -H tevra-device.test -P 8384
done
expect_equal "tinyproxy's log of the tunnels" 2 "$(tunnels_logged tevra-device.test:8443)"
tunnel="https_proxy=http://127.0.0.1:8888"
expect_check "https_proxy, device exempt by no_proxy" 0 "$ok" "$tunnel" "no_proxy=.test" \
  -- -H tevra-device.test -P 8384
expect_check "https_proxy, device on loopback" 0 "$ok" "$tunnel" -- -H 127.0.0.1 -P 8380
expect_check "http_proxy alone, HTTPS direct" 0 "$ok" "$proxy" -- -H tevra-device.test -P 8384
expect_equal "tinyproxy's log of every tunnel" 2 "$(grep -c ': CONNECT ' "$scratch/tinyproxy.log" || true)"
refused="failed: connecting to 127.0.0.1 port 8888: the proxy answered the tunnel request with HTTP 500"
expect_check "https_proxy, nothing at the device's HTTPS port" 3 "$(printf '%s\n' \
  "UNKNOWN: Could not establish connection to tevra-device.test, Failed to tevra sensor 0, Could not query current Readings from sensor 0" \
  "first fetch of http://tevra-device.test:8385$url_path $refused" \
  "sensor 0 not found: no sensor list was read" \
  "second fetch of http://tevra-device.test:8385$url_path $refused")" \
  "$tunnel" -- -H tevra-device.test -P 8385 -v

# A device that speaks only TLS 1.0 with an RSA-1024 key: refused, with the
# cause under -v, unless an OpenSSL configuration admits it, exactly as the
# README shows.
cat >legacy-tls.cnf <<'EOF_CONF'
openssl_conf = check_tevra_conf

[check_tevra_conf]
ssl_conf = check_tevra_ssl

[check_tevra_ssl]
system_default = check_tevra_tls

[check_tevra_tls]
MinProtocol = TLSv1
CipherString = DEFAULT@SECLEVEL=0
EOF_CONF
old_tls="failed: connecting to 127.0.0.1 port 8447: certificate verify failed: EE certificate key too weak"
expect_check "an old TLS device" 3 "$(printf '%s\n' "$unreachable" \
  "first fetch of http://127.0.0.1:8386$url_path $old_tls" \
  "sensor 0 not found: no sensor list was read" \
  "second fetch of http://127.0.0.1:8386$url_path $old_tls")" -- -H 127.0.0.1 -P 8386 -v
expect_check "an old TLS device, admitted by OPENSSL_CONF" 0 "$ok" \
  "OPENSSL_CONF=$scratch/legacy-tls.cnf" -- -H 127.0.0.1 -P 8386

echo "web servers: all $checked checks as expected"
