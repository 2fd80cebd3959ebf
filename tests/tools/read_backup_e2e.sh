#!/usr/bin/env bash
# End to end: writes an encrypted sample backup, reads it back with the password through
# read_backup, and checks that every category came through without errors.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dir="$("$bin/make_demo_backup" --password 'pass word' "$work")"
out="$(LUMARET_PASSWORD='pass word' "$bin/read_backup" --summary "$dir")"
echo "$out"
python3 - "$out" <<'PY'
import json, sys
d = json.loads(sys.argv[1])
assert d["encrypted"] is True, d
assert d["errors"] == {}, d["errors"]
assert list(d["counts"]) == ["sms", "whatsapp", "calls", "contacts", "notes", "calendar", "safari", "photos"]
assert all(n > 0 for n in d["counts"].values()), d["counts"]
assert d["device"]["Device Name"] == "Demo iPhone"
PY
if LUMARET_PASSWORD='wrong' "$bin/read_backup" --summary "$dir" 2>"$work/err"; then
  echo "a wrong password was accepted" >&2; exit 1
fi
grep -q . "$work/err"
