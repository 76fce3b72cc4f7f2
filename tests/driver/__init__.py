"""The driver of the end-to-end tests, benchmarks and screenshot tool: the
real program in a private X server, watched through X events and driven
through XTEST clicks and keys, as a user would.

    from driver import Player                  # the program in its own X server
    from driver import XServer, end_process    # a bare server, ending a process
    from driver import FileWatch               # which files a run opened

Needs Debian's /usr/bin/python3 with python3-xlib. CTest puts tests/ on
PYTHONPATH; scripts are started through scripts/with-driver.sh, which does
the same.
"""

from . import layout
from .filewatch import FileWatch
from .layout import DIR_LIST, FILE_LIST, PLAYLIST, row_point
from .player import MAIN_TITLE, Player
from .xsession import Watcher, Window, XServer, end_process

# The name the robustness scripts used for the player with a liveness probe;
# Player has it all now.
Driver = Player

__all__ = ["DIR_LIST", "FILE_LIST", "PLAYLIST", "Driver", "FileWatch", "MAIN_TITLE", "Player", "Watcher",
           "Window", "XServer", "end_process", "layout", "row_point"]
