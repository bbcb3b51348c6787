# Sourced first by every script: what they start gets a UTF-8 locale when the
# shell has none (a minimal install or a container sets no LANG). Wine in an
# ASCII locale cannot name non-ASCII folders. C.UTF-8 exists on every Debian.
if [ -z "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ]; then
  export LANG=C.UTF-8
elif [ -z "${LC_ALL:-}" ] && [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
  export LC_CTYPE=C.UTF-8  # the language chosen stays; only the character set changes
fi
