// Runs the browser end-to-end suites against a real tpv-server. Exits 0 with a
// message when there are no suites; a missing binary fails the run, so an
// unbuilt tree never passes for a tested one.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const e2eDir = join(clientDir, "e2e");
const suites = readdirSync(e2eDir, { recursive: true }).filter((f) => String(f).endsWith(".e2e.ts"));
if (suites.length === 0) {
  console.log("[e2e] No end-to-end suites yet; nothing to run.");
  process.exit(0);
}
const buildDir = process.env.TPV_BUILD_DIR ? resolve(process.env.TPV_BUILD_DIR) : resolve(clientDir, "..", "build");
// The suites start the server, and the server starts the bridge and the printer tool beside it.
const binaries = ["tpv-server", "aeat-bridge", "thermal-printer-cli"].map((name) => join(buildDir, "bin", name));
const missing = binaries.filter((path) => !existsSync(path));
if (missing.length > 0) {
  for (const path of missing) console.error(`[e2e] Missing binary: ${path}`);
  console.error(`[e2e] Build them first (make native, or set TPV_BUILD_DIR to a build folder that has them).`);
  process.exit(1);
}
if (!existsSync(join(clientDir, "dist", "index.html"))) {
  const build = spawnSync("npm", ["run", "build"], { cwd: clientDir, stdio: "inherit" });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
// Files at once: the suites mostly wait on the app's timers, but make test also builds the native
// tree and runs the unit tests beside them, and their waits have time limits: on two cores four
// files at once made tap and focus checks miss now and then, so two cores take three (two when
// the machine is already busy). TPV_E2E_WORKERS sets the count.
const cores = availableParallelism();
const load = loadavg()[0];
const roomy = cores > 2 ? 4 : 3;
const workers = process.env.TPV_E2E_WORKERS || String(load < 2 * cores ? roomy : 2);
console.log(`[e2e] ${workers} files at once (load average ${load.toFixed(1)} on ${cores} cores)`);
const run = spawnSync("npx", ["vitest", "run", "--config", "vitest.e2e.config.ts", ...process.argv.slice(2)], {
  cwd: clientDir,
  stdio: "inherit",
  env: { ...process.env, TPV_BUILD_DIR: buildDir, TPV_E2E_WORKERS: workers },
});
process.exit(run.status ?? 1);
