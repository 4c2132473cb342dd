"""A station and its host, as processes: what only crossing into a host brings.

A station that dies with its link open leaves no host behind and its port free, the host
having closed the link first; a host that dies under a station fails the station's calls
at once. Needs STAGEMARK_HOSTED_STATION (tests/faulty_station.c over the library that runs
the vendor's calls in the host) and STAGEMARK_PHONE_TOOL (the desk command).
"""
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

STATION = os.environ["STAGEMARK_HOSTED_STATION"]
PHONE_TOOL = os.environ["STAGEMARK_PHONE_TOOL"]
PORT = "4"
# The port must be free within a second of its station's end; a slow machine gets more
# before the test calls it a hang.
HANG = 30
# How long a station waits on a host that stopped answering before its call fails: the
# station's own limit on one vendor call, 30 s, with the host's end after it.
CALL_LIMIT = 30


def process_state(pid):
    """The state letter /proc gives the process or thread (pid/task/tid; T when stopped), or
    'gone'."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def hosts_of(station_pid):
    """The live host processes that serve the station process."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                args = cmdline.read().split(b"\0")
        except OSError:
            continue
        if process_state(entry) not in ("Z", "gone") and len(args) >= 4 and args[0].endswith(b"stagemark-host") \
                and args[1] == b"--serve" and args[3] == str(station_pid).encode():
            found.append(int(entry))
    return found


class HostLifecycle(unittest.TestCase):
    def setUp(self):
        self.desk = tempfile.TemporaryDirectory(prefix="host-lifecycle-")
        self.env = dict(os.environ, STAGEMARK_SIM_DIR=self.desk.name)
        self.phone("insert", "--port", PORT, "--bsn", "3579024680")

    def tearDown(self):
        self.desk.cleanup()

    def phone(self, *args):
        run = subprocess.run([PHONE_TOOL, *args], env=self.env, capture_output=True, text=True, timeout=HANG)
        self.assertEqual(run.returncode, 0, f"stagemark-phone {' '.join(args)}: {run.stderr}")
        return run.stdout

    def holding_station(self):
        # In a session of its own: a process group the test runs in that is left orphaned
        # (its shell gone) has SIGHUP and SIGCONT sent to its stopped members by the kernel,
        # and a host stopped here would wake.
        station = subprocess.Popen([STATION, "hold", PORT], env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(station.stdout.close)
        self.addCleanup(station.kill)
        self.assertEqual(station.stdout.readline(), "holding\n", "the station opened its link")
        hosts = hosts_of(station.pid)
        self.assertEqual(len(hosts), 1, "one host serves the station")
        return station, hosts[0]

    def assert_gone(self, pid, what):
        deadline = time.monotonic() + HANG
        while process_state(pid) not in ("Z", "gone") and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertLess(time.monotonic(), deadline, f"{what} still runs after {HANG} s")

    def assert_port_free(self):
        started = time.monotonic()
        self.phone("set", "--port", PORT, "BT=passed")
        self.assertLess(time.monotonic() - started, HANG, "the desk waited on a link nobody holds")
        self.assertIn("BT    passed", subprocess.run(
            [os.path.join(os.path.dirname(PHONE_TOOL), "stagemark"), "status", "--port", PORT],
            env=self.env, capture_output=True, text=True).stdout)

    def test_a_killed_station_leaves_its_port_free_and_no_host(self):
        station, host = self.holding_station()
        station.kill()
        station.wait(timeout=HANG)
        self.assert_gone(host, "the host of a killed station")
        self.assert_port_free()
        trace = self.phone("trace", "--port", PORT)
        # The trace names the station, not its host, with its mistake, and its host closed the
        # link it left open.
        station_lines = [line for line in trace.splitlines() if f"pid {station.pid} " in line]
        closes = [line for line in station_lines if " close " in line]
        self.assertEqual(len(closes), 1, trace)
        self.assertIn(f"port {PORT}", closes[0], trace)
        self.assertTrue(any(f"ended with its link on COM{PORT} open" in line for line in station_lines), trace)
        self.assertIn(f"process {station.pid} ({os.path.basename(STATION)})", trace,
                      "the trace names the station's program, not its host's")

    def test_a_station_that_ends_with_its_link_open_leaves_no_host(self):
        run = subprocess.run([STATION, "no-exit", PORT], env=self.env, timeout=HANG)
        self.assertEqual(run.returncode, 0)
        self.assert_port_free()

    def test_two_stations_on_two_ports_at_once_each_have_their_own_host(self):
        self.phone("insert", "--port", "6", "--bsn", "3579024681")
        stations = [subprocess.Popen([STATION, "detect", port, "200"], env=self.env) for port in (PORT, "6")]
        for station in stations:
            self.assertEqual(station.wait(timeout=HANG), 0)
            self.assertEqual(hosts_of(station.pid), [], "no host outlives its station")
        trace = self.phone("trace", "--port", "6")
        self.assertIn(f"pid {stations[1].pid} ", trace)
        self.assertNotIn(f"pid {stations[0].pid} ", trace, "each station's calls reached its own port only")

    def test_a_kill_in_the_middle_of_a_write_leaves_the_record_whole(self):
        # Paced, the station's record transfers take the link's 90 ms each, two reads and then
        # its first write: a kill after 250 ms most often meets that write, and whenever it
        # comes the record stays whole, the port free and no host behind.
        for killed in ("host", "station"):
            with self.subTest(killed=killed):
                self.phone("pace", "--port", PORT, "on")
                try:
                    station = subprocess.Popen([STATION, "direct-beside-handle", PORT], env=self.env,
                                               stderr=subprocess.DEVNULL)
                    deadline = time.monotonic() + HANG
                    while not hosts_of(station.pid) and station.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.005)
                    time.sleep(0.25)
                    hosts = hosts_of(station.pid)
                    for pid in hosts if killed == "host" else [station.pid]:
                        os.kill(pid, signal.SIGKILL)
                    station.wait(timeout=HANG)
                    for host in hosts:
                        self.assert_gone(host, f"the host, after its {killed} was killed")
                    status = subprocess.run([os.path.join(os.path.dirname(PHONE_TOOL), "stagemark"), "status",
                                             "--port", PORT, "--json"], env=self.env, capture_output=True, text=True,
                                            timeout=HANG)
                    self.assertEqual(status.returncode, 0, status.stderr)
                    record = json.loads(status.stdout)
                    self.assertEqual(record["bsn"], "3579024680")
                    self.assertTrue(record["conforms"], record)
                    # Each write is whole or absent: CT failed by the direct result, then BT passed
                    # through the handle, and nothing else.
                    stages = {entry["stage"]: entry["status"] for entry in record["stages"]}
                    self.assertIn(stages.pop("CT"), ("not recorded", "failed"), record)
                    self.assertIn(stages.pop("BT"), ("not recorded", "passed"), record)
                    self.assertEqual(set(stages.values()), {"not recorded"}, record)
                    self.assert_port_free()
                finally:
                    self.phone("pace", "--port", PORT, "off")  # the next case unpaced

    def test_a_dead_host_fails_the_station_s_calls_at_once(self):
        station, host = self.holding_station()
        os.kill(host, signal.SIGKILL)
        started = time.monotonic()
        station.stdin.close()  # the station now calls ExitTat, which cannot reach the vendor
        self.assertEqual(station.wait(timeout=HANG), 1, "ExitTat through a dead host failed")
        self.assertLess(time.monotonic() - started, HANG)
        self.assert_port_free()

    def test_a_host_that_stops_answering_fails_the_call_in_bounded_time(self):
        station, host = self.holding_station()
        os.kill(host, signal.SIGSTOP)  # alive, holding the link, and silent
        self.addCleanup(lambda: os.path.exists(f"/proc/{host}") and os.kill(host, signal.SIGKILL))
        # The kernel stops one thread first, and it the others: on a loaded machine a lane
        # thread could still answer meanwhile. Only a host whose every thread stopped is silent.
        deadline = time.monotonic() + HANG
        while set(process_state(f"{host}/task/{task}") for task in os.listdir(f"/proc/{host}/task")) != {"T"}:
            self.assertLess(time.monotonic(), deadline, f"the host's threads did not all stop within {HANG} s")
            time.sleep(0.005)
        started = time.monotonic()
        station.stdin.close()  # the station now calls ExitTat, which the host never answers
        self.assertEqual(station.wait(timeout=CALL_LIMIT + HANG), 1, "ExitTat through a silent host failed")
        waited = time.monotonic() - started
        self.assertGreaterEqual(waited, CALL_LIMIT - 1, "the call failed before its limit: it was not waited on")
        self.assert_gone(host, "the silent host of an ended station")
        self.assert_port_free()


if __name__ == "__main__":
    unittest.main()
