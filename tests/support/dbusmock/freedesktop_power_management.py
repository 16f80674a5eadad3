# SPDX-License-Identifier: MIT
'''org.freedesktop.PowerManagement inhibition (Xfce power manager, older KDE) with its Inhibit/UnInhibit pair.

Parameters: "refuse" (bool) makes Inhibit fail with AccessDenied.
'''

import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import InhibitorBook, add_mock_methods  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.freedesktop.PowerManagement'
MAIN_OBJ = '/org/freedesktop/PowerManagement/Inhibit'
MAIN_IFACE = 'org.freedesktop.PowerManagement.Inhibit'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.book = InhibitorBook(mock, parameters)
    add_mock_methods(mock)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='u', sender_keyword='sender')
def Inhibit(self, application, reason, sender=None):
    return dbus.UInt32(self.book.add(sender, application, reason))


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='', sender_keyword='sender')
def UnInhibit(self, cookie, sender=None):
    self.book.remove(cookie, sender)
