# SPDX-License-Identifier: MIT
'''org.kde.StatusNotifierWatcher as a desktop's tray host offers it: a host is registered, and
items register themselves by bus name (or by object path on their own connection).
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    }, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
def RegisterStatusNotifierItem(self, service, sender=None):
    item = sender + service if service.startswith('/') else service
    items = list(self.props[MAIN_IFACE]['RegisteredStatusNotifierItems'])
    if item not in items:
        items.append(item)
    self.props[MAIN_IFACE]['RegisteredStatusNotifierItems'] = dbus.Array(items, signature='s')
    self.EmitSignal(MAIN_IFACE, 'StatusNotifierItemRegistered', 's', [item])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def RegisterStatusNotifierHost(self, service):
    pass
