/**
 * HTTP client of aeat-bridge: base URL from the configuration, per-call
 * time-out, and the bridge's JSON envelope turned into Results.
 */
import { AppConfig } from "../../lib/config";
import { AeatErrorCode } from "../../lib/errorCodes";
import { errorMessageOf, failure, success, type AppError, type Result } from "../../lib/result";
import { noticeResponse, sessionHeaders, sessionToken } from "../../lib/staff/staffSession";
import type { AEATConfig } from "../../lib/fiscal/aeatConfig";
import { aeatUnreachableText, unreachableText } from "./bridgeFailure";

/** A bridge failure; `bridgeCode` is the envelope's machine-readable `error.code` when it sent one. */
export interface AeatCallError extends AppError {
  bridgeCode?: string;
}

export interface CircuitBreakerInfo {
  state: string;
  failures: number;
  successes: number;
}

export interface SoapHealth {
  connected: boolean;
  endpoint: string;
  circuitBreaker?: CircuitBreakerInfo;
  [key: string]: unknown;
}

export interface AEATConnectionStatus {
  isConnected: boolean;
  mode: AEATConfig["mode"];
  endpoint: string;
  lastCheck: Date | null;
  circuitBreaker?: CircuitBreakerInfo;
  error?: string;
}

/** Plain HTTP to the loopback address, as the bridge only listens there. */
export function loopbackBase(port: number): string {
  return `http://127.0.0.1:${port}`;
}

export function baseUrlFor(config: Pick<AEATConfig, "mode" | "externalUrl" | "sidecarPort">): string {
  if (config.mode === "external" && config.externalUrl) {
    return config.externalUrl.endsWith("/") ? config.externalUrl.slice(0, -1) : config.externalUrl;
  }
  if (config.mode === "sidecar") return loopbackBase(config.sidecarPort || AppConfig.aeat.port);
  return "";
}

/** The path tpv-server forwards to its machine's bridge (a tablet's route to it). */
export const SERVER_BRIDGE_PATH = "/api/aeat";

/**
 * The address of a bridge call: the bridge's own paths begin with "/api/";
 * through tpv-server ("…/api/aeat") that prefix is the server's forwarding path.
 */
export function bridgeUrl(base: string, path: string): string {
  if (base.endsWith(SERVER_BRIDGE_PATH) && path.startsWith("/api/")) return base + path.slice(4);
  return base + path;
}

interface Envelope {
  success?: boolean;
  data?: unknown;
  error?: { message?: string; code?: string };
}

class BridgeError extends Error {
  constructor(
    message: string,
    readonly bridgeCode?: string,
  ) {
    super(message);
  }
}

export class AEATService {
  private baseUrl = "";
  private timeout: number = AppConfig.aeat.timeout;
  private readonly fetchImpl: typeof fetch;
  private readonly now: () => Date;

  constructor(options: { fetch?: typeof fetch; now?: () => Date } = {}) {
    this.fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.now = options.now ?? (() => new Date());
  }

  configure(config: AEATConfig): void {
    this.baseUrl = baseUrlFor(config);
    this.timeout = config.requestTimeout ? config.requestTimeout : AppConfig.aeat.timeout;
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  getTimeout(): number {
    return this.timeout;
  }

  isConfigured(): boolean {
    return this.baseUrl !== "";
  }

  private notConfigured<T>(): Result<T, AeatCallError> {
    return failure(AeatErrorCode.ConfigurationInvalid, "AEAT service not configured");
  }

  /** Through tpv-server the staff session goes along (the bridge itself knows none). */
  private throughServer(): boolean {
    return this.baseUrl.endsWith(SERVER_BRIDGE_PATH);
  }

  private async call<T>(method: "GET" | "POST", path: string, body: unknown, fallback: string, code: string, authorization?: string): Promise<Result<T, AeatCallError>> {
    if (!this.isConfigured()) return this.notConfigured();
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new Error(`Request timeout after ${this.timeout}ms`)), this.timeout);
    const server = this.throughServer();
    const token = server ? sessionToken() : null;
    try {
      const headers = { "Content-Type": "application/json", ...(server ? sessionHeaders(authorization, token) : {}) };
      const init: RequestInit = { method, headers, signal: controller.signal };
      if (method === "POST") init.body = JSON.stringify(body ?? {});
      const response = await this.fetchImpl(bridgeUrl(this.baseUrl, path), init);
      if (server) await noticeResponse(response, token);
      if (method === "GET" && !response.ok) {
        // The server's refusal in front of the bridge (its BRIDGE_UNREACHABLE among them) says why; else the status.
        const refusal = (await response.json().catch(() => null)) as Envelope | null;
        throw new BridgeError(refusal?.error?.message || `HTTP ${response.status}: ${response.statusText}`, refusal?.error?.code || undefined);
      }
      // The bridge answers a JSON envelope ({ success, data, error }); the client works with Results, so it is turned into one here.
      const envelope = (await response.json()) as Envelope;
      if (!envelope || envelope.success !== true) {
        throw new BridgeError(envelope?.error?.message || fallback, envelope?.error?.code || undefined);
      }
      return success(envelope.data as T);
    } catch (thrown) {
      const error: AeatCallError = { code, message: this.failureText(thrown, controller.signal.aborted, server) };
      if (thrown instanceof BridgeError && thrown.bridgeCode) error.bridgeCode = thrown.bridgeCode;
      return { ok: false, error };
    } finally {
      clearTimeout(timer);
    }
  }

  /** A call's failure in Spanish: no answer at all, or the bridge's (or server's) own message. */
  private failureText(thrown: unknown, timedOut: boolean, server: boolean): string {
    if (timedOut) return unreachableText(this.baseUrl, server, this.timeout);
    // fetch rejects with a TypeError when nothing answers at the address.
    if (thrown instanceof TypeError) return unreachableText(this.baseUrl, server, null);
    return errorMessageOf(thrown);
  }

  checkHealth(): Promise<Result<unknown, AeatCallError>> {
    return this.call("GET", "/api/health", undefined, "Health check failed", AeatErrorCode.ConnectionFailed);
  }

  checkSoapHealth(): Promise<Result<SoapHealth, AeatCallError>> {
    return this.call("GET", "/api/health/soap", undefined, "SOAP health check failed", AeatErrorCode.ConnectionFailed);
  }

  async getConnectionStatus(config: AEATConfig): Promise<AEATConnectionStatus> {
    if (config.mode === "disabled" || !this.isConfigured()) {
      return { isConnected: false, mode: config.mode, endpoint: "", lastCheck: null };
    }
    const health = await this.checkSoapHealth();
    if (health.ok) {
      const data = health.value ?? ({} as SoapHealth);
      const status: AEATConnectionStatus = {
        isConnected: data.connected === true,
        mode: config.mode,
        endpoint: typeof data.endpoint === "string" ? data.endpoint : "",
        lastCheck: this.now(),
      };
      if (data.circuitBreaker) status.circuitBreaker = data.circuitBreaker;
      if (!status.isConnected) status.error = aeatUnreachableText(status.endpoint);
      return status;
    }
    return { isConnected: false, mode: config.mode, endpoint: this.baseUrl, lastCheck: this.now(), error: health.error.message };
  }

  registrarFactura<T = unknown>(request: unknown): Promise<Result<T, AeatCallError>> {
    return this.call("POST", "/api/facturas/alta", request, "Registration failed", AeatErrorCode.RegistrationFailed);
  }

  /** Cancels an accepted invoice (AEAT's RegistroAnulacion), chained by the bridge. */
  anularFactura<T = unknown>(request: unknown, authorization?: string): Promise<Result<T, AeatCallError>> {
    return this.call("POST", "/api/facturas/anulacion", request, "Cancellation failed", AeatErrorCode.RegistrationFailed, authorization);
  }

  consultarFacturas<T = unknown>(query: unknown): Promise<Result<T, AeatCallError>> {
    return this.call("POST", "/api/facturas/consultar", query, "Consultation failed", AeatErrorCode.ConsultationFailed);
  }
}

/** Start-up probe and liveness check: a bare GET, only the status matters. */
export async function probeHealth(baseUrl: string, timeoutMs: number, fetchImpl: typeof fetch = (i, n) => globalThis.fetch(i, n)): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetchImpl(bridgeUrl(baseUrl, "/api/health"), { method: "GET", signal: controller.signal });
    return response.ok;
  } finally {
    clearTimeout(timer);
  }
}

export type { Result };
