/**
 * Runs the printer tool thermal-printer-cli: the print sequence clean-up, the
 * command line, and turning its exit code into a result or an error. Where the
 * tool runs (desktop host or tpv-server) is the transport's business.
 */
import { posLogger, type PosLogger } from "../log";
import { failureOfRun, PrinterToolError } from "./printerFailure";

export const PRINTER_SETTINGS_FILE = "printerSettings.json";
export const TEST_CONNECTION_SEQUENCE = "[TEST_CONNECTION]";

/** How one run of the tool ended. `code` is null when it was killed. */
export interface PrinterToolRun {
  code: number | null;
  stdout: string;
  stderr: string;
}

/**
 * What a print job tells tpv-server about itself: the order whose own ticket
 * (or drawer after a cash sale) it is, which a camarero may print once; or an
 * encargado's one-use authorization for what only an encargado may do.
 */
export interface PrintJob {
  orderId?: number;
  authorization?: string;
}

export type PrinterToolRequest =
  | { action: "testConnection" }
  | ({ action: "printSequence"; sequence: string; openCashDrawer: boolean } & PrintJob)
  | ({ action: "openCashDrawerOnly" } & PrintJob);

/** The request with the job's fields, leaving out those it does not have. */
export function withJob<R extends PrinterToolRequest>(request: R, job: PrintJob | undefined): R {
  const tagged = { ...request };
  if (job?.orderId !== undefined) (tagged as PrintJob).orderId = job.orderId;
  if (job?.authorization) (tagged as PrintJob).authorization = job.authorization;
  return tagged;
}

export interface PrinterToolTransport {
  /** Path of printerSettings.json as the tool will be given it. */
  configPath(): Promise<string>;
  /** Runs the tool to completion; rejects only when it could not be run at all. */
  run(request: PrinterToolRequest, configPath: string): Promise<PrinterToolRun>;
}

/** The application data directory joined with the settings file name. */
export function joinConfigPath(dataDir: string): string {
  const separator = dataDir.includes("\\") && !dataDir.includes("/") ? "\\" : "/";
  const base = dataDir.endsWith(separator) ? dataDir.slice(0, -1) : dataDir;
  return `${base}${separator}${PRINTER_SETTINGS_FILE}`;
}

/** The tool's command line for a request; the sequence always travels as one argument. */
export function printerToolArgs(configPath: string, request: PrinterToolRequest): string[] {
  const args = ["--printerConfig", configPath];
  switch (request.action) {
    case "testConnection":
      return [...args, "--testConnection"];
    case "openCashDrawerOnly":
      return [...args, "--openCashDrawerOnly"];
    case "printSequence":
      return [...args, "--printSequence", request.sequence, ...(request.openCashDrawer ? ["--openCashDrawer"] : [])];
  }
}

/**
 * Drops blank lines, turns a "[CASH_DRAWER]" line into the drawer flag and
 * normalises picture lines, so the tool never sees blank lines or the marker.
 */
export function rebuildSequence(sequence: string, log: PosLogger = posLogger("PrinterService")): { text: string; openCashDrawer: boolean } {
  let openCashDrawer = false;
  let text = "";
  for (const line of sequence.split("\n")) {
    if (line === "[CASH_DRAWER]") {
      openCashDrawer = true;
      log.info("Cash drawer command detected in print sequence");
    } else if (line.startsWith("[IMAGE:")) {
      const path = line.replace("[IMAGE:", "").replace("]", "");
      text += `[IMAGE:${path}]\n`;
      log.info("Image print command added:", path);
    } else if (line === "[CUT]") {
      text += "[CUT]\n";
      log.info("Cut command added to sequence");
    } else if (line.trim() !== "") {
      text += `${line}\n`;
    }
  }
  return { text: text.trim(), openCashDrawer };
}

function errorDetails(error: unknown): { message: string; stack?: string } {
  if (error instanceof Error) return { message: error.message, stack: error.stack };
  return { message: String(error) };
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

/**
 * Prints a sequence (or tests the connection for "[TEST_CONNECTION]"); resolves with the tool's output.
 * A failed run rejects with a PrinterToolError carrying the tool's reason.
 */
export async function sendPrintSequence(
  sequence: string,
  transport: PrinterToolTransport,
  log: PosLogger = posLogger("PrinterService"),
  job?: PrintJob,
): Promise<string> {
  try {
    const configPath = await transport.configPath();
    if (sequence === TEST_CONNECTION_SEQUENCE) {
      log.info("Testing printer connection...");
      const run = await transport.run({ action: "testConnection" }, configPath);
      if (run.code !== 0) {
        log.error("Connection test failed:", { code: run.code, stderr: run.stderr });
        throw new PrinterToolError(failureOfRun(run));
      }
      log.info("Printer connection test successful");
      return run.stdout;
    }
    const { text, openCashDrawer } = rebuildSequence(sequence, log);
    const request: PrinterToolRequest = withJob({ action: "printSequence", sequence: text, openCashDrawer }, job);
    if (openCashDrawer) log.info("Adding --openCashDrawer flag to CLI command");
    log.info("Executing thermal printer command with args:", printerToolArgs(configPath, request));
    const run = await transport.run(request, configPath);
    if (run.code !== 0) {
      log.error("Thermal printer command failed:", { code: run.code, stderr: run.stderr, stdout: run.stdout });
      throw new PrinterToolError(failureOfRun(run));
    }
    log.info("Thermal printer command executed successfully");
    return run.stdout;
  } catch (error) {
    log.error("Error executing thermal printer command:", { ...errorDetails(error), sequence });
    throw asError(error);
  }
}

/** Opens the cash drawer without printing; resolves with the tool's output. */
export async function openCashDrawerOnly(transport: PrinterToolTransport, log: PosLogger = posLogger("PrinterService"), job?: PrintJob): Promise<string> {
  try {
    log.info("Attempting to open cash drawer only...");
    const configPath = await transport.configPath();
    const run = await transport.run(withJob({ action: "openCashDrawerOnly" }, job), configPath);
    if (run.code !== 0) {
      log.error("Cash drawer open command failed:", { code: run.code, stderr: run.stderr, stdout: run.stdout });
      throw new PrinterToolError(failureOfRun(run));
    }
    log.info("Cash drawer opened successfully");
    return run.stdout;
  } catch (error) {
    log.error("Error opening cash drawer:", errorDetails(error));
    throw asError(error);
  }
}
