#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks what the desktop needs to list Lumaret:
# the program with its library beside it, the desktop entry pointing at it, and the icon.
set -euo pipefail
BUILD_DIR="$1"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

fail() { echo "install tree: $*" >&2; exit 1; }
[ -x "$PREFIX/bin/Lumaret" ] || fail "bin/Lumaret missing"
[ -f "$PREFIX/bin/libApp.so" ] || fail "bin/libApp.so missing"
LIBS="$(ldd "$PREFIX/bin/Lumaret")"
grep -q "libApp.so => $PREFIX/bin/libApp.so" <<<"$LIBS" \
  || fail "Lumaret does not find the libApp.so beside it"

ENTRY="$PREFIX/share/applications/lumaret.desktop"
[ -f "$ENTRY" ] || fail "desktop entry missing"
grep -qx '\[Desktop Entry\]' "$ENTRY" || fail "no [Desktop Entry] group"
grep -qx 'Type=Application' "$ENTRY" || fail "not an application entry"
grep -qx 'Name=Lumaret' "$ENTRY" || fail "wrong name"
grep -qx "Exec=\"$PREFIX/bin/Lumaret\"" "$ENTRY" || fail "Exec does not point into the prefix"
grep -qx 'Icon=lumaret' "$ENTRY" || fail "wrong icon name"
grep -q '^Categories=.*;$' "$ENTRY" || fail "no category"
grep -q '^Comment\[fr\]=.\+' "$ENTRY" || fail "no translated comment"
if grep -q '@' "$ENTRY"; then fail "placeholder left in the entry"; fi
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$ENTRY"; fi

ICON="$PREFIX/share/icons/hicolor/scalable/apps/lumaret.svg"
[ -f "$ICON" ] || fail "icon missing"
grep -q '<svg' "$ICON" || fail "icon is no SVG"
echo "install tree OK"
