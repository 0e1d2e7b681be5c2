/**
 * One `tpv-server --lan` for the counter and a tablet on this machine: the
 * counter's page at http://127.0.0.1:PORT/, the tablet's at
 * http://127.0.0.2:PORT/ (a loopback peer that does not name the server as
 * 127.0.0.1 counts as a device). It can be killed outright (SIGKILL) and
 * started again on the same port with the same data. The store is read with
 * the sqlite3 tool, straight from the data file (waiting while the server
 * holds its write lock).
 */
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { distDir, freePort, serverBinaryPath } from "../server";

export interface LanServer {
  port: number;
  dataDir: string;
  /** The counter's address: http://127.0.0.1:PORT */
  counter: string;
  /** The tablet's address: http://127.0.0.2:PORT */
  tablet: string;
  /** SIGKILL: no clean shutdown, nothing flushed. */
  crash(): Promise<void>;
  /** Starts again on the same port with the same data, and waits until it answers. */
  restart(): Promise<void>;
  stop(): Promise<void>;
  output(): string;
}

function spawnLan(port: number, dataDir: string): ChildProcess {
  return spawn(serverBinaryPath(), ["--lan", "--port", String(port), "--data-dir", dataDir, "--static", process.env.TPV_E2E_STATIC ?? distDir()], {
    stdio: ["ignore", "pipe", "pipe"],
  });
}

async function answers(origin: string, child: ChildProcess, limitMs: number): Promise<boolean> {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) return false;
    try {
      const response = await fetch(`${origin}/api/server-info`);
      await response.arrayBuffer();
      if (response.ok) return true;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

function exited(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => child.once("exit", () => r()));
}

export async function startLanServer(): Promise<LanServer> {
  let port = await freePort();
  // The suite must not depend on the default port.
  while (port === 3000) port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "tpv-lan-"));
  let log = "";
  let child = spawnLan(port, dataDir);
  const capture = (c: ChildProcess) => {
    c.stdout?.on("data", (d: Buffer) => (log += d.toString()));
    c.stderr?.on("data", (d: Buffer) => (log += d.toString()));
  };
  capture(child);
  const counter = `http://127.0.0.1:${port}`;
  if (!(await answers(counter, child, 15000))) {
    child.kill("SIGKILL");
    throw new Error(`tpv-server --lan did not start on ${port}:\n${log}`);
  }
  const server: LanServer = {
    port,
    dataDir,
    counter,
    tablet: `http://127.0.0.2:${port}`,
    async crash() {
      const gone = exited(child);
      child.kill("SIGKILL");
      await gone;
    },
    async restart() {
      // The browsers may still hold connections to the old process: retry the bind until it answers.
      const deadline = Date.now() + 30000;
      for (;;) {
        child = spawnLan(port, dataDir);
        capture(child);
        if (await answers(counter, child, 5000)) return;
        const gone = exited(child);
        child.kill("SIGKILL");
        await gone;
        if (Date.now() > deadline) throw new Error(`tpv-server did not start again on ${port}:\n${log}`);
        await new Promise((r) => setTimeout(r, 300));
      }
    },
    async stop() {
      const gone = exited(child);
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
      await gone;
      clearTimeout(timer);
      rmSync(dataDir, { recursive: true, force: true });
    },
    output: () => log,
  };
  return server;
}

/** Rows of a query on the server's data file (sqlite3 -json). */
export function sqliteRows<T = Record<string, unknown>>(server: LanServer, sql: string): T[] {
  const run = spawnSync(process.env.TPV_SQLITE3 ?? "sqlite3", ["-json", "-cmd", ".timeout 5000", join(server.dataDir, "tpv-velmor.db"), sql], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const text = run.stdout.trim();
  return text ? (JSON.parse(text) as T[]) : [];
}

/** PRAGMA integrity_check of the data file: "ok" when sound. */
export function integrityCheck(server: LanServer): string {
  const run = spawnSync(process.env.TPV_SQLITE3 ?? "sqlite3", ["-cmd", ".timeout 5000", join(server.dataDir, "tpv-velmor.db"), "PRAGMA integrity_check;"], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  return run.stdout.trim();
}
