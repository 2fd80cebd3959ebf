#!/usr/bin/env bash
# Prints one digest of every record that read_backup gets from a backup, in order. Folder parts of
# paths (the backup folder, the decryption cache) and the backup's date are left out, so that two
# readings of the same content give the same digest wherever the backup lies.
#
# Usage: records_digest.sh BIN_DIR BACKUP_FOLDER [PASSWORD]
set -euo pipefail
bin="$1"
dir="$(cd "$2" && pwd)"
if [ $# -ge 3 ]; then export LUMARET_PASSWORD="$3"; fi
"$bin/read_backup" "$dir" \
  | grep -v '"Last Backup Date"' \
  | sed -e "s#${dir}#<backup>#g" -e 's#"[^"]*/lumaret_dec/[^/"]*/[^/"]*/#"<cache>/#g' \
  | sha256sum | cut -d' ' -f1
