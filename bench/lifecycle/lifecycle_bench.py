#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''Start-up and idle cost of the Orvane application. Not part of the test run.

  start-up   launch -> the status item registered with the tray host (a StatusNotifierWatcher
             that this script owns on a private session bus, under Xvfb), over several runs;
             also launch -> headless notice without a display.
  idle       CPU share of one core and resident memory of the complete application (the
             application and its keeper) over a window, inactive and during a timed session.

Usage: /usr/bin/python3 bench/lifecycle/lifecycle_bench.py build/release/bin/orvane [--runs 20] [--idle 60]
Needs Xvfb, dbus-daemon and python3-dbusmock (the logind mock of tests/support). Use /usr/bin/python3:
it has the dbus module.
'''

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LOGIND_TEMPLATE = os.path.join(ROOT, 'tests', 'support', 'dbusmock', 'logind.py')
WATCHER = 'org.kde.StatusNotifierWatcher'
TICKS = os.sysconf('SC_CLK_TCK')
PAGE = os.sysconf('SC_PAGE_SIZE')


class Watcher(dbus.service.Object):
    '''The tray host's side of StatusNotifierItem: notes when an item registers.'''

    def __init__(self, bus):
        self.registered_at = None
        self.items = []
        super().__init__(dbus.service.BusName(WATCHER, bus), '/StatusNotifierWatcher')

    @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.registered_at is None:
            self.registered_at = time.monotonic()
        self.items.append(service)
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads the properties through introspection, so they must be declared there.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature='', out_signature='s')
    def Introspect(self):
        return f'''<node><interface name="{WATCHER}">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
</interface></node>'''

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'IsStatusNotifierHostRegistered': dbus.Boolean(True),
                'ProtocolVersion': dbus.Int32(0),
                'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s')}


def start_bus(path):
    daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address',
                               '--address=unix:path=' + path], stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def start_xvfb():
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '1280x800x24'],
                            stdout=subprocess.PIPE, text=True)
    return xvfb, ':' + xvfb.stdout.readline().strip()


def pump_until(condition, timeout):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        context.iteration(False) or time.sleep(0.0005)
    return condition()


def descendants(pid):
    '''pid and every process below it.'''
    found, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        try:
            with open(f'/proc/{parent}/task/{parent}/children') as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        found += children
        frontier += children
    return found


def cpu_ticks(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rss_kib(pid):
    with open(f'/proc/{pid}/statm') as f:
        return int(f.read().split()[1]) * PAGE // 1024


class Environment:
    def __init__(self, orvane):
        self.orvane = orvane
        self.tmp = tempfile.TemporaryDirectory()
        self.system, system_address = start_bus(os.path.join(self.tmp.name, 'system'))
        self.session, session_address = start_bus(os.path.join(self.tmp.name, 'session'))
        self.xvfb, self.display = start_xvfb()
        base = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        base.update(DBUS_SYSTEM_BUS_ADDRESS=system_address, DBUS_SESSION_BUS_ADDRESS=session_address)
        self.base = base
        self.logind = subprocess.Popen(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                                        LOGIND_TEMPLATE], env=base, stdout=subprocess.DEVNULL)
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.bus = dbus.bus.BusConnection(session_address)
        system_bus = dbus.bus.BusConnection(system_address)
        pump_until(lambda: system_bus.name_has_owner('org.freedesktop.login1'), 30)
        self.watcher = Watcher(self.bus)
        self.home_count = 0

    def app_env(self, display, settings):
        self.home_count += 1
        home = os.path.join(self.tmp.name, f'home{self.home_count}')
        runtime = os.path.join(home, 'run')
        os.makedirs(os.path.join(home, '.config', 'orvane'))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, '.config', 'orvane', 'orvane.conf'), 'w') as f:
            f.write('[General]\n' + ''.join(f'{k}={v}\n' for k, v in settings.items()))
        env = dict(self.base, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                   XDG_DATA_HOME=os.path.join(home, '.local', 'share'), XDG_CACHE_HOME=os.path.join(home, '.cache'))
        if display:
            env['DISPLAY'] = self.display
        return env

    def launch(self, settings, display=True):
        self.watcher.registered_at = None
        started = time.monotonic()
        app = subprocess.Popen([self.orvane], env=self.app_env(display, settings), stderr=subprocess.PIPE)
        return app, started

    @staticmethod
    def stop(app):
        app.send_signal(signal.SIGTERM)
        app.wait(60)

    def close(self):
        for process in (self.logind, self.xvfb, self.session, self.system):
            process.terminate()
            process.wait(30)
        self.tmp.cleanup()


def startup(env, runs):
    tray, headless = [], []
    for _ in range(runs):
        app, started = env.launch({'hasLaunched': 'true'})
        if not pump_until(lambda: env.watcher.registered_at is not None, 60):
            env.stop(app)
            sys.exit('the status item did not register; is the status item wired into the launch sequence?')
        tray.append((env.watcher.registered_at - started) * 1000)
        env.stop(app)

        app, started = env.launch({'hasLaunched': 'true'}, display=False)
        os.set_blocking(app.stderr.fileno(), True)
        app.stderr.readline()  # the headless notice, written at the end of the launch sequence
        headless.append((time.monotonic() - started) * 1000)
        env.stop(app)
    return tray, headless


def idle(env, seconds, settings):
    app, _ = env.launch(dict({'hasLaunched': 'true'}, **settings))
    pump_until(lambda: env.watcher.registered_at is not None, 60)
    pump_until(lambda: False, 3)  # let start-up work settle
    pids = descendants(app.pid)
    ticks = {pid: cpu_ticks(pid) for pid in pids}
    begin = time.monotonic()
    rss = []
    while time.monotonic() - begin < seconds:
        pump_until(lambda: False, 1)
        rss.append(sum(rss_kib(pid) for pid in pids))
    elapsed = time.monotonic() - begin
    used = sum(cpu_ticks(pid) - ticks[pid] for pid in pids) / TICKS
    env.stop(app)
    return len(pids), 100 * used / elapsed, statistics.mean(rss) / 1024, max(rss) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('orvane')
    parser.add_argument('--runs', type=int, default=20)
    parser.add_argument('--idle', type=float, default=60)
    args = parser.parse_args()
    env = Environment(os.path.abspath(args.orvane))
    try:
        tray, headless = startup(env, args.runs)
        q = lambda values: statistics.quantiles(values, n=10)[8] if len(values) > 1 else values[0]
        print(f'start-up over {args.runs} runs (ms)        median   p90    min')
        print(f'  launch -> status item registered   {statistics.median(tray):6.0f} {q(tray):6.0f} {min(tray):6.0f}')
        print(f'  launch -> headless notice          {statistics.median(headless):6.0f} {q(headless):6.0f} {min(headless):6.0f}')
        print(f'idle over {args.idle:.0f} s              processes  CPU % of one core  RSS MiB (mean / max)')
        for name, settings in (('inactive', {}),
                               ('60-minute session', {'activateAtLaunch': 'true', 'durationMinutes': '60'})):
            count, cpu, rss_mean, rss_max = idle(env, args.idle, settings)
            print(f'  {name:<26} {count:9d}  {cpu:16.3f}  {rss_mean:7.1f} / {rss_max:.1f}')
    finally:
        env.close()


if __name__ == '__main__':
    main()
