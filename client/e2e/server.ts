/**
 * Starts a real tpv-server for tests: a loopback port it picks itself, a throw-away data
 * directory with the test installation file, a folder the printer may write
 * to, and the built client as its static root. The default staff is made
 * ready to log in with its known PINs unless a suite wants it fresh. Shared
 * by the browser end-to-end suites and the storage integration tests.
 */
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, relaunch, type Launched } from "./harness/launch";
import { settlePin, signIn, staffList, type StaffApi } from "./serverApi";

const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** The installation file every test server starts with. */
export const TEST_INSTALLATION = {
  businessHolder: { name: "Bar El Velmor S.L.", taxNumber: "B41872508" },
  defaultUserPins: { Ramiro: "1234", Celia: "5678" } as Record<string, string>,
};

/** The default staff the installation creates: Ramiro administrador, Celia camarero. */
export const RAMIRO = { id: 1, name: "Ramiro", pin: "1234" } as const;
export const CELIA = { id: 2, name: "Celia", pin: "5678" } as const;

export interface StartOptions {
  staticDir?: string;
  /** Leave the default users as the first start makes them: each must change the PIN at the first login. */
  freshStaff?: boolean;
  /** Leave the first-start setup undone, so an administrador's login meets the assistant (default: marked done). */
  freshSetup?: boolean;
  /** A network printer port the printer tool may use besides 9100-9109 (a fake printer's). */
  printerPort?: number;
  /** The local aeat-bridge (host:port) the fiscal sender uses when the store names none, and /api/aeat reaches. */
  aeatBridge?: string;
  /** Longest pause between two tries of the fiscal sender, ms (small in tests). */
  fiscalRetryMaxMs?: number;
}

export interface RunningServer {
  /** e.g. http://127.0.0.1:41234 */
  origin: string;
  port: number;
  dataDir: string;
  /** The folder given as --printer-file-dir: a `file:` printer must be inside it. */
  printerDir: string;
  /** The API as the administrador Ramiro (his session). */
  api: StaffApi;
  /** Starts a session of another member of staff. */
  signIn(userId: number, pin: string): Promise<StaffApi>;
  /** Everything the process wrote so far. */
  output(): string;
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

export interface ServerLayout {
  dataDir: string;
  installationFile: string;
  printerDir: string;
  staticDir: string | undefined;
  printerPort: number | undefined;
  aeatBridge?: string;
  fiscalRetryMaxMs?: number;
}

/** A throw-away data directory holding the installation file and the printer folder. */
export function prepareDataDir(prefix: string): { dataDir: string; installationFile: string; printerDir: string } {
  const dataDir = mkdtempSync(join(tmpdir(), prefix));
  const installationFile = join(dataDir, "installation.json");
  writeFileSync(installationFile, JSON.stringify(TEST_INSTALLATION));
  const printerDir = join(dataDir, "impresora");
  mkdirSync(printerDir);
  return { dataDir, installationFile, printerDir };
}

/** The options every test server is started with, after the address ones. */
export function layoutArgs(layout: ServerLayout): string[] {
  const args = ["--data-dir", layout.dataDir, "--installation", layout.installationFile, "--printer-file-dir", layout.printerDir];
  if (layout.printerPort !== undefined) args.push("--printer-port", String(layout.printerPort));
  if (layout.staticDir) args.push("--static", layout.staticDir);
  if (layout.aeatBridge) args.push("--aeat-bridge", layout.aeatBridge);
  if (layout.fiscalRetryMaxMs !== undefined) args.push("--fiscal-retry-max-ms", String(layout.fiscalRetryMaxMs));
  return args;
}

/** Marks the store's first-start setup done, as the assistant's last step does. */
export async function markSetupDone(admin: StaffApi): Promise<void> {
  const answer = await admin.send("POST", "/api/invoke/set_setup_state", { step: "listo", completed: true });
  // A server built before the assistant knows no such mark, and its pages show no assistant.
  if (answer.status === 404) return;
  if (answer.status < 200 || answer.status >= 300) throw new Error(`marking the setup done answered ${answer.status}: ${JSON.stringify(answer.body)}`);
}

/**
 * Makes the default staff ready to log in with the installation's PINs (an
 * own change clears the forced one) and answers the administrador's session.
 * The first-start setup is marked done unless `setupDone` is false.
 */
export async function prepareStaff(origin: string, fresh: boolean, headers: Record<string, string> = {}, setupDone = true): Promise<StaffApi> {
  const admin = await prepareDefaultStaff(origin, fresh, headers);
  if (setupDone) await markSetupDone(admin);
  return admin;
}

async function prepareDefaultStaff(origin: string, fresh: boolean, headers: Record<string, string>): Promise<StaffApi> {
  const staff = await staffList(origin, headers);
  const idOf = (name: string) => {
    const found = staff.find((u) => u.name === name);
    if (!found) throw new Error(`the first start created no user ${name}: ${JSON.stringify(staff)}`);
    return found.id;
  };
  if (fresh) return signIn(origin, idOf(RAMIRO.name), RAMIRO.pin, headers);
  let admin: StaffApi | undefined;
  for (const [name, pin] of Object.entries(TEST_INSTALLATION.defaultUserPins)) {
    const api = await settlePin(origin, idOf(name), pin, headers);
    if (name === RAMIRO.name) admin = api;
  }
  return admin!;
}

/** tpv-server on 127.0.0.1 with the layout's options; port 0 lets it pick one (it prints which). */
function launchServer(port: number, layout: ServerLayout): Promise<Launched> {
  const args = ["--host", "127.0.0.1", "--port", String(port), ...layoutArgs(layout)];
  return port === 0 ? launch(serverBinaryPath(), args, { name: "tpv-server" }) : relaunch(serverBinaryPath(), args, { name: "tpv-server" });
}

/** Starts tpv-server on a port it picks. Clients are pointed at `origin`, never at a fixed port. */
export async function startServer(options: StartOptions = {}): Promise<RunningServer> {
  const binary = serverBinaryPath();
  if (!existsSync(binary)) throw new Error(`tpv-server not found at ${binary}`);
  const staticDir = options.staticDir ?? (existsSync(distDir()) ? distDir() : undefined);
  const layout: ServerLayout = {
    ...prepareDataDir("tpv-test-"),
    staticDir,
    printerPort: options.printerPort,
    aeatBridge: options.aeatBridge,
    fiscalRetryMaxMs: options.fiscalRetryMaxMs,
  };
  const { dataDir } = layout;
  let current: Launched;
  try {
    current = await launchServer(0, layout);
  } catch (e) {
    rmSync(dataDir, { recursive: true, force: true });
    throw e;
  }
  const { port } = current;
  const origin = `http://127.0.0.1:${port}`;
  let earlierOutput = "";
  const server: RunningServer = {
    origin,
    port,
    dataDir,
    printerDir: layout.printerDir,
    api: undefined as unknown as StaffApi,
    signIn: (userId, pin) => signIn(origin, userId, pin),
    output: () => earlierOutput + current.output(),
    async stop() {
      await current.stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
    async halt() {
      await current.stop();
    },
    async resume() {
      await current.stop();
      earlierOutput += current.output();
      current = await launchServer(port, layout);
    },
  };
  try {
    server.api = await prepareStaff(origin, options.freshStaff ?? false, {}, !options.freshSetup);
    return server;
  } catch (e) {
    const output = server.output();
    await server.stop();
    throw new Error(`preparing the staff of tpv-server failed: ${String(e)}\n${output}`);
  }
}
