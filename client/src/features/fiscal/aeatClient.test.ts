// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { beginSession, clearSession, staffSession } from "../../lib/staff/staffSession";
import { AEATClient } from "./AEATClient";
import { defaultAEATConfig, parseFiscalSettings } from "../../lib/fiscal/aeatConfig";
import type { FiscalSettingsStore } from "../../lib/fiscal/fiscalSettings";
import { AEATService, baseUrlFor } from "./AEATService";
import { AEATSidecar, type CompanionSpawner, type SpawnHandlers } from "./AEATSidecar";

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, statusText: status === 200 ? "OK" : "Bad", headers: { "content-type": "application/json" } });

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("configuration", () => {
  it.each([
    { config: { mode: "external", externalUrl: "http://10.0.0.2:3001//", sidecarPort: 3001 }, base: "http://10.0.0.2:3001/" },
    { config: { mode: "external", externalUrl: "", sidecarPort: 3001 }, base: "" },
    { config: { mode: "sidecar", sidecarPort: 4555 }, base: "http://127.0.0.1:4555" },
    { config: { mode: "disabled", externalUrl: "http://x", sidecarPort: 3001 }, base: "" },
  ] as const)("base URL of $config", ({ config, base }) => {
    expect(baseUrlFor(config)).toBe(base);
  });

  it("a time-out of 0 means 30000 ms", () => {
    const service = new AEATService();
    service.configure({ ...defaultAEATConfig(), mode: "sidecar", requestTimeout: 0 });
    expect(service.getTimeout()).toBe(30000);
  });

  it.each([
    ["the browser's own record names no bridge: this machine's", "local", {}, false, { mode: "external", externalUrl: "http://127.0.0.1:3001" }],
    ["the browser's own record names one", "local", { bridgeUrl: "http://127.0.0.1:3999" }, false, { mode: "external", externalUrl: "http://127.0.0.1:3999" }],
    ["through tpv-server: its own forwarding path", "server", { bridgeUrl: "http://10.0.0.9:3001" }, false, { mode: "external", externalUrl: "http://127.0.0.1:3000/api/aeat" }],
    ["the desktop host: its integrated bridge", "host", {}, true, { mode: "sidecar", sidecarPort: 3001 }],
  ] as const)("%s", (_name, kind, stored, desktop, expected) => {
    const record = parseFiscalSettings({ businessData: { nif: "B12345674", nombreRazon: "Bar" }, environment: "production", ...stored });
    const settings = { settings: () => record, source: () => ({ kind }) } as unknown as FiscalSettingsStore;
    const config = new AEATClient({ settings, desktop }).config();
    expect(config).toMatchObject({ ...expected, environment: "production", autoSendInvoices: true, businessData: { nif: "B12345674", nombreRazon: "Bar", tipoFactura: "F2" } });
  });

  it("keeps this device's bridge options in the browser and the bar's data in the fiscal settings", async () => {
    const fetch = vi.fn().mockResolvedValue(json({ success: true, data: { connected: true, endpoint: "SIMULADO" } }));
    const client = new AEATClient({ fetch });
    await client.updateConfig({ sidecarPort: 4555, autoStartSidecar: false, externalUrl: "http://127.0.0.1:3999/", environment: "production" });
    expect(JSON.parse(localStorage.getItem("tpv-aeat-device")!)).toEqual({ sidecarPort: 4555, autoStartSidecar: false });
    expect(JSON.parse(localStorage.getItem("tpv-aeat-config")!)).toMatchObject({ bridgeUrl: "http://127.0.0.1:3999/", environment: "production", version: 1 });
    expect(client.service.getBaseUrl()).toBe("http://127.0.0.1:3999");
    expect(new AEATClient().config()).toMatchObject({ externalUrl: "http://127.0.0.1:3999/", sidecarPort: 4555, autoStartSidecar: false, environment: "production" });
    client.dispose();
  });
});

describe("bridge calls", () => {
  function configured(fetch: typeof globalThis.fetch) {
    const service = new AEATService({ fetch });
    service.configure({ ...defaultAEATConfig(), mode: "sidecar" });
    return service;
  }

  it.each([
    { name: "success", answer: json({ success: true, data: { Resultado: {} } }), ok: true, message: undefined, bridgeCode: undefined },
    { name: "failure envelope with status 500", answer: json({ success: false, error: { message: "NIF mal" } }, 500), ok: false, message: "NIF mal", bridgeCode: undefined },
    { name: "queued mark", answer: json({ success: false, error: { message: "en cola", code: "QUEUED" } }, 202), ok: false, message: "en cola", bridgeCode: "QUEUED" },
    { name: "failure without a message", answer: json({ success: false }), ok: false, message: "Registration failed", bridgeCode: undefined },
  ])("alta: $name", async ({ answer, ok, message, bridgeCode }) => {
    const fetch = vi.fn().mockResolvedValue(answer);
    const result = await configured(fetch).registrarFactura({ a: 1 });
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:3001/api/facturas/alta", expect.objectContaining({ method: "POST", body: '{"a":1}' }));
    expect(result.ok).toBe(ok);
    if (!result.ok) {
      expect(result.error).toMatchObject({ code: "AEAT_REGISTRATION_FAILED", message });
      expect(result.error.bridgeCode).toBe(bridgeCode);
    }
  });

  it("turns a non-2xx health answer into HTTP status text and a network failure into not connected", async () => {
    const service = configured(vi.fn().mockResolvedValue(new Response("x", { status: 503, statusText: "Service Unavailable" })));
    const health = await service.checkSoapHealth();
    expect(health.ok ? null : health.error.message).toBe("HTTP 503: Service Unavailable");
    const down = configured(vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    const status = await down.getConnectionStatus({ ...defaultAEATConfig(), mode: "sidecar" });
    expect(status).toMatchObject({
      isConnected: false,
      endpoint: "http://127.0.0.1:3001",
      error: "No se puede contactar con el puente fiscal en 127.0.0.1:3001 (¿está en marcha?)",
    });
    expect(status.lastCheck).toBeInstanceOf(Date);
  });

  it.each([
    {
      name: "the server cannot reach its bridge",
      base: "http://127.0.0.1:3000/api/aeat",
      answer: () => Promise.resolve(json({ success: false, error: { message: "No se puede contactar con el puente fiscal en 127.0.0.1:3001 (no está en marcha o rechaza la conexión)", code: "BRIDGE_UNREACHABLE" } }, 502)),
      error: "No se puede contactar con el puente fiscal en 127.0.0.1:3001 (no está en marcha o rechaza la conexión)",
    },
    {
      name: "the server itself is down",
      base: "http://127.0.0.1:3000/api/aeat",
      answer: () => Promise.reject(new TypeError("Failed to fetch")),
      error: "No se puede contactar con el servidor de la caja en 127.0.0.1:3000",
    },
    {
      name: "the bridge answers but not AEAT",
      base: "http://127.0.0.1:3001",
      answer: () => Promise.resolve(json({ success: true, data: { connected: false, endpoint: "https://prewww1.aeat.es" } })),
      error: "El puente fiscal responde, pero no consigue conectar con la AEAT (https://prewww1.aeat.es)",
    },
  ])("says why the connection test failed: $name", async ({ base, answer, error }) => {
    const service = new AEATService({ fetch: vi.fn().mockImplementation(answer) });
    const config = { ...defaultAEATConfig(), mode: "external" as const, externalUrl: base };
    service.configure(config);
    expect(await service.getConnectionStatus(config)).toMatchObject({ isConnected: false, error });
  });

  it("names the wait when the bridge does not answer in time", async () => {
    const never = vi.fn().mockImplementation((_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))));
    const service = new AEATService({ fetch: never });
    const config = { ...defaultAEATConfig(), mode: "sidecar" as const, requestTimeout: 50 };
    service.configure(config);
    expect(await service.getConnectionStatus(config)).toMatchObject({ isConnected: false, error: "El puente fiscal en 127.0.0.1:3001 no contestó en 50 ms" });
  });

  it("makes no request without a base URL", async () => {
    const fetch = vi.fn();
    const service = new AEATService({ fetch });
    service.configure({ ...defaultAEATConfig(), mode: "external", externalUrl: "" });
    expect(await service.getConnectionStatus({ ...defaultAEATConfig(), mode: "external" })).toEqual({ isConnected: false, mode: "external", endpoint: "", lastCheck: null });
    const alta = await service.registrarFactura({});
    expect(alta.ok ? null : alta.error).toEqual({ code: "AEAT_CONFIG_INVALID", message: "AEAT service not configured" });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("refuses calls while the last test said not connected", async () => {
    localStorage.setItem("tpv-aeat-config", JSON.stringify({ mode: "sidecar" }));
    const fetch = vi.fn().mockResolvedValue(json({ success: true, data: { connected: false, endpoint: "x" } }));
    const client = new AEATClient({ fetch });
    await client.testConnection();
    fetch.mockClear();
    const result = await client.registrarFactura({});
    expect(result.ok ? null : result.error).toEqual({ code: "AEAT_SERVICE_UNAVAILABLE", message: "AEAT service is not available" });
    expect(fetch).not.toHaveBeenCalled();
    client.dispose();
  });
});

describe("bridge process supervision", () => {
  class FakeSpawner implements CompanionSpawner {
    spawned: { args: string[]; handlers: SpawnHandlers; killed: boolean }[] = [];
    async spawn(program: string, args: string[], handlers: SpawnHandlers) {
      expect(program).toBe("sidecars/aeat-bridge");
      const entry = { args, handlers, killed: false };
      this.spawned.push(entry);
      return { pid: 4000 + this.spawned.length, kill: async () => void (entry.killed = true) };
    }
  }
  const healthy = vi.fn().mockImplementation(async () => new Response("{}", { status: 200 }));

  it("starts once, reports the pid, and restarts after a crash but not after a clean exit", async () => {
    const spawner = new FakeSpawner();
    const sidecar = new AEATSidecar({ port: () => 3555, spawner: () => spawner, fetch: healthy, restartDelay: 5 });
    expect((await sidecar.start()).ok).toBe(true);
    expect(await sidecar.start()).toEqual({ ok: true });
    expect(spawner.spawned).toHaveLength(1);
    expect(spawner.spawned[0]!.args).toEqual(["--port", "3555"]);
    expect(sidecar.state()).toMatchObject({ status: "running", port: 3555, pid: 4001 });

    spawner.spawned[0]!.handlers.onClose!({ code: 1 });
    expect(sidecar.state()).toMatchObject({ status: "error", error: "Process exited with code 1" });
    await vi.waitFor(() => expect(sidecar.state().status).toBe("running"));
    expect(spawner.spawned).toHaveLength(2);

    spawner.spawned[1]!.handlers.onClose!({ code: 0 });
    expect(sidecar.state().status).toBe("stopped");
    await new Promise((r) => setTimeout(r, 20));
    expect(spawner.spawned).toHaveLength(2);
    sidecar.dispose();
  });

  it("kills a bridge that never answers and reports the time-out", async () => {
    const spawner = new FakeSpawner();
    const silent = vi.fn().mockRejectedValue(new TypeError("refused"));
    const sidecar = new AEATSidecar({ port: () => 3556, spawner: () => spawner, fetch: silent, startupTimeout: 60, probePause: 10 });
    const result = await sidecar.start();
    expect(result.ok ? null : result.error).toEqual({ code: "AEAT_SIDECAR_START_FAILED", message: "Service failed to start within timeout" });
    expect(spawner.spawned[0]!.killed).toBe(true);
    expect(sidecar.state()).toMatchObject({ status: "error", error: "Service failed to start within timeout" });
  });

  it("is unavailable outside the desktop host and stops cleanly when stopped", async () => {
    const none = new AEATSidecar({ port: () => 3001, spawner: () => undefined });
    expect(none.isAvailable()).toBe(false);
    expect((await none.start()).ok ? null : "AEAT_MODE_NOT_AVAILABLE").toBe("AEAT_MODE_NOT_AVAILABLE");
    const spawner = new FakeSpawner();
    const sidecar = new AEATSidecar({ port: () => 3557, spawner: () => spawner, fetch: healthy });
    expect(await sidecar.stop()).toEqual({ ok: true });
    await sidecar.start();
    expect(await sidecar.stop()).toEqual({ ok: true });
    expect(spawner.spawned[0]!.killed).toBe(true);
    expect(sidecar.state()).toEqual({ status: "stopped", port: 3557 });
  });
});

describe("the bridge behind tpv-server and the staff session", () => {
  afterEach(() => clearSession());

  it.each([
    ["through tpv-server", "http://127.0.0.1:4100/api/aeat", { "Content-Type": "application/json", "X-TPV-Session": "tok-C", "X-TPV-Authorization": "auth-1" }],
    ["straight to the bridge", "http://127.0.0.1:3001", { "Content-Type": "application/json" }],
  ])("a cancellation %s carries %j", async (_name, externalUrl, headers) => {
    beginSession({ token: "tok-C", user: { id: 2, name: "Celia", role: "camarero" }, expiresAt: null });
    const fetch = vi.fn(async () => json({ success: true, data: {} }));
    const service = new AEATService({ fetch });
    service.configure({ ...defaultAEATConfig(), mode: "external", externalUrl });
    await service.anularFactura({}, "auth-1");
    expect((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].headers).toEqual(headers);
  });

  it("a refusal for want of a session through tpv-server ends it", async () => {
    beginSession({ token: "tok-C", user: { id: 2, name: "Celia", role: "camarero" }, expiresAt: null });
    const service = new AEATService({ fetch: async () => json({ error: "Inicie sesión para continuar", code: "SESSION_REQUIRED" }, 401) });
    service.configure({ ...defaultAEATConfig(), mode: "external", externalUrl: "http://127.0.0.1:4100/api/aeat" });
    expect((await service.checkHealth()).ok).toBe(false);
    expect(staffSession()).toBeNull();
  });
});
