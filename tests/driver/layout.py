"""Where the main window's controls are, read from its Qt Designer layout
(forms/Unit1.ui), so a control moved there moves the clicks with it.

Positions are in layout pixels of the window's client area; the player
driver scales them with the window.
"""

import os
import xml.etree.ElementTree as ET

UI_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "forms", "Unit1.ui")

# Row heights of the browsing lists: set by the controls' code, not by the
# layout. The lists draw a 1-pixel frame around their rows.
ROW_HEIGHTS = {"DirectoryListBox1": 16, "FileListBox1": 12, "ListBox1": 12}
FRAME = 1

# The lists by the names the scripts use for them.
DIR_LIST = "DirectoryListBox1"
FILE_LIST = "FileListBox1"
PLAYLIST = "ListBox1"


def _rect(widget):
    rect = widget.find("./property[@name='geometry']/rect")
    if rect is None:
        return None
    return tuple(int(rect.find(k).text) for k in ("x", "y", "width", "height"))


def read(path=UI_FILE):
    """(window title, client size, {control name: (x, y, width, height)})."""
    top = ET.parse(path).getroot().find("widget")
    title = top.findtext("./property[@name='windowTitle']/string", "")
    _, _, width, height = _rect(top)
    controls = {}
    for widget in top.iter("widget"):
        if widget is not top and _rect(widget) is not None:
            controls[widget.get("name")] = _rect(widget)
    return title, (width, height), controls


MAIN_TITLE, MAIN_SIZE, GEOMETRY = read()


def centre(name):
    """The centre of a control."""
    x, y, width, height = GEOMETRY[name]
    return x + width // 2, y + height // 2


def row_point(lst, index):
    """A point on row `index` of a browsing list, 40 pixels in from its left."""
    x, y, _, _ = GEOMETRY[lst]
    height = ROW_HEIGHTS[lst]
    return x + 40, y + FRAME + index * height + height // 2
