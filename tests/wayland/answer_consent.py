#!/usr/bin/python3
"""Answers the desktop's remote-desktop consent dialog through AT-SPI, as a user would: waits for it
(at most argv[1] seconds), ticks "Allow remote interaction", waits for Share to become sensitive and
presses it until the dialog is gone. Exit status 0 once answered, 1 when no dialog came or it stayed."""
import sys, time
import pyatspi


def find(node, wanted, depth=0):
    try:
        if wanted(node): return node
        children = list(node) if depth < 14 else []
    except Exception:
        return None
    for child in children:
        if child is not None:
            found = find(child, wanted, depth + 1)
            if found: return found
    return None


def named(role, text):
    return lambda a: a.getRoleName() == role and text in (a.name or '')


def has(accessible, state):
    try: return accessible.getState().contains(state)
    except Exception: return False


deadline = time.time() + float(sys.argv[1] if len(sys.argv) > 1 else 60)
desktop = pyatspi.Registry.getDesktop(0)
pressed = False
while time.time() < deadline:
    box = find(desktop, named('check box', 'Allow remote interaction'))
    if not box:
        if pressed:
            print('allowed', flush=True)
            sys.exit(0)
        time.sleep(0.25)
        continue
    if not has(box, pyatspi.STATE_CHECKED): box.queryAction().doAction(0)
    share = find(desktop, named('push button', 'Share'))
    if share and has(box, pyatspi.STATE_CHECKED) and has(share, pyatspi.STATE_SENSITIVE):
        share.queryAction().doAction(0)
        pressed = True
    time.sleep(0.5)
print('the consent dialog did not come' if not pressed else 'the consent dialog stayed', flush=True)
sys.exit(1)
