# Sourced by the tray scripts: starts trayer as the private desktop's tray host, stopped by its
# process id when the script ends.
trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false &
tray_host=$!
trap 'kill $tray_host 2>/dev/null || true; wait $tray_host 2>/dev/null || true' EXIT
sleep 1
