"""End-to-end test harness: a private X server or Wayland compositor, the program under test as a
real process whose output is drained continuously, and real input sent to its window from outside.

Nothing here is global: each XvfbDisplay is its own server on a free display number and each
compositor session a compositor in a runtime folder of its own, so several test modules can run
at once.

    process    the program under test, its output and its lifetime
    x11        Xvfb, an X client reading and driving a display, an X window manager
    session    what every Wayland compositor session shares
    weston, sway, mutter, kwin
               one kind of compositor session each
    pictures   screenshot rows and the pointer clients
"""

from .process import REPO, TIMEOUT, LineTimeout, Process, ProcessTimeout, bin_dir, binary  # noqa: F401
from .x11 import (SCREEN_H, SCREEN_W, DisplayTestCase, WindowManager, X, XClient, XvfbDisplay,  # noqa: F401
                  stop_process)
from .pictures import VirtualPointer, distinct_colours, find_block  # noqa: F401
from .session import CompositorSession, ensure_x11_socket_folder  # noqa: F401
from .weston import WestonSession
from .sway import SwaySession
from .mutter import MutterSession
from .kwin import KwinSession

COMPOSITORS = (WestonSession, SwaySession, MutterSession, KwinSession)
