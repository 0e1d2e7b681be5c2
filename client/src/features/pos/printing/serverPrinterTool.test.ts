import { describe, expect, it } from "vitest";
import type { PosLogger } from "../log";
import { openCashDrawerOnly, sendPrintSequence } from "./printerTool";
import { ServerPrinterTool } from "./serverPrinterTool";
import { printerFailureOf } from "./printerFailure";
import { beginSession, clearSession, staffSession } from "../../../lib/staff/staffSession";

const quiet: PosLogger = { debug() {}, info() {}, warn() {}, error() {} };

/** A fetch that records requests and answers from a table keyed by "METHOD path". */
function fakeFetch(answers: Record<string, { status: number; body: unknown }>) {
  const requests: Array<{ method: string; url: string; body: unknown; contentType: string | null; session?: string | null; authorization?: string | null }> = [];
  const fetchImpl = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const method = init?.method ?? "GET";
    const url = String(input);
    requests.push({
      method,
      url,
      body: init?.body ? JSON.parse(String(init.body)) : undefined,
      contentType: new Headers(init?.headers).get("content-type"),
      ...(new Headers(init?.headers).has("x-tpv-session") ? { session: new Headers(init?.headers).get("x-tpv-session") } : {}),
      ...(new Headers(init?.headers).has("x-tpv-authorization") ? { authorization: new Headers(init?.headers).get("x-tpv-authorization") } : {}),
    });
    const answer = answers[`${method} ${url.replace(/^https?:\/\/[^/]+/, "")}`] ?? { status: 404, body: { error: "Ruta no encontrada" } };
    return new Response(JSON.stringify(answer.body), { status: answer.status, headers: { "content-type": "application/json" } });
  }) as typeof fetch;
  return { fetchImpl, requests };
}

describe("ServerPrinterTool", () => {
  it("posts the cleaned sequence and the drawer flag as JSON", async () => {
    const { fetchImpl, requests } = fakeFetch({
      "POST /api/printer/print-sequence": { status: 200, body: { code: 0, stdout: "Impresión enviada", stderr: "" } },
    });
    const tool = new ServerPrinterTool({ baseUrl: "http://127.0.0.1:3000/", fetch: fetchImpl });
    expect(await sendPrintSequence("Hola\n\n[CASH_DRAWER]\n[CUT]", tool, quiet)).toBe("Impresión enviada");
    expect(requests).toEqual([
      {
        method: "POST",
        url: "http://127.0.0.1:3000/api/printer/print-sequence",
        body: { sequence: "Hola\n[CUT]", openCashDrawer: true },
        contentType: "application/json",
      },
    ]);
  });

  it("runs the connection test for [TEST_CONNECTION] and opens the drawer alone", async () => {
    const { fetchImpl, requests } = fakeFetch({
      "POST /api/printer/test-connection": { status: 200, body: { code: 0, stdout: "true", stderr: "" } },
      "POST /api/printer/open-drawer": { status: 200, body: { code: 0, stdout: "Cajón abierto", stderr: "" } },
    });
    const tool = new ServerPrinterTool({ fetch: fetchImpl });
    expect(await sendPrintSequence("[TEST_CONNECTION]", tool, quiet)).toBe("true");
    expect(await openCashDrawerOnly(tool, quiet)).toBe("Cajón abierto");
    expect(requests.map((r) => [r.url, r.body])).toEqual([
      ["/api/printer/test-connection", {}],
      ["/api/printer/open-drawer", {}],
    ]);
  });

  it("passes on the tool's reason unchanged, like the desktop does", async () => {
    const line = "Error [CONNECTION_REFUSED]: No hay conexión con la impresora en 127.0.0.1:9100 (conexión rechazada)";
    const { fetchImpl } = fakeFetch({
      "POST /api/printer/print-sequence": { status: 200, body: { code: 1, stdout: "", stderr: `${line}\n` } },
    });
    const error = await sendPrintSequence("Hola", new ServerPrinterTool({ fetch: fetchImpl }), quiet).catch((e: unknown) => e);
    expect(printerFailureOf(error)).toEqual({ code: "CONNECTION_REFUSED", message: "No hay conexión con la impresora en 127.0.0.1:9100 (conexión rechazada)" });
  });

  it("says so when the server cannot be reached at all", async () => {
    const fetchImpl = (async () => {
      throw new TypeError("Failed to fetch");
    }) as typeof fetch;
    const error = await sendPrintSequence("Hola", new ServerPrinterTool({ fetch: fetchImpl }), quiet).catch((e: unknown) => e);
    expect(printerFailureOf(error)).toEqual({ code: "SERVER_UNREACHABLE", message: "No se puede contactar con el servidor de impresión" });
  });

  it("turns a refusal or time-out of the server into an error with its text", async () => {
    const { fetchImpl } = fakeFetch({
      "POST /api/printer/print-sequence": { status: 504, body: { error: "La impresora no respondió a tiempo" } },
    });
    await expect(sendPrintSequence("Hola", new ServerPrinterTool({ fetch: fetchImpl }), quiet)).rejects.toThrow(
      "Servidor de impresión: La impresora no respondió a tiempo",
    );
    const error = await sendPrintSequence("Hola", new ServerPrinterTool({ fetch: fetchImpl }), quiet).catch((e: unknown) => e);
    expect(printerFailureOf(error).code).toBe("HTTP_504");
  });

  it("reads stored settings (none is null) and writes them through write_json_config", async () => {
    const stored = { type: "star", interface: "tcp://10.0.0.5" };
    const { fetchImpl, requests } = fakeFetch({
      "GET /api/printer/settings": { status: 200, body: stored },
      "POST /api/invoke/write_json_config": { status: 200, body: "Configuration saved to: /d/printerSettings.json" },
    });
    const tool = new ServerPrinterTool({ fetch: fetchImpl });
    expect(await tool.readSettings()).toEqual(stored);
    expect(await tool.writeSettings(stored)).toBe("Configuration saved to: /d/printerSettings.json");
    expect(requests[1].body).toEqual({ config: stored });
    const empty = fakeFetch({ "GET /api/printer/settings": { status: 404, body: { error: "no" } } });
    expect(await new ServerPrinterTool({ fetch: empty.fetchImpl }).readSettings()).toBeNull();
  });

  it("names the sale's order (a camarero's first ticket, the drawer after a cash sale) and an encargado's authorization", async () => {
    const { fetchImpl, requests } = fakeFetch({
      "POST /api/printer/print-sequence": { status: 200, body: { code: 0, stdout: "ok", stderr: "" } },
      "POST /api/printer/open-drawer": { status: 200, body: { code: 0, stdout: "ok", stderr: "" } },
    });
    beginSession({ token: "tok-C", user: { id: 2, name: "Celia", role: "camarero" }, expiresAt: null });
    try {
      const tool = new ServerPrinterTool({ fetch: fetchImpl });
      await sendPrintSequence("Ticket #41", tool, quiet, { orderId: 41 });
      await openCashDrawerOnly(tool, quiet, { orderId: 41 });
      await sendPrintSequence("Ticket #7 COPIA", tool, quiet, { authorization: "auth-1" });
      await openCashDrawerOnly(tool, quiet, { authorization: "auth-2" });
    } finally {
      clearSession();
    }
    expect(requests.map((r) => [r.url, r.body, r.session, r.authorization])).toEqual([
      ["/api/printer/print-sequence", { sequence: "Ticket #41", openCashDrawer: false, orderId: 41 }, "tok-C", undefined],
      ["/api/printer/open-drawer", { orderId: 41 }, "tok-C", undefined],
      ["/api/printer/print-sequence", { sequence: "Ticket #7 COPIA", openCashDrawer: false }, "tok-C", "auth-1"],
      ["/api/printer/open-drawer", {}, "tok-C", "auth-2"],
    ]);
  });

  it("a refusal for want of a session ends it", async () => {
    const { fetchImpl } = fakeFetch({
      "POST /api/printer/open-drawer": { status: 401, body: { error: "Inicie sesión para continuar", code: "SESSION_REQUIRED" } },
    });
    beginSession({ token: "tok-C", user: { id: 2, name: "Celia", role: "camarero" }, expiresAt: null });
    await expect(openCashDrawerOnly(new ServerPrinterTool({ fetch: fetchImpl }), quiet, { orderId: 41 })).rejects.toThrow("Inicie sesión para continuar");
    expect(staffSession()).toBeNull();
  });
});
