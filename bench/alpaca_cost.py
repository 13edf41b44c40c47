#!/usr/bin/env python3
"""What adc-alpaca costs: a status through Alpaca against `adcctl status` on the
same simulator, its CPU while a client polls once a second, and its memory.
Usage: bench/alpaca_cost.py BUILD_DIR [--runs N] [--idle-seconds N]
Nothing here is a test: it prints figures and fails on nothing but errors."""
import argparse
import http.client
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--runs", type=int, default=30)
parser.add_argument("--idle-seconds", type=int, default=60)
args = parser.parse_args()
sim_bin = os.path.join(args.build, "tools/adc-sim/adc-sim")
ctl_bin = os.path.join(args.build, "tools/adcctl/adcctl")
alpaca_bin = os.path.join(args.build, "tools/adc-alpaca/adc-alpaca")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory(pid):
    with open(f"/proc/{pid}/status") as f:
        text = f.read()
    return {k: int(re.search(k + r":\s+(\d+)", text).group(1)) for k in ("VmRSS", "VmHWM")}


def ms(values):
    return f"median {statistics.median(values):.1f} ms, min {min(values):.1f}, max {max(values):.1f}"


sim = subprocess.Popen([sim_bin, "--still"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       text=True)
port = sim.stdout.readline().strip()
config = tempfile.mkdtemp()
server = subprocess.Popen([alpaca_bin, "-p", port, "--http-port", "0", "--discovery-port", "off"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          env=dict(os.environ, XDG_CONFIG_HOME=config))
http_port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
time.sleep(0.3)
rss_started = memory(server.pid)
conn = http.client.HTTPConnection("127.0.0.1", http_port)


def call(method, path, body=None):
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
    conn.request(method, path, body=body, headers=headers)
    reply = conn.getresponse().read()
    if b'"ErrorNumber":0' not in reply:
        sys.exit(f"adc-alpaca said {reply!r}")
    return reply


try:
    idle_cpu_before = cpu_seconds(server.pid)
    time.sleep(args.idle_seconds / 2)
    idle_closed = (cpu_seconds(server.pid) - idle_cpu_before) / (args.idle_seconds / 2)

    call("PUT", "/api/v1/switch/0/connected", "Connected=true&ClientID=1")
    fresh, shared, ctl = [], [], []
    for _ in range(args.runs):
        time.sleep(1.1)  # past the time a reading is shared: this one asks the ADC
        t = time.perf_counter()
        call("GET", "/api/v1/switch/0/getswitchvalue?Id=3&ClientID=1")
        fresh.append((time.perf_counter() - t) * 1000)
        t = time.perf_counter()
        call("GET", "/api/v1/switch/0/getswitchvalue?Id=4&ClientID=1")
        shared.append((time.perf_counter() - t) * 1000)
    call("PUT", "/api/v1/switch/0/connected", "Connected=false&ClientID=1")
    time.sleep(0.3)
    for _ in range(args.runs):
        t = time.perf_counter()
        subprocess.run([ctl_bin, "-p", port, "status"], check=True, stdout=subprocess.DEVNULL)
        ctl.append((time.perf_counter() - t) * 1000)

    call("PUT", "/api/v1/switch/0/connected", "Connected=true&ClientID=1")
    before = cpu_seconds(server.pid)
    start = time.perf_counter()
    for i in range(args.idle_seconds):
        call("GET", "/api/v1/switch/0/getswitchvalue?Id=3&ClientID=1")
        time.sleep(max(0.0, start + i + 1 - time.perf_counter()))
    polling = (cpu_seconds(server.pid) - before) / (time.perf_counter() - start)
    rss_polling = memory(server.pid)

    print(f"status through Alpaca, asking the ADC:  {ms(fresh)}")
    print(f"status through Alpaca, shared reading:  {ms(shared)}")
    print(f"adcctl status (a whole process):        {ms(ctl)}")
    print(f"CPU, port closed, no client:            {idle_closed * 100:.3f} % of a core")
    print(f"CPU, one client polling each second:    {polling * 100:.3f} % of a core")
    print(f"RSS at start: {rss_started['VmRSS']} kB; polling: {rss_polling['VmRSS']} kB, "
          f"peak {rss_polling['VmHWM']} kB")
finally:
    server.terminate()
    server.wait()
    sim.terminate()
    sim.wait()
