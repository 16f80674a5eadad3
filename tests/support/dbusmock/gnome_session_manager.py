# SPDX-License-Identifier: MIT
'''GNOME session manager (org.gnome.SessionManager) with its Inhibit/Uninhibit pair.

Parameters: "refuse" (bool) makes Inhibit fail with AccessDenied.
'''

import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import InhibitorBook, add_mock_methods  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.book = InhibitorBook(mock, parameters)
    add_mock_methods(mock)


@dbus.service.method(MAIN_IFACE, in_signature='susu', out_signature='u', sender_keyword='sender')
def Inhibit(self, app_id, _toplevel_xid, reason, flags, sender=None):
    return dbus.UInt32(self.book.add(sender, app_id, reason, flags))


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='', sender_keyword='sender')
def Uninhibit(self, cookie, sender=None):
    self.book.remove(cookie, sender)


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='b')
def IsInhibited(self, flags):
    return any(e['flags'] & flags for e in self.book.entries.values())
