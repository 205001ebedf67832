"""Tests of the decision log that Engine(config, log=...) writes."""

import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from bv import Engine, EngineError, LogError
from support import LOG_CASES, SMALL, recorded_engine, same_build

# A configuration text with a line break and a carriage return, as a host
# might keep it in a file.
CONFIG_TEXT = ('{"seed":0,"roles":[{"id":"r","actions":["a","b"]}],\r\n"contexts":["c"],'
               '"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1}')

# (request text, whether the log holds it): every kind of request the log
# keeps or leaves out.
REQUESTS = [
    ('{"op":"choose",\n"role":"r","context":"c","allowed":["b","a"]}', True),
    ('["feedback",1,1,true]', True),
    ('{"op":"age","steps":0}', True),          # refused by the engine: logged
    ('{"op":"chose"}', False),                 # never read: not logged
    ('not JSON at all', False),
    ('{"op":"inspect"}' + " " * (2 * 1024 * 1024), False),  # over the size limit
    ('{"op":"commit"}', True),
]

# The log of CONFIG_TEXT and REQUESTS, as docs/decision-log.md defines it
# (the library's build id set to zeros).
EXPECTED_LOG = (
    '{"seq":1,"bv_log":2,"run":1,"library":{"build":"0000000000000000","version":"1.0.0"},'
    '"config":{"seed":0,"roles":[{"id":"r","actions":["a","b"]}],  "contexts":["c"],'
    '"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1}}\n'
    '{"seq":2,"request":{"op":"choose", "role":"r","context":"c","allowed":["b","a"]},'
    '"decision":{"action":"b","baseline":false,"id":1,"probabilities":[0.5,0.5]}}\n'
    '{"seq":3,"request":["feedback",1,1,true],"ok":true}\n'
    '{"seq":4,"request":{"op":"age","steps":0},"error":"age requires a clean encounter boundary"}\n'
    '{"seq":5,"request":{"op":"commit"},"ok":true}\n'
)


def run_requests(engine):
    """Send REQUESTS as texts; returns each answer's data or error message."""
    answers = []
    for text, _ in REQUESTS:
        try:
            answers.append(engine.request(text))
        except EngineError as error:
            answers.append(error.message)
    return answers


class FailingFile(io.StringIO):
    """A text file whose writes fail from the `fail_at`-th on."""

    def __init__(self, fail_at):
        super().__init__()
        self.writes = 0
        self.fail_at = fail_at

    def write(self, text):
        self.writes += 1
        if self.writes >= self.fail_at:
            raise OSError(28, "No space left on device")
        return super().write(text)


class DecisionLogTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = Path(scratch.name)

    def test_the_log_of_request_texts_byte_for_byte(self):
        path = self.folder / "run.jsonl"
        with Engine(CONFIG_TEXT) as plain:
            expected_answers = run_requests(plain)
        targets = {"path": lambda: path, "str path": lambda: str(path),
                   "text file": io.StringIO}
        for name, make_target in targets.items():
            with self.subTest(name):
                path.unlink(missing_ok=True)
                target = make_target()
                with Engine(CONFIG_TEXT, log=target) as engine:
                    self.assertEqual(run_requests(engine), expected_answers)
                written = (target.getvalue() if isinstance(target, io.StringIO)
                           else path.read_bytes().decode("utf-8"))
                self.assertEqual(same_build(written), EXPECTED_LOG)
        self.assertTrue(all(json.loads(line) for line in EXPECTED_LOG.splitlines()))

    def test_method_calls_are_logged_with_the_texts_they_send(self):
        path = self.folder / "methods.jsonl"
        engine = recorded_engine(SMALL, log=path)
        with engine:
            decision = engine.choose("r", "c", ["a", "b"], baseline=True)
            engine.feedback(decision["decision_id"], -0.25, observed=False)
            with self.assertRaises(EngineError):
                engine.choose("r", "nowhere", ["a"])
            engine.commit()
            engine.snapshot()
            engine.restore(engine.snapshot())
        lines = path.read_bytes().split(b"\n")
        self.assertEqual(lines[-1], b"")
        header, entries = json.loads(lines[0]), [json.loads(line) for line in lines[1:-1]]
        self.assertEqual(header["config"], SMALL)
        self.assertEqual((header["bv_log"], header["library"]["version"]), (2, "1.0.0"))
        self.assertEqual([json.dumps(e["request"]).encode() for e in entries],
                         [json.dumps(json.loads(t)).encode() for t in engine.recorder.requests])
        self.assertEqual(["error" not in e for e in entries],
                         [True, True, False, True, True, True, True])
        self.assertEqual(entries[0]["request"],
                         {"op": "choose", "role": "r", "context": "c", "allowed": ["a", "b"],
                          "baseline": True})

    def test_lines_reach_the_file_at_each_commit(self):
        path = self.folder / "flushed.jsonl"
        with Engine(SMALL, log=path) as engine:
            self.assertEqual(len(path.read_bytes().splitlines()), 1)  # the header
            for encounter in range(1, 4):
                decision = engine.choose("r", "c", ["a", "b"])
                engine.feedback(decision["decision_id"], 0.5)
                engine.request(["commit"])  # the array form is a commit too
                self.assertEqual(len(path.read_bytes().splitlines()), 1 + 3 * encounter)
            engine.inspect()
        self.assertEqual(len(path.read_bytes().splitlines()), 11)

    def test_a_log_is_appended_to(self):
        path = self.folder / "twice.jsonl"
        for _ in range(2):
            with Engine(SMALL, log=path) as engine:
                engine.inspect()
        lines = path.read_bytes().splitlines()
        self.assertEqual(len(lines), 4)
        # The second run's seq goes on; its run id is its header's seq.
        self.assertEqual(lines[0].replace(b'"seq":1,', b'"seq":3,').replace(b'"run":1,', b'"run":3,'),
                         lines[2])

    def test_no_log_for_an_engine_that_could_not_be_created(self):
        path = self.folder / "never.jsonl"
        with self.assertRaises(EngineError):
            Engine({"seed": 0}, log=path)
        self.assertFalse(path.exists())

    def test_a_given_file_is_flushed_and_left_open(self):
        target = io.StringIO()
        Engine(SMALL, log=target).close()
        self.assertFalse(target.closed)
        self.assertEqual(target.getvalue().count("\n"), 1)

    def test_a_log_that_cannot_be_opened_or_written_raises(self):
        with self.assertRaises(FileNotFoundError):
            Engine(SMALL, log=self.folder / "missing" / "log.jsonl")
        with self.assertRaises(TypeError):
            Engine(SMALL, log=42)
        with self.assertRaises(LogError):
            Engine(SMALL, log=FailingFile(fail_at=1))

    def test_a_failed_line_raises_and_so_does_every_later_request(self):
        target = FailingFile(fail_at=2)  # the header, then no more
        with Engine(SMALL, log=target) as engine:
            engine.inspect()
            engine.choose("r", "c", ["a"])
            with self.assertRaisesRegex(LogError, "No space left") as raised:
                engine.commit()  # its lines are due: the write fails
            self.assertIsInstance(raised.exception.__cause__, OSError)
            with self.assertRaisesRegex(LogError, "failed earlier"):
                engine.inspect()
        self.assertEqual(target.getvalue().count("\n"), 1)

    def test_log_cells_keeps_the_whole_responses(self):
        target = io.StringIO()
        with Engine(CONFIG_TEXT, log=target, log_cells=True) as engine:
            run_requests(engine)
        lines = target.getvalue().splitlines()
        self.assertEqual(json.loads(lines[0])["bv_log"], 2)
        self.assertEqual([json.loads(line)["response"]["ok"] for line in lines[1:]],
                         [True, True, False, True])
        with self.assertRaisesRegex(ValueError, "log_cells needs a log"):
            Engine(SMALL, log_cells=True)


class LogCasesTest(unittest.TestCase):
    """The shared table of cases gives the expected logs, byte for byte, in
    both forms and to a path as to a text file."""

    def test_the_shared_cases(self):
        if not (LOG_CASES / "requests.jsonl").exists():
            self.skipTest(f"no table of cases at {LOG_CASES}")
        config = (LOG_CASES / "config.json").read_bytes()
        requests = (LOG_CASES / "requests.jsonl").read_bytes().split(b"\n")[:-1]
        with tempfile.TemporaryDirectory() as folder:
            for log_cells, expected in ((False, "expected.jsonl"), (True, "expected_cells.jsonl")):
                for target in ("path", "text file"):
                    with self.subTest(expected=expected, target=target):
                        path = Path(folder) / f"{expected}.{target}"
                        log = path if target == "path" else io.StringIO(newline="")
                        with Engine(config, log=log, log_cells=log_cells) as engine:
                            for request in requests:
                                try:
                                    engine.request(request)
                                except EngineError:
                                    pass  # a refusal is logged all the same
                        written = (path.read_bytes() if target == "path"
                                   else log.getvalue().encode("utf-8"))
                        self.assertEqual(same_build(written.decode("utf-8")).encode("utf-8"),
                                         (LOG_CASES / expected).read_bytes())


class SameLogAsBvRunTest(unittest.TestCase):
    """bv-run and the binding write the same log for the same texts."""

    def test_the_same_bytes_as_bv_run(self):
        bv_run = os.environ.get("BV_RUN")
        if not bv_run:
            self.skipTest("BV_RUN names no bv-run")
        lines = [b'{"op":"choose","role":"r","context":"c","allowed":["b","a"]}',
                 b'["feedback",1,1,true]\r',   # a carriage return before the line feed
                 b'{"op":"age","steps":0}', b'{"op":"chose"}', b'\xff',
                 b'["commit"]', b'{"op":"inspect"}']
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            (folder / "config.json").write_bytes(CONFIG_TEXT.encode())
            (folder / "requests.jsonl").write_bytes(b"\n".join(lines) + b"\n")
            run = subprocess.run([bv_run, "--log", str(folder / "bv-run.jsonl"),
                                  str(folder / "config.json"), str(folder / "requests.jsonl")],
                                 capture_output=True, check=False)
            if run.returncode == 2 and not (folder / "bv-run.jsonl").exists():
                self.skipTest("this bv-run has no --log: " + run.stderr.decode(errors="replace"))
            self.assertEqual(run.returncode, 0, run.stderr)
            with Engine(CONFIG_TEXT, log=folder / "python.jsonl") as engine:
                for line in lines:
                    try:
                        engine.request(line)
                    except EngineError:
                        pass
            self.assertEqual((folder / "python.jsonl").read_bytes(),
                             (folder / "bv-run.jsonl").read_bytes())


if __name__ == "__main__":
    unittest.main()
