#!/usr/bin/env bash
# Runs a command beside a private CUPS server whose default printer "TilloraPDF" writes every
# job as a PDF file into a folder; the folder is handed to the command as TILLORA_TEST_PDF_DIR.
# The system's own CUPS configuration and port are never touched, and the server is stopped
# when the command ends.
#   usage: scripts/setup-print-queue.sh command [args...]
set -uo pipefail

if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
  echo "setup-print-queue: cupsd or lpadmin missing; print tests will report it" >&2
  TILLORA_TEST_PDF_DIR="unavailable: cups is not installed" "$@"
  exit $?
fi

root=$(mktemp -d /tmp/tillora-cups.XXXXXX)
chmod 755 "$root"
mkdir -p "$root"/{etc/ppd,etc/ssl,spool/tmp,cache,state/certs,log,bin/backend,pdf}
chmod 1777 "$root/pdf"
# Everything CUPS ships, with one extra backend of ours.
for d in /usr/lib/cups/*; do
  [[ $(basename "$d") == backend ]] || ln -s "$d" "$root/bin/$(basename "$d")"
done
cat >"$root/bin/backend/tillorapdf" <<'BACKEND'
#!/bin/sh
# CUPS backend: tillorapdf:/folder  -> the job's document, as PDF, in that folder.
[ $# -eq 0 ] && { echo 'file tillorapdf "Unknown" "Tillora PDF test printer"'; exit 0; }
out=${DEVICE_URI#tillorapdf:}
tmp="$out/.job-$1.part"
if [ $# -ge 6 ]; then cat "$6" >"$tmp"; else cat >"$tmp"; fi
case $(head -c 4 "$tmp") in
  %PDF) ;;
  %!*) ps2pdf "$tmp" "$tmp.pdf" && mv "$tmp.pdf" "$tmp" || { echo "ERROR: ps2pdf failed" >&2; exit 1; } ;;
esac
chmod 644 "$tmp"
mv "$tmp" "$out/job-$1.pdf"
BACKEND
chmod 700 "$root/bin/backend/tillorapdf"

cat >"$root/etc/cupsd.conf" <<CONF
Listen $root/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$root/etc/cups-files.conf" <<CONF
ServerRoot $root/etc
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ServerBin $root/bin
DataDir /usr/share/cups
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
SystemGroup root
CONF

cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" &
cupsd_pid=$!
cleanup() {
  kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

export CUPS_SERVER=$root/cups.sock
status=""
for _ in $(seq 1 100); do
  [[ -S $root/cups.sock ]] && lpstat -r >/dev/null 2>&1 && { status=up; break; }
  kill -0 "$cupsd_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ $status == up ]] &&
   lpadmin -p TilloraPDF -E -v "tillorapdf:$root/pdf" -m raw 2>"$root/log/lpadmin" &&
   lpadmin -d TilloraPDF 2>>"$root/log/lpadmin"; then
  export TILLORA_TEST_PDF_DIR=$root/pdf
else
  reason=$(cat "$root/log/lpadmin" "$root/log/error_log" 2>/dev/null | tail -n 3 | tr '\n' ' ')
  echo "setup-print-queue: could not set up the PDF queue: $reason" >&2
  export TILLORA_TEST_PDF_DIR="unavailable: ${reason:-cupsd did not start}"
fi
"$@"
exit $?
