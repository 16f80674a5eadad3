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

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import InhibitorBook, add_mock_methods  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
INHIBITOR_IFACE = 'org.gnome.SessionManager.Inhibitor'
SYSTEM_BUS = False


def _inhibitor_methods(app_id, toplevel_xid, reason, flags):
    '''gnome-session's org.gnome.SessionManager.Inhibitor methods of one inhibitor, as dbusmock
    method specs.'''
    return [
        ('GetAppId', '', 's', f'ret = {str(app_id)!r}'),
        ('GetClientId', '', 'o', "ret = dbus.ObjectPath('/')"),
        ('GetReason', '', 's', f'ret = {str(reason)!r}'),
        ('GetFlags', '', 'u', f'ret = dbus.UInt32({int(flags)})'),
        ('GetToplevelXid', '', 'u', f'ret = dbus.UInt32({int(toplevel_xid)})'),
    ]


def load(mock, parameters):
    mock.book = InhibitorBook(mock, parameters)
    mock.inhibitor_paths = {}
    add_mock_methods(mock)


@dbus.service.method(MAIN_IFACE, in_signature='susu', out_signature='u', sender_keyword='sender')
def Inhibit(self, app_id, toplevel_xid, reason, flags, sender=None):
    paths = self.inhibitor_paths

    def dropped():
        path = paths.pop(cookie, None)
        if path is not None:
            self.RemoveObject(path)

    cookie = self.book.add(sender, app_id, reason, flags, on_drop=dropped)
    paths[cookie] = f'{MAIN_OBJ}/Inhibitor{cookie}'
    self.AddObject(paths[cookie], INHIBITOR_IFACE, {}, _inhibitor_methods(app_id, toplevel_xid, reason, flags))
    return dbus.UInt32(cookie)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='ao')
def GetInhibitors(self):
    return dbus.Array([dbus.ObjectPath(p) for _, p in sorted(self.inhibitor_paths.items())], signature='o')


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='', sender_keyword='sender')
def Uninhibit(self, cookie, sender=None):
    self.book.remove(cookie, sender)


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='b')
def IsInhibited(self, flags):
    return any(e['flags'] & flags for e in self.book.entries.values())
