#!/usr/bin/env python3
"""Reads the window's accessibility tree over the AT-SPI bus and prints one line per object,
"ROLE<TAB>NAME", indented by depth, for the application whose name is the first argument."""
import sys
import time

import pyatspi


def find_application(name, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for application in desktop:
            if application is not None and application.name == name:
                return application
        time.sleep(0.2)
    return None


def walk(node, depth, out):
    out.append("%s%s\t%s" % ("  " * depth, node.getRoleName(), node.name))
    for child in node:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    application = find_application(sys.argv[1])
    if application is None:
        names = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
        print("no application %r on the accessibility bus, only %r" % (sys.argv[1], names), file=sys.stderr)
        return 1
    lines = []
    walk(application, 0, lines)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
