#!/usr/bin/env node
// The manager's screens at a year's scale: 50,000 paid orders written into a
// fresh store (scripts/year-fixture.mjs), tpv-server serving the built client
// in storage mode "http", and Chromium timing what a manager waits for.
// Each figure is printed with its target and the ratio figure/target
// (≤ 1.00 meets it).
//
//   node scripts/bench-manager.mjs <build-dir> [--orders 50000] [--runs 3]
//
// Needs the client built (client/dist), tpv-server in <build-dir>/bin and
// /usr/bin/chromium (TPV_CHROMIUM overrides).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { writeFixture, yearOrders } from "./year-fixture.mjs";

const repoDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const clientDir = join(repoDir, "client");
const { chromium } = createRequire(join(clientDir, "package.json"))("playwright-core");

const args = process.argv.slice(2);
const buildDir = resolve(args[0] && !args[0].startsWith("--") ? args[0] : "build-bench");
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const ORDERS = option("--orders", 50_000);
const RUNS = option("--runs", 3);
const SPLASH_MS = 2700;
// The login screen's waiting view after a right PIN lasts a fixed 2000 ms
// before the user is logged in; like the splash, it is not the client's work.
const LOGIN_WAIT_MS = 2000;

const serverBin = join(buildDir, "bin", "tpv-server");
const distDir = join(clientDir, "dist");
for (const [path, hint] of [
  [serverBin, "compile el objetivo tpv-server"],
  [join(distDir, "index.html"), "ejecute npm run build en client/"],
]) {
  if (!existsSync(path)) {
    console.error(`No se encuentra ${path}; ${hint}.`);
    process.exit(1);
  }
}

async function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.on("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

async function startServer(dataDir) {
  const port = await freePort();
  const child = spawn(serverBin, ["--host", "127.0.0.1", "--port", String(port), "--data-dir", dataDir, "--static", distDir], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  const origin = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`tpv-server terminó con código ${child.exitCode}`);
    try {
      await (await fetch(`${origin}/api/categories`)).arrayBuffer();
      return { origin, child };
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error("tpv-server no responde");
}

// In the page: first-seen times of the screens' landmarks (taken at the paint
// after they appear), the time of the last user input, and frame timing.
const PAGE_PROBE = () => {
  const bench = { seen: {}, input: 0, watch: {} };
  window.__bench = bench;
  const afterPaint = (cb) => requestAnimationFrame(() => setTimeout(() => cb(performance.now()), 0));
  const check = () => {
    for (const [name, test] of Object.entries(bench.watch)) {
      if (bench.seen[name] === undefined && test()) {
        bench.seen[name] = -1;
        afterPaint((t) => (bench.seen[name] = t));
      }
    }
  };
  bench.expect = (name, selector, textTest) => {
    delete bench.seen[name];
    bench.watch[name] = () => {
      const el = document.querySelector(selector);
      return !!el && (!textTest || new RegExp(textTest).test(el.textContent ?? ""));
    };
    check();
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  // Screens update synchronously in their handlers, so the paint after an input shows its outcome.
  for (const type of ["keydown", "click", "change"])
    addEventListener(
      type,
      (e) => {
        bench.input = e.timeStamp;
        bench.painted = -1;
        afterPaint((t) => (bench.painted = t));
      },
      true,
    );
  /** Scrolls the box from top to bottom by `step` px a frame; answers the frame gaps. */
  bench.scroll = (selector, step) =>
    new Promise((done) => {
      const box = document.querySelector(selector);
      box.scrollTop = 0;
      const gaps = [];
      let last = performance.now();
      const frame = (now) => {
        gaps.push(now - last);
        last = now;
        if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) return done({ gaps, height: box.scrollHeight });
        box.scrollTop += step;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame((now) => {
        last = now;
        requestAnimationFrame(frame);
      });
    });
};

async function seen(page, name, timeout = 60_000) {
  try {
    await page.waitForFunction((n) => (window.__bench.seen[n] ?? -1) >= 0, name, { timeout, polling: 20 });
  } catch (error) {
    const state = await page.evaluate(() => ({ seen: window.__bench.seen, figures: document.querySelector(".dashboard__figures")?.textContent, charts: document.querySelector(".dashboard__charts")?.textContent, testIds: [...new Set([...document.querySelectorAll("[data-testid]")].map((e) => e.dataset.testid))] }));
    throw new Error(`"${name}" no apareció: ${JSON.stringify(state)}`, { cause: error });
  }
  return page.evaluate((n) => window.__bench.seen[n], name);
}

const expectIn = (page, name, selector, textTest) => page.evaluate(([n, s, t]) => window.__bench.expect(n, s, t), [name, selector, textTest]);
const lastInput = (page) => page.evaluate(() => window.__bench.input);

async function measures(page, name) {
  return page.evaluate((n) => performance.getEntriesByName(n).map((e) => e.duration), name);
}

async function newPage(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "es-ES", serviceWorkers: "block" });
  await context.addInitScript(
    ([base]) => {
      localStorage.setItem("tpv-storage-mode", "http");
      localStorage.setItem("tpv-api-base-url", base);
    },
    [origin],
  );
  await context.addInitScript(PAGE_PROBE);
  const page = await context.newPage();
  if (process.env.TPV_BENCH_VERBOSE) page.on("console", (m) => console.log(`  [página ${(performance.now() / 1000).toFixed(1)} s] ${m.text().slice(0, 200)}`));
  return { context, page };
}

async function oneRun(browser, origin) {
  const { context, page } = await newPage(browser, origin);
  const figures = {};
  try {
    await page.goto(origin, { waitUntil: "commit" });
    await page.waitForFunction(() => !!window.__bench, null, { timeout: 30_000 });
    await expectIn(page, "login", '[data-testid="login-user"][data-user-id="1"]');
    const login = await seen(page, "login");
    figures.startup = login;
    figures.afterSplash = login - SPLASH_MS;

    await expectIn(page, "layout", '[data-testid="main-layout"]');
    await expectIn(page, "dashboard", '[data-testid="chart-trend"]');
    await page.locator('[data-testid="login-user"][data-user-id="1"]').click();
    await page.keyboard.type("1234");
    const pinTyped = await lastInput(page);
    figures.loginTotal = (await seen(page, "dashboard")) - pinTyped;
    figures.dashboard = figures.loginTotal - LOGIN_WAIT_MS;
    figures.pinCheck = (await seen(page, "layout")) - pinTyped;
    const shots = process.env.TPV_BENCH_SHOTS;
    if (shots) await page.screenshot({ path: `${shots}/dashboard-year.png` });
    const stats = await measures(page, "tpv:dashboard-stats");
    figures.stats = Math.max(...stats);

    await expectIn(page, "history", '[data-testid="history-row"]');
    await page.locator('[data-section="orderHistory"]:visible').first().click();
    figures.history = (await seen(page, "history")) - (await lastInput(page));

    if (shots) await page.screenshot({ path: `${shots}/history-year.png` });
    const changes = [];
    const change = async (act) => {
      await act();
      await page.waitForFunction(() => window.__bench.painted >= 0, null, { timeout: 30_000, polling: 20 });
      changes.push(await page.evaluate(() => window.__bench.painted - window.__bench.input));
    };
    await change(() => page.getByTestId("status-filter").selectOption("paid"));
    await change(() => page.getByTestId("status-filter").selectOption("all"));
    await change(() => page.getByTestId("sort-status").click());
    await change(() => page.getByTestId("sort-date").click());
    await change(() => page.getByTestId("sort-date").click());
    figures.change = Math.max(...changes);
    figures.listPass = Math.max(...(await measures(page, "tpv:history-list")));

    const rows = await page.locator('[data-testid="history-row"]').count();
    const { gaps, height } = await page.evaluate(() => window.__bench.scroll('[data-testid="history-scroll"]', 1500));
    const sorted = [...gaps].sort((a, b) => a - b);
    figures.frames = gaps.length;
    figures.scrollHeight = height;
    figures.renderedRows = rows;
    figures.frameP95 = sorted[Math.floor(sorted.length * 0.95)];
    figures.longFrames = gaps.filter((g) => g > 50).length / gaps.length;
  } finally {
    await context.close();
  }
  return figures;
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

function line(label, value, target, unit = "ms") {
  const ratio = value / target;
  const shown = unit === "%" ? `${(value * 100).toFixed(1)} %` : `${value.toFixed(0)} ${unit}`;
  const goal = unit === "%" ? `${(target * 100).toFixed(1)} %` : `${target} ${unit}`;
  console.log(`${label.padEnd(58)} ${shown.padStart(10)}   objetivo ≤ ${goal.padEnd(8)} ratio ${ratio.toFixed(2)} ${ratio <= 1 ? "OK" : "FALLA"}`);
  return ratio <= 1;
}

async function main() {
  const dataDir = mkdtempSync(join(tmpdir(), "tpv-bench-manager-"));
  let server;
  let browser;
  try {
    const started = Date.now();
    const orders = yearOrders({ orders: ORDERS, days: 365 });
    writeFixture(dataDir, orders);
    console.log(`Historial de un año: ${orders.length} pedidos pagados (${orders[0].date} a ${orders.at(-1).date}), escritos en ${Date.now() - started} ms`);
    server = await startServer(dataDir);
    const answer = await fetch(`${server.origin}/api/orders`);
    const body = await answer.arrayBuffer();
    const recent = await (await fetch(`${server.origin}/api/orders?from=${new Date(Date.now() - 31 * 86_400_000).toISOString().slice(0, 10)}&open=1`)).arrayBuffer();
    console.log(`GET /api/orders: ${(body.byteLength / 1e6).toFixed(1)} MB entero; ventana de arranque (31 días y abiertos): ${(recent.byteLength / 1e6).toFixed(1)} MB`);
    browser = await chromium.launch({
      executablePath: process.env.TPV_CHROMIUM ?? "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
    });
    // The first start seeds the catalogue and the users; the runs measure the ones after.
    const warm = await newPage(browser, server.origin);
    await warm.page.goto(server.origin);
    await warm.page.locator('[data-testid="login-user"][data-user-id="1"]').waitFor({ timeout: 120_000 });
    await warm.context.close();

    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await oneRun(browser, server.origin));
    const m = (key) => median(runs.map((r) => r[key]));
    console.log(`\nMediana de ${RUNS} arranques en Chromium contra tpv-server (modo http), 1280x800:`);
    let ok = true;
    console.log(`  (arranque hasta el login, con la presentación fija de ${SPLASH_MS} ms: ${m("startup").toFixed(0)} ms)`);
    ok = line("Arranque hasta el login (tras la presentación)", m("afterSplash"), 2000) && ok;
    console.log(`  (PIN tecleado hasta el panel, con la espera fija de ${LOGIN_WAIT_MS} ms del login: ${m("loginTotal").toFixed(0)} ms)`);
    ok = line("Login hasta el panel dibujado (tras la espera del login)", m("dashboard"), 2000) && ok;
    console.log(`  (de ello, PIN tecleado hasta la pantalla principal: ${m("pinCheck").toFixed(0)} ms)`);
    ok = line("\"Historial\" abierto hasta las primeras filas", m("history"), 500) && ok;
    ok = line("Cambio de filtro u orden hasta dibujado (el peor)", m("change"), 200) && ok;
    console.log(`  (pasada de lista del historial, la más lenta: ${m("listPass").toFixed(1)} ms)`);
    ok = line("Cifras de 30 días del panel calculadas", m("stats"), 100) && ok;
    console.log(
      `  Desplazamiento de la lista entera: ${m("frames")} fotogramas, ${(m("scrollHeight") / 1e6).toFixed(2)} Mpx, ${m("renderedRows")} filas en el DOM`,
    );
    ok = line("Desplazamiento: fotograma p95", m("frameP95"), 33.4) && ok;
    ok = line("Desplazamiento: fotogramas de más de 50 ms", m("longFrames"), 0.02, "%") && ok;
    return ok;
  } finally {
    await browser?.close();
    if (server) {
      server.child.kill("SIGTERM");
      await new Promise((r) => server.child.once("exit", r));
    }
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().then(
  (ok) => process.exit(ok ? 0 : 1),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
