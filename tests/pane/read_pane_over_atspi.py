#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads a pane from another process over AT-SPI, as a screen reader does:
# finds the application by name and the text object by its accessible name,
# then prints as JSON its character count, whole text, the line at an offset,
# the character at an offset and where it is drawn, the offset at that place,
# the caret and its states.
# Usage: read_pane_over_atspi.py APPLICATION OBJECT OFFSET
import json
import sys
import time

import pyatspi


def find_application(name, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name:
                return application
        time.sleep(0.2)
    return None


def find_object(accessible, name, depth=0):
    if accessible is None or depth > 16:
        return None
    if accessible.name == name:
        return accessible
    for index in range(accessible.childCount):
        found = find_object(accessible.getChildAtIndex(index), name, depth + 1)
        if found is not None:
            return found
    return None


def unit(result):
    # pyatspi gives (text, start, end) or an object with those fields.
    if isinstance(result, tuple):
        return {"text": result[0], "start": result[1], "end": result[2]}
    return {"text": result.content, "start": result.start_offset, "end": result.end_offset}


def main():
    application_name, object_name, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
    application = find_application(application_name, 30)
    if application is None:
        print(json.dumps({"error": "no application named " + application_name}))
        return 1
    pane = find_object(application, object_name)
    if pane is None:
        print(json.dumps({"error": "no object named " + object_name}))
        return 1
    text = pane.queryText()
    states = pane.getState()
    # Where the character at the offset is drawn, on the screen, and the
    # offset found again at its middle.
    x, y, width, height = text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)
    found = text.getOffsetAtPoint(x + width // 2, y + height // 2, pyatspi.DESKTOP_COORDS)
    print(json.dumps({
        "role": pane.getRoleName(),
        "count": text.characterCount,
        "text": text.getText(0, -1),
        "line": unit(text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)),
        "character": unit(text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_CHAR)),
        "caret": text.caretOffset,
        "extents": [x, y, width, height],
        "offset_at_middle": found,
        "read_only": not states.contains(pyatspi.STATE_EDITABLE),
        "multi_line": states.contains(pyatspi.STATE_MULTI_LINE),
        "editable_text": _editable(pane),
    }))
    return 0


def _editable(pane):
    try:
        pane.queryEditableText()
        return True
    except NotImplementedError:
        return False


if __name__ == "__main__":
    sys.exit(main())
