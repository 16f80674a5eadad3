# SPDX-License-Identifier: MIT
'''Inhibitor bookkeeping shared by Orvane's session-bus mock templates.

Each inhibitor belongs to the unique bus name of its caller and is dropped when that caller leaves
the bus, as the real desktop services do; a test reads the current list through the mock interface
(GetInhibitors) and can make the service refuse new inhibitors (SetRefuse). Parameter "hang" (seconds) makes
every Inhibit wait that long first, as a service that hangs.
'''

import time

import dbus
import dbus.service

from dbusmock import MOCK_IFACE

DBUS_NAME = 'org.freedesktop.DBus'
DBUS_PATH = '/org/freedesktop/DBus'


def caller_pid(mock, sender):
    '''The process id of the caller, 0 when the bus does not know it (any more).'''
    try:
        return int(mock.connection.call_blocking(DBUS_NAME, DBUS_PATH, DBUS_NAME,
                                                 'GetConnectionUnixProcessID', 's', [sender]))
    except dbus.exceptions.DBusException:
        return 0


class InhibitorBook:
    '''The inhibitors of one mocked service, keyed by cookie.'''

    def __init__(self, mock, parameters):
        self.mock = mock
        self.entries = {}
        self.next_cookie = 1
        self.watched = {}
        self.refuse = bool(parameters.get('refuse', False))
        # A service that hangs: every Inhibit takes this long (the whole service waits meanwhile).
        self.hang = float(parameters.get('hang', 0))
        # How many inhibitors were held after each change, oldest first: shows whether there was a
        # moment without any, which polling the list could miss.
        self.history = []

    def add(self, sender, application, reason, flags=0, on_drop=None):
        if self.hang > 0:
            time.sleep(self.hang)
        if self.refuse:
            raise dbus.exceptions.DBusException('Inhibiting is not allowed',
                                                name='org.freedesktop.DBus.Error.AccessDenied')
        cookie = self.next_cookie
        self.next_cookie += 1
        self.entries[cookie] = {
            'sender': sender, 'application': application, 'reason': reason,
            'flags': int(flags), 'pid': caller_pid(self.mock, sender), 'on_drop': on_drop,
        }
        self.history.append(len(self.entries))
        self._watch(sender)
        return cookie

    def remove(self, cookie, sender=None):
        entry = self.entries.get(int(cookie))
        if entry is None or (sender is not None and entry['sender'] != sender):
            return False
        del self.entries[int(cookie)]
        self.history.append(len(self.entries))
        if entry['on_drop']:
            entry['on_drop']()
        return True

    def rows(self):
        '''(application, reason, flags, pid, cookie) per inhibitor, oldest first.'''
        return [(e['application'], e['reason'], dbus.UInt32(e['flags']), dbus.UInt32(e['pid']),
                 dbus.UInt32(cookie)) for cookie, e in sorted(self.entries.items())]

    def _watch(self, sender):
        if sender in self.watched:
            return
        bus = self.mock.connection
        self.watched[sender] = bus.add_signal_receiver(
            lambda name, old, new: self._owner_changed(name, new),
            signal_name='NameOwnerChanged', dbus_interface=DBUS_NAME, path=DBUS_PATH, arg0=sender)
        # The caller may have left between its call and our subscription.
        if not bus.name_has_owner(sender):
            self._owner_changed(sender, '')

    def _owner_changed(self, name, new_owner):
        if new_owner:
            return
        for cookie in [c for c, e in self.entries.items() if e['sender'] == name]:
            self.remove(cookie)
        match = self.watched.pop(name, None)
        if match is not None:
            match.remove()


def add_mock_methods(mock):
    '''GetInhibitors, GetHistory and SetRefuse on the mock interface of the main object.'''
    mock.AddMethod(MOCK_IFACE, 'GetInhibitors', '', 'a(ssuuu)', lambda self: self.book.rows())
    mock.AddMethod(MOCK_IFACE, 'GetHistory', '', 'ai', lambda self: dbus.Array(self.book.history, signature='i'))
    mock.AddMethod(MOCK_IFACE, 'SetRefuse', 'b', '', lambda self, refuse: setattr(self.book, 'refuse', bool(refuse)))


def load_book(mock, parameters):
    '''The `load` of a template whose service keeps one InhibitorBook.'''
    mock.book = InhibitorBook(mock, parameters)
    add_mock_methods(mock)


def cookie_inhibit_methods(interface):
    '''Inhibit(application, reason) -> cookie and UnInhibit(cookie) on `interface`, the pair that
    org.freedesktop.ScreenSaver, org.freedesktop.PowerManagement.Inhibit and org.xfce.ScreenSaver
    share. A template binds them to module names so that dbusmock adds them to its main object.'''

    @dbus.service.method(interface, in_signature='ss', out_signature='u', sender_keyword='sender')
    def Inhibit(self, application, reason, sender=None):  # pylint: disable=invalid-name
        return dbus.UInt32(self.book.add(sender, application, reason))

    @dbus.service.method(interface, in_signature='u', out_signature='', sender_keyword='sender')
    def UnInhibit(self, cookie, sender=None):  # pylint: disable=invalid-name
        self.book.remove(cookie, sender)

    return Inhibit, UnInhibit
