#!/usr/bin/env bash
# The records read from a sample backup of 20,000 messages, plain and encrypted, are exactly those
# recorded in records_digest.txt: same rows, same fields, same order.
set -euo pipefail
export TZ=UTC
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
plain="$("$bin/make_demo_backup" --messages 20000 "$work/plain")"
encrypted="$("$bin/make_demo_backup" --messages 20000 --password 'pass word' "$work/encrypted")"
got_plain="$("$here/records_digest.sh" "$bin" "$plain")"
got_encrypted="$("$here/records_digest.sh" "$bin" "$encrypted" 'pass word')"
want_plain="$(awk '$1 == "plain" {print $2}' "$here/records_digest.txt")"
want_encrypted="$(awk '$1 == "encrypted" {print $2}' "$here/records_digest.txt")"
status=0
[ "$got_plain" = "$want_plain" ] || { echo "plain records differ: $got_plain" >&2; status=1; }
[ "$got_encrypted" = "$want_encrypted" ] || { echo "encrypted records differ: $got_encrypted" >&2; status=1; }
exit $status
