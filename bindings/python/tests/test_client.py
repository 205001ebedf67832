"""bv.Client against a running bv-serve: the same answers as a local Engine,
the same error kinds, batches, tokens, keep-alive, and a retry after a
dropped connection that gets the first answer and decides nothing twice."""

import json
import unittest

from bv import Client, Engine, EngineError, ServiceError
from serve_fixture import SERVE, SKIP_MESSAGE, Proxy, Service
from support import LEARNING, SMALL, train


def key_of(head):
    """The Idempotency-Key of a request's head."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"idempotency-key":
            return value.strip().decode()
    return None


@unittest.skipIf(SERVE is None, SKIP_MESSAGE)
class ClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service({"learning": LEARNING, "small": SMALL, "mirror": LEARNING,
                               "crowded": LEARNING})

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def client(self, engine="small", **options):
        client = Client(self.service.url, engine, **options)
        self.addCleanup(client.close)
        return client

    def test_the_same_answers_as_a_local_engine(self):
        client = self.client("learning")
        with Engine(LEARNING) as engine:
            for target in (engine, client):
                train(target, 3)
            decision = client.choose("pick", "morning", ["x", "y"])
            self.assertEqual(decision, engine.choose("pick", "morning", ["x", "y"]))
            self.assertEqual(client.choose("pick", "evening", ["x", "z"], baseline=True),
                             engine.choose("pick", "evening", ["x", "z"], baseline=True))
            self.assertEqual(client.feedback(decision["decision_id"], 0.5, observed=False),
                             engine.feedback(decision["decision_id"], 0.5, observed=False))
            self.assertEqual(client.commit(), engine.commit())
            self.assertEqual(client.age(2), engine.age(2))
            self.assertEqual(client.inspect(), engine.inspect())
            self.assertEqual(client.request({"op": "inspect"}), engine.request({"op": "inspect"}))
            self.assertEqual(client.request('["inspect"]'), engine.request('["inspect"]'))
            snapshot = engine.snapshot()
            self.assertEqual(client.snapshot(), snapshot)
            # A snapshot restored into another engine, as a dict and as text.
            mirror = self.client("mirror")
            self.assertEqual(mirror.restore(snapshot), engine.inspect())
            self.assertEqual(mirror.restore(json.dumps(snapshot)), engine.inspect())
            self.assertEqual(mirror.snapshot(), snapshot)

    def test_the_library_refusals_keep_their_kind(self):
        client = self.client()
        cases = [
            ("feedback for no decision", "feedback", (999999, 0.5), "decision_not_pending"),
            ("a reward out of range", "feedback", (1, 2.0), "invalid_reward"),
            ("an unknown context", "choose", ("r", "nowhere", ["a"]), "unknown_role_or_context"),
            ("an action outside the role", "choose", ("r", "c", ["zz"]), "invalid_allowed"),
            ("steps out of range", "age", (0,), "invalid_steps"),
            ("bad JSON", "request", ('{"op":',), "invalid_request"),
            ("an unknown operation", "request", ({"op": "fly"},), "invalid_request"),
        ]
        with Engine(SMALL) as engine:
            for what, method, arguments, kind in cases:
                with self.subTest(what):
                    with self.assertRaises(EngineError) as local:
                        getattr(engine, method)(*arguments)
                    with self.assertRaises(EngineError) as remote:
                        getattr(client, method)(*arguments)
                    self.assertEqual(remote.exception.kind, kind)
                    # The message is the library's own, as a local engine says it.
                    self.assertEqual(remote.exception.message, local.exception.message)

    def test_the_service_errors_are_their_own(self):
        cases = [
            ("an unknown engine", lambda: self.client("nope").inspect(), 404, "unknown engine"),
            ("a batch with a commit", lambda: self.client().batch([{"op": "commit"}]), 400, None),
            ("a restore of no JSON", lambda: self.client().restore("{"), 400, None),
            # Answered before the body is read, and the connection closed.
            ("a body over 2 MiB", lambda: self.client().request("[" + " " * (2 << 20) + "]"), 413,
             "request body exceeds 2 MiB"),
        ]
        for what, call, status, message in cases:
            with self.subTest(what), self.assertRaises(ServiceError) as caught:
                call()
            self.assertEqual(caught.exception.status, status)
            if message is not None:
                self.assertEqual(caught.exception.message, message)

    def test_a_batch_answers_each_request(self):
        client = self.client()
        client.commit()
        envelopes = client.batch([{"op": "choose", "role": "r", "context": "c", "allowed": ["a"]},
                                  ["feedback", 999999, 1, True],
                                  '{"op":"choose","role":"r","context":"c","allowed":["b"]}'])
        self.assertEqual([item["ok"] for item in envelopes], [True, False, True])
        self.assertEqual(envelopes[0]["data"]["action"], "a")
        self.assertEqual(envelopes[1]["error"], "unknown, stale or already consumed decision")
        self.assertEqual(envelopes[2]["data"]["decision_id"], envelopes[0]["data"]["decision_id"] + 1)
        self.assertEqual(client.batch([]), [])

    def test_the_pending_limit_is_the_library_kind_after_the_retries(self):
        client = self.client("crowded", retries=0)
        client.commit()
        choose = {"op": "choose", "role": "pick", "context": "morning", "allowed": ["x"]}
        self.assertTrue(all(item["ok"] for item in client.batch([choose] * 1000)))
        with self.assertRaises(EngineError) as caught:
            for _ in range(30):
                client.choose("pick", "morning", ["x"])
        self.assertEqual(caught.exception.kind, "pending_limit_reached")
        client.commit()

    def test_one_connection_is_kept_alive(self):
        proxy = Proxy(self.service.port)
        self.addCleanup(proxy.close)
        client = Client(proxy.url, "small")
        self.addCleanup(client.close)
        for _ in range(3):
            client.inspect()
            client.commit()
        self.assertEqual(proxy.connections, 1)

    def test_a_dropped_connection_is_retried_with_the_first_answer(self):
        direct = self.client()
        direct.commit()
        proxy = Proxy(self.service.port, drops=1)
        self.addCleanup(proxy.close)
        client = Client(proxy.url, "small")
        self.addCleanup(client.close)
        decision = client.choose("r", "c", ["a", "b"])
        # The service answered the first connection; the client saw nothing
        # of it, sent again with the same key and got that answer.
        self.assertEqual(proxy.connections, 2)
        self.assertEqual(len(proxy.swallowed), 1)
        self.assertEqual(decision, json.loads(proxy.swallowed[0])["data"])
        # No second decision was made: the next one follows it.
        self.assertEqual(direct.choose("r", "c", ["a"])["decision_id"], decision["decision_id"] + 1)
        self.assertTrue(direct.feedback(decision["decision_id"], 1.0))

    def test_a_busy_answer_is_retried_with_the_same_key(self):
        proxy = Proxy(self.service.port, busy=2)
        self.addCleanup(proxy.close)
        client = Client(proxy.url, "small")
        self.addCleanup(client.close)
        client.commit()
        self.assertEqual(proxy.connections, 3)
        keys = [key_of(head) for head in proxy.heads]
        self.assertEqual(len(keys), 3)
        self.assertEqual(keys, [keys[0]] * 3)
        self.assertRegex(keys[0], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        # Once the retries are spent, the refusal is the library's kind.
        proxy = Proxy(self.service.port, busy=2)
        self.addCleanup(proxy.close)
        with Client(proxy.url, "small", retries=1) as client, self.assertRaises(EngineError) as caught:
            client.commit()
        self.assertEqual(caught.exception.kind, "pending_limit_reached")

    def test_without_retries_a_dropped_connection_is_raised(self):
        proxy = Proxy(self.service.port, drops=1)
        self.addCleanup(proxy.close)
        client = Client(proxy.url, "small", retries=0)
        self.addCleanup(client.close)
        with self.assertRaises(ConnectionError):
            client.inspect()
        # The next call opens a new connection.
        self.assertIn("cells", client.inspect())

    def test_arguments_checked_before_sending(self):
        cases = [
            ("a url of another scheme", lambda: Client("ftp://127.0.0.1", "small"), ValueError),
            ("no engine", lambda: Client(self.service.url, ""), ValueError),
            ("a token over two lines", lambda: Client(self.service.url, "small", token="a\nb"), ValueError),
            ("negative retries", lambda: Client(self.service.url, "small", retries=-1), ValueError),
            ("allowed as one str", lambda: self.client().choose("r", "c", "a"), TypeError),
            ("steps as a float", lambda: self.client().age(1.0), TypeError),
        ]
        for what, call, error in cases:
            with self.subTest(what), self.assertRaises(error):
                call()


@unittest.skipIf(SERVE is None, SKIP_MESSAGE)
class TokenTest(unittest.TestCase):
    def test_tokens_and_their_scopes(self):
        service = Service({"small": SMALL}, tokens={"reader": {"small": "read"}, "writer": {"*": "write"}})
        self.addCleanup(service.stop)
        cases = [
            ("no token", None, lambda client: client.inspect(), 401),
            ("an unknown token", "nope", lambda client: client.inspect(), 401),
            ("a read token commits", "reader", lambda client: client.commit(), 403),
            ("a write token restores", "writer", lambda client: client.restore({}), 403),
        ]
        for what, token, call, status in cases:
            with self.subTest(what), Client(service.url, "small", token=token) as client:
                with self.assertRaises(ServiceError) as caught:
                    call(client)
                self.assertEqual(caught.exception.status, status)
        with Client(service.url, "small", token="writer") as client:
            self.assertEqual(client.commit(), client.inspect())
            self.assertNotIn("writer", repr(client))


if __name__ == "__main__":
    unittest.main()
