# SPDX-License-Identifier: MIT
'''GNOME session manager (org.gnome.SessionManager) with its Inhibit/Uninhibit pair.

Each inhibitor is also an object at /org/gnome/SessionManager/Inhibitor<cookie> with gnome-session's
org.gnome.SessionManager.Inhibitor methods (GetAppId, GetClientId, GetReason, GetFlags,
GetToplevelXid), listed by GetInhibitors while it is held.

Parameters: "refuse" (bool) makes Inhibit fail with AccessDenied.
'''

import os
import sys

import dbus
import dbus.service

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import InhibitorBook, add_mock_methods  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
INHIBITOR_IFACE = 'org.gnome.SessionManager.Inhibitor'
SYSTEM_BUS = False


class Inhibitor(dbus.service.Object):
    '''One held inhibitor, as gnome-session exports it.'''

    def __init__(self, connection, path, app_id, toplevel_xid, reason, flags):
        super().__init__(connection, path)
        self.path = path
        self.app_id = app_id
        self.toplevel_xid = int(toplevel_xid)
        self.reason = reason
        self.flags = int(flags)

    @dbus.service.method(INHIBITOR_IFACE, in_signature='', out_signature='s')
    def GetAppId(self):  # pylint: disable=invalid-name
        return self.app_id

    @dbus.service.method(INHIBITOR_IFACE, in_signature='', out_signature='o')
    def GetClientId(self):  # pylint: disable=invalid-name
        return dbus.ObjectPath('/')

    @dbus.service.method(INHIBITOR_IFACE, in_signature='', out_signature='s')
    def GetReason(self):  # pylint: disable=invalid-name
        return self.reason

    @dbus.service.method(INHIBITOR_IFACE, in_signature='', out_signature='u')
    def GetFlags(self):  # pylint: disable=invalid-name
        return dbus.UInt32(self.flags)

    @dbus.service.method(INHIBITOR_IFACE, in_signature='', out_signature='u')
    def GetToplevelXid(self):  # pylint: disable=invalid-name
        return dbus.UInt32(self.toplevel_xid)


def load(mock, parameters):
    mock.book = InhibitorBook(mock, parameters)
    mock.inhibitor_objects = {}
    add_mock_methods(mock)


@dbus.service.method(MAIN_IFACE, in_signature='susu', out_signature='u', sender_keyword='sender')
def Inhibit(self, app_id, toplevel_xid, reason, flags, sender=None):
    objects = self.inhibitor_objects

    def dropped():
        inhibitor = objects.pop(cookie, None)
        if inhibitor is not None:
            inhibitor.remove_from_connection()

    cookie = self.book.add(sender, app_id, reason, flags, on_drop=dropped)
    objects[cookie] = Inhibitor(self.connection, f'{MAIN_OBJ}/Inhibitor{cookie}', app_id, toplevel_xid,
                                reason, flags)
    return dbus.UInt32(cookie)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='ao')
def GetInhibitors(self):
    return dbus.Array([dbus.ObjectPath(o.path) for _, o in sorted(self.inhibitor_objects.items())],
                      signature='o')


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='', sender_keyword='sender')
def Uninhibit(self, cookie, sender=None):
    self.book.remove(cookie, sender)


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='b')
def IsInhibited(self, flags):
    return any(e['flags'] & flags for e in self.book.entries.values())
