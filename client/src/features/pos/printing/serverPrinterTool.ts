/**
 * The printer tool behind tpv-server, for the web client in a plain browser:
 * the server that served the page runs thermal-printer-cli on its machine with
 * its own printerSettings.json. Only the action and the sequence travel.
 */
import { noticeResponse, sessionHeaders, sessionToken } from "../../../lib/staff/staffSession";
import { PrinterToolError, type PrinterFailure } from "./printerFailure";
import { PRINTER_SETTINGS_FILE, type PrintJob, type PrinterToolRequest, type PrinterToolRun, type PrinterToolTransport } from "./printerTool";

/** Longer than the server's own limit on a tool run, so the server answers first. */
const REQUEST_TIMEOUT_MS = 40000;

export interface ServerPrinterToolOptions {
  /** Server address without "/api"; empty means the page's own origin. */
  baseUrl?: string;
  fetch?: typeof fetch;
  timeoutMs?: number;
}

/** The order a camarero's print is for travels in the body; an authorization in its header. */
function endpointFor(request: PrinterToolRequest): { path: string; body: Record<string, unknown>; authorization?: string } {
  switch (request.action) {
    case "testConnection":
      return { path: "/api/printer/test-connection", body: {} };
    case "openCashDrawerOnly":
      return { path: "/api/printer/open-drawer", body: orderOf(request), authorization: request.authorization };
    case "printSequence":
      return {
        path: "/api/printer/print-sequence",
        body: { sequence: request.sequence, openCashDrawer: request.openCashDrawer, ...orderOf(request) },
        authorization: request.authorization,
      };
  }
}

function orderOf(job: PrintJob): { orderId?: number } {
  return job.orderId === undefined ? {} : { orderId: job.orderId };
}

async function errorText(response: Response): Promise<string> {
  return (await refusalOf(response)).message;
}

/** The server's refusal ({ error, code }), or the status when it sent none. */
async function refusalOf(response: Response): Promise<PrinterFailure> {
  try {
    const body = (await response.json()) as { error?: unknown; code?: unknown };
    if (body && typeof body.error === "string") {
      return { code: typeof body.code === "string" ? body.code : `HTTP_${response.status}`, message: body.error };
    }
  } catch {
    // not JSON: fall through to the status
  }
  return { code: `HTTP_${response.status}`, message: `HTTP ${response.status}` };
}

/** A request that got no answer at all: the server is down, or too slow. */
function unreachable(error: unknown, timeoutMs: number): PrinterToolError {
  const timedOut = error instanceof Error && /timeout/i.test(error.message);
  return new PrinterToolError(
    timedOut
      ? { code: "SERVER_TIMEOUT", message: `El servidor de impresión no contestó en ${timeoutMs} ms` }
      : { code: "SERVER_UNREACHABLE", message: "No se puede contactar con el servidor de impresión" },
  );
}

export class ServerPrinterTool implements PrinterToolTransport {
  private readonly baseUrl: string;
  private readonly fetchImpl: typeof fetch;
  private readonly timeoutMs: number;

  constructor(options: ServerPrinterToolOptions = {}) {
    this.baseUrl = (options.baseUrl ?? "").replace(/\/+$/, "");
    this.fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
  }

  /** The file lives in the server's data directory; the server supplies the real path. */
  async configPath(): Promise<string> {
    return PRINTER_SETTINGS_FILE;
  }

  async run(request: PrinterToolRequest): Promise<PrinterToolRun> {
    const { path, body, authorization } = endpointFor(request);
    const response = await this.post(path, body, authorization);
    if (!response.ok) {
      const refusal = await refusalOf(response);
      throw new PrinterToolError({ code: refusal.code, message: `Servidor de impresión: ${refusal.message}` });
    }
    const run = (await response.json()) as Partial<PrinterToolRun>;
    return {
      code: typeof run.code === "number" ? run.code : null,
      stdout: String(run.stdout ?? ""),
      stderr: String(run.stderr ?? ""),
    };
  }

  /** The stored printer options, or null when the server has none yet. */
  async readSettings(): Promise<unknown> {
    const response = await this.request(`${this.baseUrl}/api/printer/settings`, { method: "GET" });
    if (response.status === 404) return null;
    if (!response.ok) throw new Error(`Servidor de impresión: ${await errorText(response)}`);
    return response.json();
  }

  /** Stores the options through the command endpoint, as the desktop does. */
  async writeSettings(config: unknown): Promise<string> {
    const response = await this.post("/api/invoke/write_json_config", { config });
    if (!response.ok) throw new Error(await errorText(response));
    return String(await response.json());
  }

  private post(path: string, body: unknown, authorization?: string): Promise<Response> {
    return this.request(
      `${this.baseUrl}${path}`,
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) },
      authorization,
    );
  }

  /** Every request names the staff session; a refusal for want of one ends it here too. */
  private async request(url: string, init: RequestInit, authorization?: string): Promise<Response> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new Error(`Request timeout after ${this.timeoutMs}ms`)), this.timeoutMs);
    const token = sessionToken();
    const headers = { ...(init.headers as Record<string, string> | undefined), ...sessionHeaders(authorization, token) };
    try {
      let response: Response;
      try {
        response = await this.fetchImpl(url, { ...init, headers, signal: controller.signal });
      } catch (error) {
        throw unreachable(controller.signal.aborted ? controller.signal.reason : error, this.timeoutMs);
      }
      await noticeResponse(response, token);
      return response;
    } finally {
      clearTimeout(timer);
    }
  }
}
