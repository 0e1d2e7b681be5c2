// Runs the browser end-to-end suites against a real tpv-server. Exits 0 with a
// message when there is nothing to run (no suites yet, or no server binary yet).
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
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
const binary = join(buildDir, "bin", "tpv-server");
if (!existsSync(binary)) {
  console.log(`[e2e] tpv-server not found at ${binary}; build it first (make native). Skipping end-to-end suites.`);
  process.exit(0);
}
if (!existsSync(join(clientDir, "dist", "index.html"))) {
  const build = spawnSync("npm", ["run", "build"], { cwd: clientDir, stdio: "inherit" });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
const run = spawnSync("npx", ["vitest", "run", "--config", "vitest.e2e.config.ts", ...process.argv.slice(2)], {
  cwd: clientDir,
  stdio: "inherit",
  env: { ...process.env, TPV_BUILD_DIR: buildDir },
});
process.exit(run.status ?? 1);
