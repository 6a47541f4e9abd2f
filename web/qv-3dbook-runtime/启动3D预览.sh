#!/bin/sh
# Starts the local preview server of this exported 3D flip-book and opens it
# in the default browser (run: sh 启动3D预览.sh). Close the terminal to stop it.
cd "$(dirname "$0")" || exit 1
python3 ./serve-3d-preview.py "$@"
status=$?
if [ "$status" -ne 0 ] && [ -t 0 ]; then
  printf '%s\n' 'Press Enter to close.'
  read -r _
fi
exit "$status"
