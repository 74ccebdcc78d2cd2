#!/bin/sh
# Runs a test program as an ordinary user, for checks that file permissions
# must bind (root may write anywhere). Run by anyone else, it runs as is.
if [ "$(id -u)" -eq 0 ]; then
  export HOME=/tmp
  exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
fi
exec "$@"
