#!/usr/bin/python3
"""Looks into a running program through the accessibility bus, for the
desktop tests that drive the real binary from outside.

    atspi.py [--app NAME] [--timeout S] find NAME [ROLE]   -> "x y w h"
    atspi.py ... press NAME [ROLE]      the element's first action
    atspi.py ... do ACTION NAME [ROLE]  the element's action of that name ("Toggle")
    atspi.py ... focus NAME [ROLE]      gives it the keyboard focus
    atspi.py ... text NAME [ROLE]       its text (or name when it has none)
    atspi.py ... states NAME [ROLE]     its states, space separated
    atspi.py ... absent NAME [ROLE]     waits until nothing showing has it
    atspi.py ... dump                   every showing element, one a line

NAME matches the accessible name exactly; a NAME starting with "~" matches
names containing the rest. Only showing elements count. Waits up to the
time-out for the element; exit status 1 when it never comes.
"""

import sys
import time

import pyatspi


def applications(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (name is None or app.name == name):
            yield app


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def matches(node, name, role):
    try:
        actual = node.name or ""
        if name.startswith("~"):
            ok = name[1:] in actual
        else:
            ok = actual == name
        if ok and role:
            ok = node.getRoleName() == role
        return ok and showing(node)
    except Exception:
        return False


def find(app_name, name, role):
    for app in applications(app_name):
        for node, _ in walk(app):
            if matches(node, name, role):
                return node
    return None


def wait_for(app_name, name, role, timeout):
    end = time.monotonic() + timeout
    while True:
        node = find(app_name, name, role)
        if node is not None or time.monotonic() > end:
            return node
        time.sleep(0.1)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def main(argv):
    app_name = "tarno"
    timeout = 10.0
    while argv and argv[0].startswith("--"):
        if argv[0] == "--app":
            app_name = argv[1] or None
            argv = argv[2:]
        elif argv[0] == "--timeout":
            timeout = float(argv[1])
            argv = argv[2:]
        else:
            print("unknown option " + argv[0], file=sys.stderr)
            return 2
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    command, rest = argv[0], argv[1:]

    if command == "dump":
        for app in applications(app_name):
            for node, depth in walk(app):
                if showing(node) or depth == 0:
                    try:
                        print("%s%s [%s]" % ("  " * depth, node.name, node.getRoleName()))
                    except Exception:
                        pass
        return 0

    action_name = None
    if command == "do":
        action_name, rest = rest[0], rest[1:]
    name = rest[0]
    role = rest[1] if len(rest) > 1 else None
    if command == "absent":
        end = time.monotonic() + timeout
        while find(app_name, name, role) is not None:
            if time.monotonic() > end:
                return 1
            time.sleep(0.1)
        return 0

    node = wait_for(app_name, name, role, timeout)
    if node is None:
        print("not found: %s" % name, file=sys.stderr)
        return 1
    if command == "find":
        print("%d %d %d %d" % extents(node))
    elif command == "press":
        action = node.queryAction()
        if action.nActions < 1:
            print("no action: %s" % name, file=sys.stderr)
            return 1
        action.doAction(0)
    elif command == "do":
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if action_name not in names:
            print("no action %s on %s (has %s)" % (action_name, name, ", ".join(names)), file=sys.stderr)
            return 1
        action.doAction(names.index(action_name))
    elif command == "focus":
        node.queryComponent().grabFocus()
    elif command == "text":
        try:
            text = node.queryText()
            print(text.getText(0, -1))
        except NotImplementedError:
            print(node.name)
    elif command == "states":
        print(" ".join(pyatspi.stateToString(s) for s in node.getState().getStates()))
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
