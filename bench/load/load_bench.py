#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''Cost of the application under load and at rest, for one or two builds side by side. Not part of
the test run.

For each build (given as the path of its `orvane`), back to back, in one environment:

  calls      get_status round trip (p50, through `orvane --mcp`) and the application's CPU time per
             schedule/cancel_schedule call, with 0 and with 100 pending schedules (headless)
  idle       wake-ups per second (voluntary context switches of all its threads, by thread; the
             preemptions by other processes apart) and CPU share of one core:
             headless with agent control off; with a tray and no session; with a tray during a
             session (then also the keeper); proportional set size (PSS) of application + keeper
  stray      CPU share and get_status p50 with 1,000 stray files in the exchange directory
  burst      1,000 request files at once: time until every one is answered
  follow     `orvane status --follow` beside an idle application: the follower's wake-ups per
             minute (all its threads) and its CPU share, with nothing changing

Usage: /usr/bin/python3 bench/load/load_bench.py BEFORE/bin/orvane [AFTER/bin/orvane] [--idle 30]
Needs what bench/lifecycle needs (Xvfb, dbus-daemon, python3-dbusmock); use /usr/bin/python3.
'''

import argparse
import glob
import json
import os
import statistics
import sys
import time
import uuid
import subprocess

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'lifecycle'))
import lifecycle_bench as lb  # noqa: E402

SETTLE = 3.0


def switches(pid, kind='voluntary'):
    '''Context switches of each thread of pid, by thread name (threads of one name summed).

    Voluntary ones are wake-ups: the thread slept and something woke it. Involuntary ones are
    preemptions of a running thread by other processes, which say more about the machine's load
    than about the program.'''
    counts = {}
    for task in glob.glob(f'/proc/{pid}/task/*'):
        try:
            with open(os.path.join(task, 'comm')) as f:
                name = f.read().strip()
            with open(os.path.join(task, 'status')) as f:
                total = sum(int(line.split()[1]) for line in f if line.startswith(f'{kind}_ctxt_switches'))
        except OSError:
            continue
        counts[name] = counts.get(name, 0) + total
    return counts


def run_seconds(pid):
    '''CPU time of pid's threads from the scheduler's own account (/proc/PID/task/*/schedstat, in
    nanoseconds): at rest a program runs for microseconds at a time, far below the 10 ms ticks of
    /proc/PID/stat, which charge a whole tick to whoever runs when one falls.'''
    total = 0
    for schedstat in glob.glob(f'/proc/{pid}/task/*/schedstat'):
        try:
            with open(schedstat) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def pss_kib(pid):
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            if line.startswith('Pss:'):
                return int(line.split()[1])
    return 0


class Mcp:
    '''One agent: `orvane --mcp` spoken to line by line.'''

    def __init__(self, orvane, env):
        self.process = subprocess.Popen([orvane, '--mcp'], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.next_id = 0
        self.request('initialize', {'protocolVersion': '2025-11-25', 'capabilities': {},
                                    'clientInfo': {'name': 'bench', 'version': '1'}})
        self.process.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n')

    def request(self, method, params):
        self.next_id += 1
        self.process.stdin.write(json.dumps({'jsonrpc': '2.0', 'id': self.next_id, 'method': method,
                                             'params': params}) + '\n')
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def call(self, name, arguments=None):
        reply = self.request('tools/call', {'name': name, 'arguments': arguments or {}})
        result = reply['result']
        if result.get('isError'):
            raise RuntimeError(f'{name}: {result["content"][0]["text"]}')
        return result['structuredContent']

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


def p50_get_status(mcp, calls):
    samples = []
    for _ in range(calls):
        begin = time.perf_counter()
        mcp.call('get_status')
        samples.append((time.perf_counter() - begin) * 1000)
        time.sleep(0.007)  # agents do not call back to back; keeps calls off the scan cadence
    return statistics.median(samples)


def future(seconds):
    return time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() + seconds))


def cpu_per_call(app_pid, mcp, pairs):
    '''Application CPU time (ms) per call over `pairs` schedule + cancel_schedule calls.'''
    before = lb.cpu_ticks(app_pid)
    for i in range(pairs):
        made = mcp.call('schedule', {'action': 'on', 'at': future(86400 + 7 * 86400 + i)})
        mcp.call('cancel_schedule', {'schedule_id': made['schedule_id']})
    return (lb.cpu_ticks(app_pid) - before) / lb.TICKS * 1000 / (2 * pairs)


def exchange_dir(env):
    return os.path.join(env['XDG_DATA_HOME'], 'app.orvane.Orvane', 'AgentBridge')


def launch(env, settings, display):
    app, _ = env.launch(dict({'hasLaunched': 'true'}, **settings), display=display)
    app_env = env.last_env
    directory = exchange_dir(app_env)
    deadline = time.monotonic() + 60
    while not os.path.isdir(directory) and time.monotonic() < deadline:
        time.sleep(0.02)
    if display:
        lb.pump_until(lambda: env.watcher.registered_at is not None, 60)
    lb.pump_until(lambda: False, SETTLE)
    return app, app_env


def calls(env, orvane, count):
    app, app_env = launch(env, {'agentControlEnabled': 'true'}, display=False)
    mcp = Mcp(orvane, app_env)
    figures = {}
    p50_get_status(mcp, 10)
    figures['get_status p50, 0 schedules (ms)'] = p50_get_status(mcp, count)
    figures['schedule/cancel CPU per call, 0 pending (ms)'] = cpu_per_call(app.pid, mcp, count // 4)
    for i in range(99):
        mcp.call('schedule', {'action': 'on', 'at': future(86400 + i * 60)})
    figures['schedule/cancel CPU per call, 99-100 pending (ms)'] = cpu_per_call(app.pid, mcp, count // 4)
    mcp.call('schedule', {'action': 'on', 'at': future(86400 + 100 * 60)})
    figures['get_status p50, 100 schedules (ms)'] = p50_get_status(mcp, count)
    mcp.close()
    env.stop(app)
    return figures


def rest(env, seconds, settings, display, label):
    app, _ = launch(env, settings, display)
    pids = lb.descendants(app.pid)
    ran = {pid: run_seconds(pid) for pid in pids}
    woken = {pid: switches(pid) for pid in pids}
    preempted = switches(app.pid, 'nonvoluntary')
    begin = time.monotonic()
    pss = []
    while time.monotonic() - begin < seconds:
        lb.pump_until(lambda: False, 1)
        pss.append(sum(pss_kib(pid) for pid in pids))
    elapsed = time.monotonic() - begin

    def per_second(after, before):
        return {name: (count - before.get(name, 0)) / elapsed for name, count in after.items()}

    by_thread = per_second(switches(app.pid), woken[app.pid])
    figures = {
        f'{label}: application wake-ups/s': sum(by_thread.values()),
        f'{label}: application wake-ups/s by thread':
            ', '.join(f'{name} {rate:.2f}' for name, rate in sorted(by_thread.items()) if rate >= 0.005),
        f'{label}: application preemptions/s (machine load)':
            sum(per_second(switches(app.pid, 'nonvoluntary'), preempted).values()),
        f'{label}: CPU % of one core (all processes)':
            100 * sum(run_seconds(pid) - ran[pid] for pid in pids) / elapsed,
    }
    if len(pids) > 1:
        figures[f'{label}: keeper wake-ups/s'] = sum(
            sum(per_second(switches(p), woken[p]).values()) for p in pids[1:])
        figures[f'{label}: PSS application + keeper (MiB)'] = statistics.mean(pss) / 1024
    else:
        figures[f'{label}: PSS application (MiB)'] = statistics.mean(pss) / 1024
    env.stop(app)
    return figures


def write_request(directory, name, arguments, expires):
    ident = str(uuid.uuid4()).upper()
    temporary = os.path.join(directory, f'.{ident}.tmp')
    with open(temporary, 'w') as f:
        json.dump({'name': name, 'arguments': arguments, 'expires': expires}, f)
    os.rename(temporary, os.path.join(directory, ident + '.request'))
    return ident


def stray_and_burst(env, orvane, seconds, count):
    app, app_env = launch(env, {'agentControlEnabled': 'true'}, display=False)
    directory = exchange_dir(app_env)
    for i in range(1000):
        with open(os.path.join(directory, f'stray-{i}.txt'), 'w') as f:
            f.write('x')
    lb.pump_until(lambda: False, 2)
    figures = {}
    before = lb.cpu_ticks(app.pid)
    begin = time.monotonic()
    time.sleep(seconds)
    figures['1,000 stray files: CPU % of one core'] = \
        100 * (lb.cpu_ticks(app.pid) - before) / lb.TICKS / (time.monotonic() - begin)
    mcp = Mcp(orvane, app_env)
    figures['1,000 stray files: get_status p50 (ms)'] = p50_get_status(mcp, count)
    mcp.close()
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    lb.pump_until(lambda: False, 1)

    ids = [write_request(directory, 'get_status', {}, time.time() + 15) for _ in range(1000)]
    begin = time.monotonic()
    pending = set(ids)
    while pending and time.monotonic() - begin < 60:
        pending = {i for i in pending if not os.path.exists(os.path.join(directory, i + '.reply'))}
        time.sleep(0.005)
    figures['1,000-request burst: all answered after (ms)'] = (time.monotonic() - begin) * 1000
    figures['1,000-request burst: unanswered'] = len(pending)
    env.stop(app)
    return figures


def follow(env, orvane, seconds):
    app, app_env = launch(env, {'agentControlEnabled': 'false'}, display=False)
    follower = subprocess.Popen([orvane, 'status', '--follow'], env=app_env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = follower.stdout.readline().strip()
    lb.pump_until(lambda: False, SETTLE)
    woken = switches(follower.pid)
    ran = run_seconds(follower.pid)
    begin = time.monotonic()
    lb.pump_until(lambda: False, seconds)
    elapsed = time.monotonic() - begin
    by_thread = {name: (count - woken.get(name, 0)) * 60 / elapsed
                 for name, count in switches(follower.pid).items()}
    figures = {
        'follow: first line': first,
        'follow, idle: follower wake-ups/min': sum(by_thread.values()),
        'follow, idle: follower wake-ups/min by thread':
            ', '.join(f'{name} {rate:.2f}' for name, rate in sorted(by_thread.items())),
        'follow, idle: follower CPU % of one core': 100 * (run_seconds(follower.pid) - ran) / elapsed,
    }
    follower.terminate()
    follower.wait()
    env.stop(app)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('builds', nargs='+', help='orvane executables: before [after]')
    parser.add_argument('--idle', type=float, default=30)
    parser.add_argument('--calls', type=int, default=200)
    parser.add_argument('--steps', default='calls,rest,stray',
                        help='comma-separated: calls, rest, session (the two session rows of rest), stray, '
                             'follow')
    parser.add_argument('--rounds', type=int, default=1, help='repeat the rest measurements')
    args = parser.parse_args()
    chosen = set(args.steps.split(','))
    builds = [os.path.abspath(b) for b in args.builds]
    env = lb.Environment(builds[0])
    original_app_env = env.app_env

    def remembering_app_env(display, settings):
        env.last_env = original_app_env(display, settings)
        return env.last_env
    env.app_env = remembering_app_env

    results = {b: {} for b in builds}
    try:
        with open('/proc/loadavg') as f:
            print('load average at start:', ' '.join(f.read().split()[:3]))
        session = {'agentControlEnabled': 'false', 'activateAtLaunch': 'true', 'durationMinutes': '60'}
        steps = []
        if 'calls' in chosen:
            steps.append(lambda o: calls(env, o, args.calls))
        for round in range(1, args.rounds + 1) if chosen & {'rest', 'session'} else []:
            tag = f' (round {round})' if args.rounds > 1 else ''
            if 'rest' in chosen:
                steps += [
                    lambda o, tag=tag: rest(env, args.idle, {'agentControlEnabled': 'false'}, False,
                                            'headless, agent control off' + tag),
                    lambda o, tag=tag: rest(env, args.idle, {'agentControlEnabled': 'false'}, True,
                                            'tray, no session' + tag),
                ]
            # The tray's share of a session: the same session with and without the status item.
            steps += [
                lambda o, tag=tag: rest(env, args.idle, session, False, 'headless, 60-minute session' + tag),
                lambda o, tag=tag: rest(env, args.idle, session, True, 'tray, 60-minute session' + tag),
            ]
        if 'stray' in chosen:
            steps.append(lambda o: stray_and_burst(env, o, args.idle / 2, args.calls // 2))
        if 'follow' in chosen:
            steps.append(lambda o: follow(env, o, args.idle))
        # Each measurement for every build back to back, so that load changes hit both alike.
        for step in steps:
            for build in builds:
                env.orvane = build
                results[build].update(step(build))
        with open('/proc/loadavg') as f:
            print('load average at end:', ' '.join(f.read().split()[:3]))
    finally:
        env.close()
    labels = list(results[builds[0]].keys())
    width = max(len(label) for label in labels)
    print(f'{"measure":<{width}}  ' + '  '.join(f'{"build " + str(i + 1):>10}' for i in range(len(builds))))
    for label in labels:
        values = [results[b].get(label, float('nan')) for b in builds]
        print(f'{label:<{width}}  ' + '  '.join(
            f'{value:10.3f}' if isinstance(value, float) else f'{value:>10}' for value in values))
    for i, build in enumerate(builds):
        print(f'build {i + 1}: {build}')


if __name__ == '__main__':
    main()
