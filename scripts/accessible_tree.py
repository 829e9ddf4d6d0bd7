"""Reads the accessibility tree of app_qml_window_screenshots --accessible at each scene it
prints, and lists the shown nodes whose role calls for a name but that have none (see
scripts/accessible-tree)."""
import os
import subprocess
import sys
import time

import pyatspi

# Roles a screen reader announces by their name: without one it says only the role.
NAMED_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box", "menu item",
    "check menu item", "radio menu item", "page tab", "list item", "dialog", "alert",
    "password text", "entry", "text", "slider", "spin button", "link", "label", "static",
    "popup menu", "menu", "tool tip", "progress bar", "list", "page tab list", "status bar",
}


# Qt's own file dialog: its parts are Qt's, listed but not counted.
QT_OWN = ("dialog 'Select Files to Upload'",)


def unnamed(node, path, found, seen):
    try:
        role = node.getRoleName()
        states = node.getState()
        name = node.name or ""
    except Exception:  # a node that went away while it was read
        return
    if not states.contains(pyatspi.STATE_SHOWING) and role not in ("application", "frame", "window"):
        return
    key = hash(node)
    if key in seen:
        return
    seen.add(key)
    here = path + [role + (f" '{name}'" if name else "")]
    if role == "password text":
        # A password field hands its text to no program on the bus.
        try:
            text = node.queryText()
            given = text.getText(0, -1)
        except Exception:
            given = ""
        if given:
            found.append((" > ".join(here[-3:]) + " GIVES ITS TEXT", False))
    if role in NAMED_ROLES and not name.strip():
        qt_own = any(part in QT_OWN for part in here)
        found.append((" > ".join(here[-3:]), qt_own))
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            unnamed(child, here, found, seen)


def application(pid, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        print("accessible-tree: on the bus:", app and app.name, app and app.get_process_id(), file=sys.stderr)
    return None


def main():
    program, check = sys.argv[1], "--check" in sys.argv[2:]
    # The bus and its registry first: Qt joins the accessibility bus only when it is there at start.
    pyatspi.Registry.getDesktop(0)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
               QT_QPA_PLATFORMTHEME="")
    proc = subprocess.Popen([program, "--accessible"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                            text=True, bufsize=1)
    total, scenes = 0, 0
    app = None
    for line in proc.stdout:
        if not line.startswith("scene "):
            continue
        scene = line.split(" ", 1)[1].strip()
        if app is None:
            app = application(proc.pid)
            if app is None:
                print("accessible-tree: the application never joined the accessibility bus", file=sys.stderr)
                proc.kill()
                return 2
        found, seen = [], set()
        unnamed(app, [], found, seen)
        scenes += 1
        ours = [f for f, qt_own in found if not qt_own]
        total += len(ours)
        print(f"{scene}: {len(ours)} unnamed of {len(seen)} shown nodes")
        for f, qt_own in found:
            print(f"    {f}" + ("   (Qt's file dialog)" if qt_own else ""))
        sys.stdout.flush()
        proc.stdin.write("\n")
        proc.stdin.flush()
    proc.wait()
    print(f"{scenes} scenes, {total} unnamed nodes")
    if proc.returncode != 0 or scenes == 0:
        print(f"accessible-tree: the program ended with {proc.returncode}", file=sys.stderr)
        return 2
    return 1 if check and total > 0 else 0


if __name__ == "__main__":
    sys.exit(main())
