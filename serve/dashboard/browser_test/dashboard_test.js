// Loads the dashboard in chromium while a load generator drives an engine,
// checks that the charts follow the decisions and rewards, runs an
// evaluation, applies its pick through the page's button and checks that
// the engine runs the new configuration with its learned cells kept. Also:
// the Host and Origin checks, the apply's token against cross-site
// requests, and the page asking for a bearer token when tokens are on.
"use strict";

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const { chromium } = require(path.join(args.modules, "playwright-core"));
// Every wait is bounded: a page that never shows what is awaited fails.
const WAIT_MS = 30000;
const children = [];

function startServer(name, extra = []) {
  const dir = path.join(args.work, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const child = spawn(args.server, ["--service", args.world, "--db", path.join(dir, "engines.db"), "--port", "0",
                                    "--sync", "off", ...extra], { stdio: ["ignore", "pipe", "inherit"] });
  children.push(child);
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const found = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (found) resolve({ child, port: Number(found[1]) });
    });
    child.on("exit", (code) => reject(new Error(`bv-serve exited with ${code} before listening`)));
  });
}

function request(port, method, target, headers = {}, body = "") {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: target, headers }, (res) => {
      let text = "";
      res.on("data", (chunk) => { text += chunk; });
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

async function json(port, target) {
  const answer = await request(port, "GET", target);
  assert.equal(answer.status, 200, target + ": " + answer.text);
  return JSON.parse(answer.text);
}

function runLoad(port, encounters, seconds, rate) {
  const child = spawn("python3", [args.load, `http://127.0.0.1:${port}`, "--engine", "shop", "--rate", String(rate),
                                  "--encounters", String(encounters), "--seconds", String(seconds)],
                      { stdio: "inherit" });
  children.push(child);
  return new Promise((resolve, reject) => child.on("exit", (code) => (code === 0 ? resolve() : reject(
    new Error("the load generator failed: " + code)))));
}

async function checkRequests(port) {
  // Another site's name in Host (DNS rebinding) and another site's page.
  const rebound = await request(port, "GET", "/v1/engines/shop/inspect", { Host: `attacker.example:${port}` });
  assert.equal(rebound.status, 421);
  const foreign = await request(port, "GET", "/metrics", { Origin: "http://attacker.example" });
  assert.equal(foreign.status, 403);
  const own = await request(port, "GET", "/metrics", { Origin: `http://127.0.0.1:${port}` });
  assert.equal(own.status, 200);
  const unsigned = await request(port, "POST", "/v1/engines/shop/evaluations/1/apply",
                                 { "Content-Type": "application/json" }, "{}");
  assert.equal(unsigned.status, 403, "an apply without the page's token must be refused");
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(args.screenshots, name), fullPage: true });
}

async function main() {
  const browser = await chromium.launch({ executablePath: args.chromium, headless: true,
                                          args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const { port } = await startServer("served");
    const load = runLoad(port, 600, 40, 60);
    const page = await browser.newPage({ viewport: { width: 1280, height: 1100 } });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`http://127.0.0.1:${port}/`);

    // The charts follow the log and the engine while the load runs.
    await page.waitForFunction(() => Number(document.getElementById("rewards").dataset.encounters) >= 20 &&
                               document.querySelectorAll("#heatmap td").length > 0, null, { timeout: WAIT_MS });
    const first = await page.evaluate(() => ({
      encounters: Number(document.getElementById("rewards").dataset.encounters),
      cells: [...document.querySelectorAll("#heatmap td")].map((td) => td.dataset.p).join(),
      path: document.querySelector("#rewards path.learned").getAttribute("d"),
    }));
    assert.ok(first.cells.split(",").length === 21, "a heat map cell for every role, context and action");
    await page.waitForFunction((before) => {
      const cells = [...document.querySelectorAll("#heatmap td")].map((td) => td.dataset.p).join();
      const now = Number(document.getElementById("rewards").dataset.encounters);
      const d = document.querySelector("#rewards path.learned").getAttribute("d");
      return now > before.encounters + 50 && cells !== before.cells && d !== before.path &&
             document.getElementById("rate").textContent !== "–";
    }, first, { timeout: WAIT_MS });
    await shot(page, "serve-dashboard.png");
    await load;
    await checkRequests(port);

    // An evaluation over a grid, its progress, its table and its verdict.
    await page.fill('input[name="temperature"]', "0.1");
    await page.fill('input[name="learning_rate"]', "0.5");
    await page.fill('input[name="seeds"]', "4");
    await page.click("#evaluate");
    await page.waitForFunction(() => ["done", "failed"].includes(
      document.getElementById("evaluation-state").dataset.state), null, { timeout: WAIT_MS });
    assert.equal(await page.getAttribute("#evaluation-state", "data-state"), "done",
                 await page.textContent("#evaluation-state"));
    assert.match(await page.textContent("#table"), /learning_rate=0\.5 temperature=0\.1/);
    assert.match(await page.textContent("#verdict"), /^pick learning_rate=0\.5 temperature=0\.1/);
    await shot(page, "serve-evaluation.png");

    // The pick applied through the button, after the confirmation.
    const before = (await json(port, "/v1/engines/shop/inspect")).data.cells;
    let asked = "";
    page.once("dialog", (dialog) => { asked = dialog.message(); dialog.accept(); });
    await page.click("#apply");
    await page.waitForSelector('#migration[data-applied="true"]', { timeout: WAIT_MS });
    assert.match(asked, /^Migrate the picked configuration into engine shop/);
    const report = JSON.parse(await page.textContent("#migration"));
    assert.equal(report.cells.kept, 21);
    await shot(page, "serve-applied.png");
    const snapshot = (await json(port, "/v1/engines/shop/snapshot")).data;
    assert.equal(snapshot.config.learning_rate, 0.5);
    assert.equal(snapshot.config.temperature, 0.1);
    const after = (await json(port, "/v1/engines/shop/inspect")).data.cells;
    const learned = (cells) => cells.map((c) => [c.role, c.context, c.action, c.samples, c.score].join()).sort();
    assert.deepEqual(learned(after), learned(before), "the learned cells are carried over as they were");
    assert.deepEqual(errors, [], "the page's script raised no error");

    // With tokens on, the page asks for one and works once given it.
    const tokenFile = path.join(args.work, "tokens.json");
    const token = "dashboard-test-token-0123456789abcdef";
    const hash = execFileSync(args.server, ["--hash-token"], { input: token + "\n" }).toString().trim();
    fs.writeFileSync(tokenFile, JSON.stringify({ tokens: [{ sha256: hash, engines: { "*": "admin" } }] }));
    const guarded = await startServer("guarded", ["--token-file", tokenFile]);
    const asking = await browser.newPage();
    await asking.goto(`http://127.0.0.1:${guarded.port}/`);
    await asking.waitForSelector("#token-form:not([hidden])", { timeout: WAIT_MS });
    await asking.fill("#token", token);
    await asking.click('#token-form button[type="submit"]');
    await asking.waitForFunction(() => document.querySelectorAll("#heatmap td").length === 21, null,
                                 { timeout: WAIT_MS });
    console.log("dashboard browser test: passed");
  } finally {
    await browser.close();
    for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
  }
}

main().catch((error) => {
  console.error(error);
  for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
  process.exit(1);
});
