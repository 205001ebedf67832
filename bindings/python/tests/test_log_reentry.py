"""A log's stream and a signal handler may call the engine again at any point
of a request: each such call is served, never left waiting for the engine's
own lock. Every case runs in a child process with a time limit, so that a
hang fails the test instead of stopping the suite."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

from support import SMALL

# Seconds a child may take; each needs well under one.
LIMIT = 120


def run_child(test, script):
    """Runs `script` with the package of this interpreter; fails `test` when it
    hangs or ends other than with status 0."""
    prelude = f"import bv, io, os, signal, sys, threading\nSMALL = {SMALL!r}\n"
    try:
        child = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(script)],
                               capture_output=True, text=True, timeout=LIMIT, check=False)
    except subprocess.TimeoutExpired as expired:
        test.fail(f"the child hung: {expired.stdout}{expired.stderr}")
    test.assertEqual(child.returncode, 0, child.stderr)
    return child.stdout


class ReentryTest(unittest.TestCase):
    def test_a_stream_whose_write_calls_the_engine_is_served(self):
        out = run_child(self, """
            class Calling(io.StringIO):
                def write(self, text):
                    if engine is not None and not engine.closed:
                        engine.inspect()  # an engine call while its log writes
                    return super().write(text)
            engine = None
            target = Calling()
            engine = bv.Engine(SMALL, log=target)
            for _ in range(3):
                decision = engine.choose("r", "c", ["a", "b"])
                engine.feedback(decision["decision_id"], 1)
                engine.commit()
            engine.close()
            lines = target.getvalue().splitlines()
            # The header, 9 calls, and an inspect for each write that found the engine open.
            print(len(lines) >= 10, all(line.startswith('{"') and line.endswith("}") for line in lines))
        """)
        self.assertEqual(out, "True True\n")

    def test_a_stream_whose_write_closes_the_engine_is_served(self):
        out = run_child(self, """
            class Closing(io.StringIO):
                def write(self, text):
                    if engine is not None:
                        engine.close()
                    return super().write(text)
            engine = None
            target = Closing()
            engine = bv.Engine(SMALL, log=target)
            engine.choose("r", "c", ["a"])
            try:
                engine.commit()  # its write closes the engine; the commit has run
            except ValueError as error:
                print("refused:", error)
            try:
                engine.inspect()
            except ValueError as error:
                print("then:", error)
            print(len(target.getvalue().splitlines()))
        """)
        self.assertEqual(out, "then: operation on a closed engine\n3\n")

    def test_a_signal_handler_that_closes_the_engine_never_hangs(self):
        # A thread signals the process at moments spread over the requests,
        # many times over; the handler closes the engine and its log.
        for target in ("path", "text file"):
            with self.subTest(target), tempfile.TemporaryDirectory() as folder:
                out = run_child(self, f"""
                    closed = 0
                    def on_term(signum, frame):
                        global closed
                        engine.close()
                        closed += 1
                    signal.signal(signal.SIGTERM, on_term)
                    for round in range(200):
                        log = (os.path.join({folder!r}, f"{{round}}.jsonl") if {target!r} == "path"
                               else io.StringIO())
                        engine = bv.Engine(SMALL, log=log)
                        timer = threading.Timer(0.0002 * (round % 20), os.kill, (os.getpid(), signal.SIGTERM))
                        timer.start()
                        try:
                            for step in range(100000):
                                decision = engine.choose("r", "c", ["a", "b"])
                                engine.feedback(decision["decision_id"], 0.5)
                                if step % 7 == 0:
                                    engine.commit()
                        except ValueError:
                            pass  # closed by the handler
                        timer.join()
                        engine.close()
                    print(closed)
                """)
                self.assertEqual(out, "200\n")


if __name__ == "__main__":
    unittest.main()
