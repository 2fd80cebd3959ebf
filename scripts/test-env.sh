# Sourced by the test scripts: a throw-away HOME and XDG folders, offscreen, in UTC, so that no test
# touches the user's own files or settings; the sandbox is removed when the script exits.
SANDBOX="$(mktemp -d)"
trap 'rm -rf "$SANDBOX"' EXIT
mkdir -p "$SANDBOX/home" "$SANDBOX/config" "$SANDBOX/data" "$SANDBOX/cache" "$SANDBOX/tmp"
chmod 700 "$SANDBOX/tmp"
export HOME="$SANDBOX/home"
export XDG_CONFIG_HOME="$SANDBOX/config"
export XDG_DATA_HOME="$SANDBOX/data"
export XDG_CACHE_HOME="$SANDBOX/cache"
export TMPDIR="$SANDBOX/tmp"
export QT_QPA_PLATFORM=offscreen
export TZ=UTC
unset LUMARET_SERVICE_URL BACKUP_PASSWORD BACKUP_PASSWORD_NEW
for v in $(env | grep -o '^ZQ_[A-Z_]*' || true); do unset "$v"; done
