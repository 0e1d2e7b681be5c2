// Real Chromium against the real tpv-server: the client's own pages can use
// the API (same origin and cross-origin between its own names), a page of
// another local site can neither read nor write, and a page reached through a
// foreign host name (DNS rebinding) is refused.
//
// usage: node access_rules.e2e.mjs <tpv-server binary> <client folder with node_modules>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [binary, clientDir] = process.argv.slice(2);
if (!binary || !clientDir) {
  console.error("usage: node access_rules.e2e.mjs <tpv-server> <client dir>");
  process.exit(2);
}
const { chromium } = createRequire(join(clientDir, "package.json"))("playwright-core");

const guard = setTimeout(() => {
  console.error("timed out");
  process.exit(1);
}, 90_000);

const tmp = mkdtempSync(join(tmpdir(), "tpv-server-browser-"));
const dist = join(tmp, "dist");
mkdirSync(dist);
writeFileSync(join(dist, "index.html"), "<!doctype html><title>TPV propio</title>");
const installation = join(tmp, "installation.json");
writeFileSync(installation, JSON.stringify({ businessHolder: { name: "Bar El Velmor S.L.", taxNumber: "B41872508" },
  defaultUserPins: { Ramiro: "1234", Celia: "5678" } }));

function startServer() {
  const child = spawn(binary, ["--port", "0", "--data-dir", join(tmp, "data"), "--static", dist,
    "--installation", installation], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, XDG_DOWNLOAD_DIR: join(tmp, "downloads") },
  });
  let output = "";
  return new Promise((resolve, reject) => {
    const onData = (d) => {
      output += d.toString();
      const m = output.match(/escuchando en http:\/\/[^\s]+:(\d+)/);
      if (m) resolve({ child, port: Number(m[1]) });
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (d) => (output += d.toString()));
    child.once("exit", (code) => reject(new Error(`tpv-server exited (${code}): ${output}`)));
  });
}

function startForeignSite() {
  const server = http.createServer((_, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<!doctype html><title>Otra web</title>");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const product = { id: 1, name: "Caña", price: 1.5, category: "Bebidas", brand: null, iconType: null,
  selectedIcon: null, uploadedImage: null, stock: null };

// Runs fetch inside the page; returns the status and body, or "blocked" when
// the browser refuses to hand the answer to the page.
const pageFetch = (page, url, init) =>
  page.evaluate(async ([u, i]) => {
    try {
      const res = await fetch(u, i);
      return { status: res.status, body: await res.text() };
    } catch (e) {
      return { blocked: String(e) };
    }
  }, [url, init]);

const { child, port } = await startServer();
const foreign = await startForeignSite();
const foreignOrigin = `http://127.0.0.1:${foreign.address().port}`;
const api = `http://127.0.0.1:${port}/api`;
// The client's own pages call as Ramiro, signed in with the installation's PIN.
const login = await fetch(`${api}/session`, { method: "POST", headers: { "Content-Type": "application/json" },
  body: JSON.stringify({ userId: 1, pin: "1234" }) });
assert.equal(login.status, 200);
const { session } = await login.json();
const signedIn = { "X-TPV-Session": session };
const json = (body) => ({ method: "POST", headers: { "Content-Type": "application/json", ...signedIn },
  body: JSON.stringify(body) });
const browser = await chromium.launch({
  executablePath: process.env.TPV_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
    "--host-resolver-rules=MAP rebind.test 127.0.0.1"],
});
let failed = false;
try {
  const page = await browser.newPage();

  // 1. The client's own page writes and reads through the API.
  await page.goto(`http://127.0.0.1:${port}/`);
  let r = await pageFetch(page, "/api/products", json(product));
  assert.equal(r.status, 200, JSON.stringify(r));
  assert.deepEqual(JSON.parse(r.body), { ok: true });

  // 2. The same client loaded as localhost calls 127.0.0.1 (cross-origin, with a preflight).
  await page.goto(`http://localhost:${port}/historial`);
  assert.equal(await page.title(), "TPV propio");
  r = await pageFetch(page, `${api}/products/1`, { ...json({ ...product, name: "Caña doble" }), method: "PUT" });
  assert.equal(r.status, 200, JSON.stringify(r));
  r = await pageFetch(page, `${api}/products`, { headers: signedIn });
  assert.equal(JSON.parse(r.body)[0].name, "Caña doble");
  // Without the session the page reads nothing.
  r = await pageFetch(page, `${api}/products`);
  assert.equal(r.status, 401, JSON.stringify(r));
  assert.equal(JSON.parse(r.body).code, "SESSION_REQUIRED");

  // 3. Another local site can neither read nor write, not even holding a session token.
  await page.goto(`${foreignOrigin}/`);
  r = await pageFetch(page, `${api}/products`, { headers: signedIn });
  assert.ok(r.blocked, `foreign read was not blocked: ${JSON.stringify(r)}`);
  r = await pageFetch(page, `${api}/products`, json({ ...product, id: 2, name: "Intrusa" }));
  assert.ok(r.blocked, `foreign JSON write was not blocked: ${JSON.stringify(r)}`);
  // A "simple" request skips the preflight; the server refuses it for its content type.
  r = await pageFetch(page, `${api}/products`, { method: "POST", mode: "no-cors",
    headers: { "Content-Type": "text/plain" }, body: JSON.stringify({ ...product, id: 3, name: "Colada" }) });
  assert.ok(!r.blocked && r.status === 0, `opaque answer expected: ${JSON.stringify(r)}`);
  r = await pageFetch(page, `${api}/invoke/clear_all_data`, { method: "POST", mode: "no-cors" });
  assert.ok(!r.blocked && r.status === 0, `opaque answer expected: ${JSON.stringify(r)}`);
  r = await pageFetch(page, `${api}/invoke/clear_all_data`, { method: "POST", mode: "no-cors", headers: signedIn });
  assert.ok(!r.blocked && r.status === 0, `opaque answer expected: ${JSON.stringify(r)}`);

  // 4. DNS rebinding: a foreign name pointing at 127.0.0.1 is not served.
  const rebound = await page.goto(`http://rebind.test:${port}/`);
  assert.equal(rebound.status(), 421);
  r = await pageFetch(page, "/api/products");
  assert.equal(r.status, 421, JSON.stringify(r));

  // Only the client's own writes reached the store.
  const res = await fetch(`${api}/products`, { headers: signedIn });
  const stored = await res.json();
  assert.deepEqual(stored.map((p) => [p.id, p.name]), [[1, "Caña doble"]]);
  console.log("access rules hold in Chromium");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  foreign.close();
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  child.kill("SIGTERM");
  const code = await exited;
  if (code !== 0) {
    console.error(`tpv-server exited with ${code} after SIGTERM`);
    failed = true;
  }
  rmSync(tmp, { recursive: true, force: true });
  clearTimeout(guard);
}
process.exit(failed ? 1 : 0);
