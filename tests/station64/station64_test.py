"""A 64-bit station on the desk, as processes under 64-bit Wine beside the 32-bit tools.

It marks a phone that the 32-bit tool then reads; killed with its link open, it leaves its
port free and no host behind, its host having closed the link; a call through a host that
was killed fails at once. STAGEMARK_RUNNER is the Wine wrapper, STAGEMARK_BIN the folder of
the two libraries, the host, the stand-ins and the 32-bit tools, STAGEMARK_STATION64 and
STAGEMARK_FAULTY_STATION64 the 64-bit examples/station.c and tests/faulty_station.c.
"""
import os
import subprocess
import tempfile
import time
import unittest

RUNNER = os.environ["STAGEMARK_RUNNER"]
BIN = os.environ["STAGEMARK_BIN"]
STATION = os.environ["STAGEMARK_STATION64"]
FAULTY = os.environ["STAGEMARK_FAULTY_STATION64"]
PORT = "5"
# A Windows process takes a second or more under Wine on a loaded machine; past this, a hang.
HANG = 120


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Station64(unittest.TestCase):
    def setUp(self):
        self.desk = tempfile.TemporaryDirectory(prefix="station64-")
        os.chmod(self.desk.name, 0o700)
        self.env = dict(os.environ, STAGEMARK_SIM_DIR=windows_path(self.desk.name))
        self.tool("stagemark-phone.exe", "insert", "--port", PORT, "--bsn", "3579024680")

    def tearDown(self):
        self.desk.cleanup()

    def run_program(self, program, *args):
        return subprocess.run([RUNNER, program, *args], env=self.env, capture_output=True, text=True,
                              timeout=HANG)

    def tool(self, name, *args):
        run = self.run_program(os.path.join(BIN, name), *args)
        self.assertEqual(run.returncode, 0, f"{name} {' '.join(args)}: {run.stderr}")
        return run.stdout

    def test_a_64_bit_station_marks_a_phone_that_the_32_bit_tool_reads(self):
        self.tool("stagemark-phone.exe", "set", "--port", PORT, "BSN=passed")
        run = self.run_program(STATION, PORT, "BT", "BSN")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        status = self.tool("stagemark.exe", "status", "--port", PORT)
        self.assertRegex(status, r"BT\s+passed")
        trace = self.tool("stagemark-phone.exe", "trace", "--port", PORT)
        self.assertRegex(trace, r"write\s+ok\s+record 1000, 1036 bytes", trace)

    def test_a_killed_station_leaves_its_port_free(self):
        station = subprocess.Popen([RUNNER, FAULTY, "hold", PORT], env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(station.stdout.close)
        self.addCleanup(station.kill)
        self.assertEqual(station.stdout.readline(), "holding\n", "the station opened its link")
        station.kill()
        station.wait(timeout=HANG)
        started = time.monotonic()
        self.tool("stagemark-phone.exe", "set", "--port", PORT, "CT=failed")
        self.assertLess(time.monotonic() - started, HANG)
        trace = self.tool("stagemark-phone.exe", "trace", "--port", PORT)
        closes = [line for line in trace.splitlines() if " close " in line]
        self.assertEqual(len(closes), 1, f"the host closed the link its station left open:\n{trace}")
        self.assertIn(f"ended with its link on COM{PORT} open", trace, "the station's mistake is traced")


if __name__ == "__main__":
    unittest.main()
