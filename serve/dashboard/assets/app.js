// The dashboard's script: polls the service's own routes and draws plain SVG.
"use strict";

const csrf = document.querySelector('meta[name="bv-csrf"]').content;
const tokensOn = document.querySelector('meta[name="bv-tokens"]').content === "true";
const POLL_MS = 1000;
const SHOWN_ENCOUNTERS = 200; // encounters on the reward chart
const SMOOTHING = 20;         // encounters in each point's moving mean
const SHOWN_RATES = 120;      // polls on the traffic chart
const SVG = "http://www.w3.org/2000/svg";

const $ = (id) => document.getElementById(id);
let engine = null;
let view = null; // what the page has read of the chosen engine's log
let traffic = { last: null, rates: [] };
let evaluationId = null;

function freshView() {
  return { after: 0, decisions: new Map(), current: emptyEncounter(), encounters: [], seen: 0 };
}
function emptyEncounter() {
  return { learned: 0, learnedN: 0, baseline: 0, baselineN: 0 };
}

async function call(path, options = {}) {
  const headers = Object.assign({}, options.headers || {});
  const token = sessionStorage.getItem("bv-token");
  if (token) headers.Authorization = "Bearer " + token;
  const response = await fetch(path, Object.assign({}, options, { headers }));
  if (response.status === 401 && tokensOn) {
    $("token-form").hidden = false;
    throw new Error("a bearer token is needed");
  }
  const text = await response.text();
  if (!response.ok) {
    let message = text;
    try { message = JSON.parse(text).error || text; } catch (e) { /* not JSON */ }
    throw new Error(response.status + ": " + message);
  }
  return text;
}

function show(message) { $("status").textContent = message; }

// ---- the log: rewards of learned and baseline decisions per encounter ----

function readLog(text) {
  let read = 0;
  for (const line of text.split("\n")) {
    if (!line) continue;
    const entry = JSON.parse(line);
    if (entry.seq === undefined) continue; // a run's header
    view.after = entry.seq;
    read += 1;
    const request = entry.request || {};
    if (request.op === "choose" && entry.decision) {
      view.decisions.set(entry.decision.id, entry.decision.baseline === true);
    } else if (request.op === "feedback" && entry.ok === true && request.observed !== false) {
      const baseline = view.decisions.get(request.decision_id);
      if (baseline === undefined) continue;
      view.decisions.delete(request.decision_id);
      const reward = Number(request.reward);
      if (baseline) { view.current.baseline += reward; view.current.baselineN += 1; }
      else { view.current.learned += reward; view.current.learnedN += 1; }
    } else if (request.op === "commit" && entry.ok === true) {
      if (view.current.learnedN + view.current.baselineN > 0) {
        view.encounters.push(view.current);
        view.seen += 1;
      }
      if (view.encounters.length > SHOWN_ENCOUNTERS + SMOOTHING) view.encounters.shift();
      view.current = emptyEncounter();
      view.decisions.clear(); // a commit settles every pending decision
    }
  }
  return read;
}

function movingMeans(key, countKey) {
  const points = [];
  const list = view.encounters;
  for (let i = Math.max(0, list.length - SHOWN_ENCOUNTERS); i < list.length; ++i) {
    let sum = 0, n = 0;
    for (let k = Math.max(0, i - SMOOTHING + 1); k <= i; ++k) { sum += list[k][key]; n += list[k][countKey]; }
    points.push(n === 0 ? null : sum / n);
  }
  return points;
}

function element(name, attributes, parent) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (parent) parent.appendChild(node);
  return node;
}

// A line chart of series [{points, cls, label}] over a fixed or fitted range.
function drawLines(svg, series, range) {
  svg.replaceChildren();
  const width = 640, height = Number(svg.getAttribute("viewBox").split(" ")[3]);
  const left = 44, right = 110, top = 10, bottom = 22;
  const values = series.flatMap((s) => s.points.filter((v) => v !== null));
  let [low, high] = range || [Math.min(0, ...values), Math.max(1, ...values)];
  if (high === low) high = low + 1;
  const count = Math.max(2, ...series.map((s) => s.points.length));
  const x = (i) => left + (i / (count - 1)) * (width - left - right);
  const y = (v) => top + (1 - (v - low) / (high - low)) * (height - top - bottom);
  element("line", { class: "axis", x1: left, y1: y(low), x2: width - right, y2: y(low) }, svg);
  element("line", { class: "axis", x1: left, y1: top, x2: left, y2: height - bottom }, svg);
  for (const v of [low, (low + high) / 2, high]) {
    element("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end" }, svg).textContent = v.toFixed(2);
  }
  series.forEach((s, n) => {
    let d = "";
    s.points.forEach((v, i) => { if (v !== null) d += (d ? " L" : "M") + x(i).toFixed(1) + " " + y(v).toFixed(1); });
    if (d) element("path", { class: s.cls, d }, svg);
    element("line", { class: s.cls, x1: width - right + 8, y1: top + 8 + n * 18, x2: width - right + 28, y2: top + 8 + n * 18 }, svg);
    element("text", { x: width - right + 32, y: top + 12 + n * 18 }, svg).textContent = s.label;
  });
}

function drawRewards() {
  const svg = $("rewards");
  svg.dataset.encounters = String(view.seen);
  drawLines(svg, [
    { points: movingMeans("learned", "learnedN"), cls: "learned", label: "learned" },
    { points: movingMeans("baseline", "baselineN"), cls: "baseline", label: "baseline" },
  ], [-1, 1]);
}

// ---- the heat map: the engine's probabilities, role × context ----

function drawHeatmap(inspection) {
  const cells = inspection.cells || [];
  const roles = new Map();
  for (const cell of cells) {
    if (!roles.has(cell.role)) roles.set(cell.role, { contexts: [], actions: [], p: new Map() });
    const role = roles.get(cell.role);
    if (!role.contexts.includes(cell.context)) role.contexts.push(cell.context);
    if (!role.actions.includes(cell.action)) role.actions.push(cell.action);
    role.p.set(cell.context + "\u0000" + cell.action, cell.probability);
  }
  const box = $("heatmap");
  box.replaceChildren();
  for (const [name, role] of roles) {
    const table = document.createElement("table");
    table.className = "heat";
    table.createCaption().textContent = name;
    const head = table.createTHead().insertRow();
    head.appendChild(document.createElement("th"));
    for (const action of role.actions) {
      const th = document.createElement("th");
      th.textContent = action;
      head.appendChild(th);
    }
    const body = table.createTBody();
    for (const context of role.contexts) {
      const row = body.insertRow();
      const th = document.createElement("th");
      th.textContent = context;
      row.appendChild(th);
      for (const action of role.actions) {
        const td = row.insertCell();
        const p = role.p.get(context + "\u0000" + action);
        td.textContent = p === undefined ? "" : p.toFixed(2);
        if (p !== undefined) {
          td.dataset.p = String(p);
          td.style.background = `rgba(0, 114, 178, ${p.toFixed(3)})`;
          td.style.color = p > 0.55 ? "#fff" : "#222";
        }
      }
    }
    box.appendChild(table);
  }
}

// ---- /metrics: decisions a second, latency, the engine's gauges ----

function readMetrics(text) {
  const figures = { buckets: [], count: 0, requests: 0 };
  for (const line of text.split("\n")) {
    if (!line || line.startsWith("#")) continue;
    const space = line.lastIndexOf(" ");
    const name = line.slice(0, space), value = Number(line.slice(space + 1));
    if (name === "bv_decisions_total") figures.decisions = value;
    else if (name.startsWith("bv_request_seconds_bucket")) {
      const le = /le="([^"]+)"/.exec(name)[1];
      figures.buckets.push([le === "+Inf" ? Infinity : Number(le), value]);
    } else if (name === "bv_request_seconds_count") figures.count = value;
    else if (name.startsWith("bv_requests_total")) figures.requests += value;
    else if (name === `bv_engine_pending{engine="${engine}"}`) figures.pending = value;
  }
  return figures;
}

function quantile(buckets, count, q) {
  for (const [le, cumulative] of buckets) if (cumulative >= q * count) return le;
  return Infinity;
}

function seconds(le) {
  if (le === Infinity) return "over 1 s";
  return le < 0.001 ? "≤ " + (le * 1e6).toFixed(0) + " µs" : "≤ " + (le * 1e3).toFixed(le < 0.01 ? 2 : 0) + " ms";
}

function showMetrics(figures) {
  const now = performance.now();
  if (traffic.last && figures.decisions !== undefined) {
    const rate = (figures.decisions - traffic.last.decisions) / ((now - traffic.last.time) / 1000);
    traffic.rates.push(Math.max(0, rate));
    if (traffic.rates.length > SHOWN_RATES) traffic.rates.shift();
    $("rate").textContent = rate.toFixed(1);
  }
  traffic.last = { decisions: figures.decisions, time: now };
  $("requests").textContent = String(figures.requests);
  if (figures.count > 0) {
    $("p50").textContent = seconds(quantile(figures.buckets, figures.count, 0.5));
    $("p99").textContent = seconds(quantile(figures.buckets, figures.count, 0.99));
  }
  if (figures.pending !== undefined) $("pending").textContent = String(figures.pending);
  drawLines($("traffic"), [{ points: traffic.rates, cls: "rate", label: "decisions/s" }]);
}

function bytes(n) {
  return n < 1024 ? n + " B" : n < 1048576 ? (n / 1024).toFixed(1) + " KiB" : (n / 1048576).toFixed(1) + " MiB";
}

function showStorage(list) {
  const select = $("engine");
  const names = list.map((e) => e.name);
  if ([...select.options].map((o) => o.value).join() !== names.join()) {
    select.replaceChildren(...names.map((n) => new Option(n, n)));
    if (engine && names.includes(engine)) select.value = engine;
  }
  if (!engine && names.length > 0) chooseEngine(names[0]);
  const mine = list.find((e) => e.name === engine);
  if (!mine) return;
  $("log-size").textContent = `${mine.log_requests} requests, ${bytes(mine.log_bytes)}`;
  $("snapshot-size").textContent = `${mine.snapshots} kept, ${bytes(mine.snapshot_bytes)}`;
  $("snapshot-lag").textContent = String(mine.snapshot_lag);
}

function chooseEngine(name) {
  engine = name;
  view = freshView();
  $("engine").value = name;
}

async function poll() {
  try {
    showStorage(JSON.parse(await call("/v1/dashboard/engines")));
    if (engine) {
      // Read the log part by part until it is caught up, a few parts a poll.
      for (let part = 0; part < 5; ++part) {
        if (readLog(await call(`/v1/engines/${encodeURIComponent(engine)}/log?after=${view.after}`)) === 0) break;
      }
      drawRewards();
      const inspection = JSON.parse(await call(`/v1/engines/${encodeURIComponent(engine)}/inspect`));
      if (inspection.ok) drawHeatmap(inspection.data);
      showMetrics(readMetrics(await call("/metrics")));
    }
    show("updated " + new Date().toLocaleTimeString());
  } catch (error) {
    show(error.message);
  }
  setTimeout(poll, POLL_MS);
}

// ---- evaluations ----

async function startEvaluation(event) {
  event.preventDefault();
  const form = new FormData($("evaluate-form"));
  const query = [];
  for (const [name, value] of form) {
    const text = String(value).replace(/\s+/g, "");
    if (text) query.push(encodeURIComponent(name) + "=" + text.split(",").map(encodeURIComponent).join(","));
  }
  $("apply").hidden = true;
  $("verdict").textContent = "";
  $("table").textContent = "";
  $("migration").textContent = "";
  try {
    const answer = await call(`/v1/engines/${encodeURIComponent(engine)}/evaluations?${query.join("&")}`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: "{}",
    });
    evaluationId = JSON.parse(answer).id;
    watchEvaluation(engine, evaluationId);
  } catch (error) {
    $("evaluation-state").textContent = error.message;
  }
}

async function watchEvaluation(name, id) {
  let job;
  try {
    job = JSON.parse(await call(`/v1/engines/${encodeURIComponent(name)}/evaluations/${id}`));
  } catch (error) {
    $("evaluation-state").textContent = error.message;
    return;
  }
  const progress = $("progress");
  progress.hidden = job.state === "done" || job.state === "failed";
  progress.max = Math.max(1, job.total);
  progress.value = job.done;
  $("evaluation-state").textContent = `evaluation ${job.id}: ${job.state}` +
    (job.total ? ` (${job.done} of ${job.total} replays)` : "") + (job.error ? ": " + job.error : "");
  $("evaluation-state").dataset.state = job.state;
  if (job.state === "queued" || job.state === "running") {
    setTimeout(() => watchEvaluation(name, id), 500);
    return;
  }
  if (job.state !== "done") return;
  $("table").textContent = job.table;
  $("verdict").textContent = job.report.verdict ? job.report.verdict.summary : "";
  $("apply").hidden = !job.pick;
}

async function applyPick() {
  if (!window.confirm("Migrate the picked configuration into engine " + engine +
                      "? Its learned cells are carried over by the migrator's rules.")) return;
  try {
    const answer = await call(`/v1/engines/${encodeURIComponent(engine)}/evaluations/${evaluationId}/apply`, {
      method: "POST", headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf }, body: "{}",
    });
    $("migration").textContent = JSON.stringify(JSON.parse(answer).report, null, 2);
    $("migration").dataset.applied = "true";
    $("apply").hidden = true;
  } catch (error) {
    $("migration").textContent = error.message;
  }
}

$("engine").addEventListener("change", (event) => chooseEngine(event.target.value));
$("evaluate-form").addEventListener("submit", startEvaluation);
$("apply").addEventListener("click", applyPick);
$("token-form").addEventListener("submit", (event) => {
  event.preventDefault();
  sessionStorage.setItem("bv-token", $("token").value);
  $("token").value = "";
  $("token-form").hidden = true;
});
if (tokensOn && !sessionStorage.getItem("bv-token")) $("token-form").hidden = false;
poll();
