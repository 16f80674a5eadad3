# SPDX-License-Identifier: MIT
'''systemd-logind: python-dbusmock's logind template with an Inhibit that behaves like logind's.

The stock template records a fixed uid and pid and accepts any lock; here each lock records its
caller's uid and pid, checks "what" and "mode" as logind does, and lives exactly as long as the
file descriptor handed to the caller stays open anywhere. Parameters as for the stock template,
plus "refuse" (bool): Inhibit fails with AccessDenied. On the mock interface: SetRefuse(b) changes
that at run time; GetHistory() gives the number of locks held after each change, oldest first.
'''

import os

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE
from dbusmock.templates import logind as stock
# The stock template's D-Bus methods, picked up from this module's namespace.
from dbusmock.templates.logind import (  # noqa: F401 pylint: disable=unused-import
    ListUsers, ListSessions, AddSeat, AddUser, AddSession)

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
MAIN_IFACE = stock.MAIN_IFACE
SYSTEM_BUS = True

DBUS_NAME = 'org.freedesktop.DBus'
DBUS_PATH = '/org/freedesktop/DBus'
LOCK_KINDS = {'shutdown', 'sleep', 'idle', 'handle-power-key', 'handle-suspend-key',
              'handle-hibernate-key', 'handle-lid-switch', 'handle-reboot-key'}


def load(mock, parameters):
    stock.load(mock, parameters)
    mock.locks = []
    mock.history = []
    mock.refuse = bool(parameters.get('refuse', False))
    mock.AddMethod(MOCK_IFACE, 'GetHistory', '', 'ai', lambda self: dbus.Array(self.history, signature='i'))
    mock.AddMethod(MOCK_IFACE, 'SetRefuse', 'b', '', lambda self, refuse: setattr(self, 'refuse', bool(refuse)))


def _caller(mock, sender, method):
    try:
        return int(mock.connection.call_blocking(DBUS_NAME, DBUS_PATH, DBUS_NAME, method, 's', [sender]))
    except dbus.exceptions.DBusException:
        return 0


@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h', sender_keyword='sender')
def Inhibit(self, what, who, why, mode, sender=None):
    if self.refuse:
        raise dbus.exceptions.DBusException('Permission denied', name='org.freedesktop.DBus.Error.AccessDenied')
    kinds = str(what).split(':')
    if not what or any(k not in LOCK_KINDS for k in kinds):
        raise dbus.exceptions.DBusException(f'Invalid what {what}',
                                            name='org.freedesktop.DBus.Error.InvalidArgs')
    if mode not in ('block', 'delay'):
        raise dbus.exceptions.DBusException(f'Invalid mode {mode}',
                                            name='org.freedesktop.DBus.Error.InvalidArgs')
    if mode == 'delay' and ('idle' in kinds or 'handle-' in what):
        raise dbus.exceptions.DBusException('Delay inhibitors only supported for shutdown and sleep',
                                            name='org.freedesktop.DBus.Error.InvalidArgs')

    lock = (str(what), str(who), str(why), str(mode),
            dbus.UInt32(_caller(self, sender, 'GetConnectionUnixUser')),
            dbus.UInt32(_caller(self, sender, 'GetConnectionUnixProcessID')))
    fd_r, fd_w = os.pipe()
    self.locks.append(lock)
    self.history.append(len(self.locks))

    def dropped(fd, _condition):
        os.close(fd)
        self.locks.remove(lock)
        self.history.append(len(self.locks))
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, fd_r, GLib.IO_HUP | GLib.IO_ERR, dropped)
    # The reply carries a duplicate; ours goes once it is on its way.
    handle = dbus.types.UnixFd(fd_w)
    os.close(fd_w)
    return handle


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='a(ssssuu)')
def ListInhibitors(self):
    return dbus.Array(self.locks, signature='(ssssuu)')
