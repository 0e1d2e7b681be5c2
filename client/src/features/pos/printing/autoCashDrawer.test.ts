import { describe, expect, it, vi } from "vitest";
import { openDrawerAfterSale } from "./autoCashDrawer";
import type { PrinterToolRequest, PrinterToolTransport } from "./printerTool";

function tool(code = 0) {
  const runs: PrinterToolRequest[] = [];
  const transport: PrinterToolTransport = {
    configPath: async () => "/tmp/printerSettings.json",
    run: async (request) => {
      runs.push(request);
      return { code, stdout: "", stderr: code ? "Error [DEVICE_MISSING]: No se encuentra el dispositivo /dev/usb/lp0\n" : "" };
    },
  };
  return { runs, transport };
}

describe("automatic cash drawer", () => {
  it.each<[string, string | null | undefined, boolean, boolean]>([
    ["cash sale, option on", "efectivo", true, true],
    ["cash sale, option off", "efectivo", false, false],
    ["card sale, option on", "tarjeta", true, false],
    ["pay later, option on", "pagar_luego", true, false],
    ["no method, option on", undefined, true, false],
  ])("%s", async (_name, paymentMethod, enabled, opens) => {
    const { runs, transport } = tool();
    expect(await openDrawerAfterSale({ id: 41, paymentMethod }, enabled, { tool: () => transport })).toBe(opens);
    // The sale's order goes with it: the server lets a camarero open the drawer once for a paid cash order.
    expect(runs).toEqual(opens ? [{ action: "openCashDrawerOnly", orderId: 41 }] : []);
  });

  it.each([
    [0, null],
    [1, { title: "Error al abrir caja", description: "No se encuentra el dispositivo /dev/usb/lp0", variant: "destructive" }],
  ])("reports once how the drawer went (exit %i), without throwing", async (code, outcome) => {
    const { runs, transport } = tool(code);
    const report = vi.fn();
    expect(await openDrawerAfterSale({ id: 41, paymentMethod: "efectivo" }, true, { tool: () => transport, report })).toBe(code === 0);
    expect(runs).toHaveLength(1);
    // The sale's toast hears both outcomes, so it never waits for a drawer that already answered.
    expect(report.mock.calls).toEqual([[outcome]]);
  });

  it("reports nothing when the drawer does not open after the sale", async () => {
    const { transport } = tool();
    const report = vi.fn();
    await openDrawerAfterSale({ id: 41, paymentMethod: "tarjeta" }, true, { tool: () => transport, report });
    expect(report).not.toHaveBeenCalled();
  });
});
