"""Feedback that arrives late, with the Python binding (docs/patterns.md,
pattern 2; late_feedback.c is the same pattern in C).

Each decision has an observation period of 30 s: its outcome is final when
the period is over, 1 for a sale within it, else 0, and it is answered with
observed=True then. When the 120 s window ends, decisions whose period is not
over are answered observed=False (whether a decision is learned must not
depend on its outcome), and the host commits. A sale reported after its
decision was answered gets an EngineError whose kind is
"decision_not_pending": the host drops it and counts it.

Claims checked: at every commit no decision is pending and the queued
rewards are those answered as observed; every late reward is refused with
that kind and changes nothing; every observed reward reaches the scores.
Prints one line per claim and exits with status 1 when one does not hold.
"""

import random
import sys

from bv import Engine, EngineError

PERIOD = 30.0
WINDOW = 120.0
WINDOWS = 20
VISITS_PER_SECOND = 2.0
SALE_RATE = {"discount": 0.08, "shipping": 0.05}

CONFIG = {"seed": 3, "roles": [{"id": "checkout", "actions": ["discount", "shipping"]}],
          "contexts": ["web"], "learning_rate": 0.1, "exploration": 0.2, "temperature": 0.05,
          "decay": 0, "max_update": 0.1}


def main() -> int:
    rng = random.Random(7)
    claims = {"no decision pending and the observed ones queued at every commit": True,
              "every late reward refused as decision_not_pending, changing nothing": True}
    observed_total = 0
    late_total = 0
    with Engine(CONFIG) as engine:
        for window in range(WINDOWS):
            start, end = window * WINDOW, (window + 1) * WINDOW
            # The window's visits, each with its decision and, maybe, a sale.
            open_decisions = []
            now = start + rng.expovariate(VISITS_PER_SECOND)
            while now < end:
                decision = engine.choose("checkout", "web", ["discount", "shipping"])
                sale = rng.random() < SALE_RATE[decision["action"]]
                sale_at = now + rng.uniform(0, 2 * PERIOD) if sale else None
                open_decisions.append((decision["decision_id"], now, sale_at))
                now += rng.expovariate(VISITS_PER_SECOND)
            # Periods over within the window are final; the others are not known yet.
            answered_observed = 0
            late_sales = []
            for decision_id, issued, sale_at in open_decisions:
                final = issued + PERIOD <= end
                if final:
                    sold = sale_at is not None and sale_at <= issued + PERIOD
                    engine.feedback(decision_id, 1.0 if sold else 0.0, observed=True)
                    answered_observed += 1
                else:
                    engine.feedback(decision_id, 0.0, observed=False)
                if sale_at is not None and (not final or sale_at > issued + PERIOD):
                    late_sales.append(decision_id)
            state = engine.inspect()
            if state["pending"] != 0 or state["queued"] != answered_observed:
                claims["no decision pending and the observed ones queued at every commit"] = False
            observed_total += answered_observed
            engine.commit()
            # A sale told after its decision was answered: stale, and harmless.
            for decision_id in late_sales:
                before = engine.inspect()
                try:
                    engine.feedback(decision_id, 1.0)
                    refused = False
                except EngineError as error:
                    refused = error.kind == "decision_not_pending"
                if not refused or engine.inspect() != before:
                    claims["every late reward refused as decision_not_pending, changing nothing"] = False
                late_total += 1
        samples = sum(cell["samples"] for cell in engine.inspect()["cells"])
    claims[f"every observed reward reached the scores ({observed_total} rewards, "
           f"{late_total} late ones dropped)"] = samples == observed_total and late_total > 0
    for claim, holds in claims.items():
        print(f"{'yes' if holds else 'NO '} {claim}")
    return 0 if all(claims.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
