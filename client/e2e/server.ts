/**
 * Starts a real tpv-server for tests: a free loopback port, a throw-away data
 * directory, and the built client as its static root. Shared by the browser
 * end-to-end suites and the storage integration tests.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export interface RunningServer {
  /** e.g. http://127.0.0.1:41234 */
  origin: string;
  port: number;
  dataDir: string;
  /** Stops the process and removes its data directory. */
  stop(): Promise<void>;
  /** Stops the process but keeps its data (a crash or a switched-off server). */
  halt(): Promise<void>;
  /** Starts the process again on the same port with the same data. */
  resume(): Promise<void>;
}

/** Where the server binary is expected: $TPV_BUILD_DIR/bin/tpv-server, else ../build/bin/tpv-server. */
export function serverBinaryPath(): string {
  const buildDir = process.env.TPV_BUILD_DIR
    ? resolve(process.env.TPV_BUILD_DIR)
    : resolve(clientDir, "..", "build");
  return join(buildDir, "bin", "tpv-server");
}

export function serverBinaryExists(): boolean {
  return existsSync(serverBinaryPath());
}

export function distDir(): string {
  return join(clientDir, "dist");
}

/** Asks the kernel for a free loopback port. */
export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const address = srv.address();
      if (address && typeof address === "object") {
        const { port } = address;
        srv.close(() => resolvePort(port));
      } else {
        srv.close(() => reject(new Error("no port")));
      }
    });
  });
}

/** Resolves once nothing listens on the loopback port, or throws after limitMs. */
export async function waitForPortFree(port: number, limitMs: number): Promise<void> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const free = await new Promise<boolean>((done) => {
      const probe = createServer();
      probe.once("error", () => done(false));
      probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
    });
    if (free) return;
    if (Date.now() > deadline) throw new Error(`port ${port} is still in use`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

async function waitUntilReady(origin: string, child: ChildProcess, limitMs: number): Promise<void> {
  const deadline = Date.now() + limitMs;
  let lastError = "";
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`tpv-server exited early with code ${child.exitCode}`);
    try {
      const res = await fetch(`${origin}/api/products`);
      await res.arrayBuffer();
      return;
    } catch (e) {
      lastError = String(e);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`tpv-server did not answer on ${origin} within ${limitMs} ms: ${lastError}`);
}

interface Spawned {
  child: ChildProcess;
  output: () => string;
}

function spawnServer(port: number, dataDir: string, staticDir: string | undefined): Spawned {
  const args = ["--host", "127.0.0.1", "--port", String(port), "--data-dir", dataDir];
  if (staticDir) args.push("--static", staticDir);
  const child = spawn(serverBinaryPath(), args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
  return { child, output: () => output };
}

async function kill(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(timer);
}

/**
 * Starts tpv-server on a free loopback port (a new one if the chosen port was
 * taken meanwhile). Clients are pointed at `origin`, never at a fixed port.
 */
export async function startServer(options: { staticDir?: string } = {}): Promise<RunningServer> {
  const binary = serverBinaryPath();
  if (!existsSync(binary)) throw new Error(`tpv-server not found at ${binary}`);
  const staticDir = options.staticDir ?? (existsSync(distDir()) ? distDir() : undefined);
  let lastError: unknown;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const dataDir = mkdtempSync(join(tmpdir(), "tpv-test-"));
    const origin = `http://127.0.0.1:${port}`;
    let current = spawnServer(port, dataDir, staticDir);
    const server: RunningServer = {
      origin,
      port,
      dataDir,
      async stop() {
        await kill(current.child);
        rmSync(dataDir, { recursive: true, force: true });
      },
      async halt() {
        await kill(current.child);
      },
      async resume() {
        await kill(current.child);
        // Connections the browser still holds to the old process can keep the
        // port from a plain probe for a while, but not from the server's own
        // bind: start it again until it answers.
        const deadline = Date.now() + 30000;
        for (;;) {
          current = spawnServer(port, dataDir, staticDir);
          try {
            await waitUntilReady(origin, current.child, 10000);
            return;
          } catch (e) {
            await kill(current.child);
            if (Date.now() > deadline) throw new Error(`${String(e)}\n${current.output()}`);
            await new Promise((r) => setTimeout(r, 500));
          }
        }
      },
    };
    try {
      await waitUntilReady(origin, current.child, 10000);
      return server;
    } catch (e) {
      lastError = new Error(`${String(e)}\n${current.output()}`);
      await server.stop();
    }
  }
  throw lastError;
}
