# SPDX-License-Identifier: MIT
'''The desktop portal's Inhibit interface (org.freedesktop.portal.Desktop).

Each inhibitor is a Request object whose Close releases it. Parameters: "refuse" (bool) makes
Inhibit fail with AccessDenied.
'''

import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(__file__))
from inhibitor_book import InhibitorBook, add_mock_methods  # noqa: E402 pylint: disable=wrong-import-position

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def load(mock, parameters):
    mock.book = InhibitorBook(mock, parameters)
    mock.AddProperty(MAIN_IFACE, 'version', dbus.UInt32(3))
    add_mock_methods(mock)


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o', sender_keyword='sender')
def Inhibit(self, _window, flags, options, sender=None):
    token = str(options.get('handle_token', f'orvane{self.book.next_cookie}'))
    path = f'{MAIN_OBJ}/request/{sender[1:].replace(".", "_")}/{token}'
    from dbusmock import mockobject  # pylint: disable=import-outside-toplevel
    main = self

    def drop():
        if path in mockobject.objects:
            main.RemoveObject(path)

    cookie = self.book.add(sender, '', str(options.get('reason', '')), flags, on_drop=drop)
    def close(_request):
        main.book.remove(cookie)

    self.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', close)])
    return dbus.ObjectPath(path)
