# SPDX-License-Identifier: MIT
'''Xfce screensaver (org.xfce.ScreenSaver) with its Inhibit/UnInhibit pair.

Parameters: "refuse" (bool) makes Inhibit fail with AccessDenied.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import cookie_inhibit_methods, load_book  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.xfce.ScreenSaver'
MAIN_OBJ = '/org/xfce/ScreenSaver'
MAIN_IFACE = 'org.xfce.ScreenSaver'
SYSTEM_BUS = False

load = load_book
Inhibit, UnInhibit = cookie_inhibit_methods(MAIN_IFACE)
