import { createRoot } from "solid-js";
import { createStore } from "solid-js/store";
import { describe, expect, it, vi } from "vitest";
import type { PosLogger } from "../log";
import { formatPlainTicket } from "./plainTicket";
import { connectPrinter } from "./PrinterService";
import { resolvePrinterOptions } from "../../../lib/printerOptions";
import { printerSettingsSettled, startPrinterSettingsSync, storedPrinterOptions, type PrinterSettingsFile } from "./printerSettingsFile";
import type { PrinterToolRequest, PrinterToolRun, PrinterToolTransport } from "./printerTool";
import { openCashDrawerManually, printTestTicket, testPrinterConnection } from "./settingsHandlers";
import { connectionReading, printReading } from "./testReadings";
import { ToolPrinterDriver } from "./toolPrinterDriver";

const quiet: PosLogger = { debug() {}, info() {}, warn() {}, error() {} };

/** A transport that records requests and answers each with `answer` (or throws it). */
function scriptedTool(answer: PrinterToolRun | Error) {
  const requests: PrinterToolRequest[] = [];
  const tool: PrinterToolTransport = {
    configPath: async () => "/d/printerSettings.json",
    run: async (request) => {
      requests.push(request);
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
  return { tool, requests };
}

function optionsStore(initial: Record<string, unknown> | null) {
  return createRoot(() => {
    const [state, setState] = createStore<{ thermalPrinterOptions: Record<string, unknown> | null }>({ thermalPrinterOptions: initial });
    return { state, setThermalPrinterOptions: (o: Record<string, unknown> | null) => setState("thermalPrinterOptions", o) };
  });
}

function memoryFile(initial: unknown) {
  const writes: unknown[] = [];
  const file: PrinterSettingsFile = {
    read: async () => initial,
    write: async (config) => {
      writes.push(config);
      return "Configuration saved to: /d/printerSettings.json";
    },
  };
  return { file, writes };
}

const defaults = resolvePrinterOptions({ interface: "//COM3" });

describe("printerSettings.json kept in step with the store", () => {
  it("restores stored options at start-up and writes nothing until they change", async () => {
    const stored = { ...defaults, interface: "tcp://10.0.0.9", width: 32 };
    const store = optionsStore({ ...defaults });
    const { file, writes } = memoryFile(stored);
    const stop = await startPrinterSettingsSync(store, file, quiet);
    await printerSettingsSettled();
    expect(store.state.thermalPrinterOptions).toEqual(stored);
    expect(writes).toEqual([]);

    store.setThermalPrinterOptions({ ...stored, type: "star" });
    await printerSettingsSettled();
    expect(writes).toEqual([{ ...stored, type: "star" }]);
    stop();
  });

  it("writes the defaults when there is no file, then one write per burst of changes", async () => {
    const store = optionsStore({ ...defaults });
    const { file, writes } = memoryFile(null);
    const stop = await startPrinterSettingsSync(store, file, quiet);
    for (const address of ["t", "tc", "tcp://1"]) store.setThermalPrinterOptions({ ...defaults, interface: address });
    await printerSettingsSettled();
    expect(writes).toEqual([defaults, { ...defaults, interface: "tcp://1" }]);
    stop();
  });

  it.each([
    ["an object with an address", { interface: "file:/tmp/t.bin" }, { interface: "file:/tmp/t.bin" }],
    ["a serialised object", JSON.stringify({ interface: "//COM1" }), { interface: "//COM1" }],
    ["a number", 42, null],
    ["an object without an address", { type: "epson" }, null],
    ["broken text", "{", null],
    ["an array", [{ interface: "x" }], null],
  ])("accepts from the file %s only when usable", (_label, value, expected) => {
    expect(storedPrinterOptions(value)).toEqual(expected);
  });

  it("keeps the defaults when the file cannot be read", async () => {
    const store = optionsStore({ ...defaults });
    const file: PrinterSettingsFile = { read: async () => Promise.reject(new Error("offline")), write: vi.fn(async () => "") };
    const stop = await startPrinterSettingsSync(store, file, quiet);
    expect(store.state.thermalPrinterOptions).toEqual(defaults);
    stop();
  });
});

describe("the printer tool driver behind the printer service", () => {
  it("is connected only when the connection test answers true", async () => {
    for (const [run, expected] of [
      [{ code: 0, stdout: "true\n", stderr: "" }, true],
      [{ code: 0, stdout: "false\n", stderr: "" }, false],
      [{ code: 1, stdout: "", stderr: "Connection refused" }, false],
    ] as const) {
      const { tool } = scriptedTool(run);
      expect(await connectPrinter(defaults, quiet, new ToolPrinterDriver(defaults, tool, quiet)) !== null).toBe(expected);
    }
  });

  it("prints the plain ticket as one job that ends with a cut", async () => {
    const { tool, requests } = scriptedTool({ code: 0, stdout: "true", stderr: "" });
    const service = await connectPrinter(defaults, quiet, new ToolPrinterDriver(defaults, tool, quiet));
    const order = { id: 5, date: "2026-01-02", tableNumber: 2, status: "paid", paymentMethod: "tarjeta", total: 3, items: [{ name: "Cafe solo", price: 1.5, quantity: 2 }] };
    await service!.printOrder(order);
    expect(requests[0]).toEqual({ action: "testConnection" });
    const job = requests[1];
    expect(job.action).toBe("printSequence");
    if (job.action !== "printSequence") return;
    const expected = formatPlainTicket(order).split("\n").filter((l) => l.trim() !== "");
    expect(job.sequence.split("\n")).toEqual([...expected, "[CUT]"]);
    expect(job.openCashDrawer).toBe(false);
  });

  it("opens the drawer alone when nothing is queued, or with the job", async () => {
    const { tool, requests } = scriptedTool({ code: 0, stdout: "true", stderr: "" });
    const driver = new ToolPrinterDriver(defaults, tool, quiet);
    driver.openCashDrawer();
    await driver.execute();
    driver.println("Hola");
    driver.cut();
    driver.openCashDrawer();
    await driver.execute();
    expect(requests).toEqual([
      { action: "openCashDrawerOnly" },
      { action: "printSequence", sequence: "Hola\n[CUT]", openCashDrawer: true },
    ]);
  });
});

describe("settings test handlers and dialog readings", () => {
  it.each([
    ["true", "Conexión exitosa", "Conexión exitosa"],
    ["True", "Conexión exitosa", "Error de conexión"],
    ["false", "Error de conexión", "Error de conexión"],
    [
      "false\nError [CONNECTION_REFUSED]: No hay conexión con la impresora en 127.0.0.1:9100 (conexión rechazada)\n",
      "Error de conexión: No hay conexión con la impresora en 127.0.0.1:9100 (conexión rechazada)",
      "Error de conexión",
    ],
  ])("connection output %s: dialog %s, toast %s", async (stdout, reading, toastTitle) => {
    const { tool, requests } = scriptedTool({ code: 0, stdout, stderr: "" });
    const toast = vi.fn();
    const output = await testPrinterConnection({ tool: () => tool, toast, log: quiet });
    expect(requests).toEqual([{ action: "printSequence", sequence: "isConnected", openCashDrawer: false }]);
    expect(connectionReading(output)).toBe(reading);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: toastTitle }));
  });

  it("shows the tool's reason in the dialog and the toast", async () => {
    const reason = "Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)";
    const { tool } = scriptedTool({ code: 0, stdout: `false\nError [PERMISSION_DENIED]: ${reason}\n`, stderr: "" });
    const toast = vi.fn();
    const output = await testPrinterConnection({ tool: () => tool, toast, log: quiet });
    expect(connectionReading(output)).toBe(`Error de conexión: ${reason}`);
    expect(toast).toHaveBeenCalledWith({ title: "Error de conexión", description: reason, variant: "destructive" });
  });

  it("reports a connection test that could not run with its reason, not a dialog left waiting", async () => {
    const { tool } = scriptedTool({ code: 3, stdout: "", stderr: "Error [CONFIG]: No se encuentra printerSettings.json\n" });
    const toast = vi.fn();
    const output = await testPrinterConnection({ tool: () => tool, toast, log: quiet });
    expect(connectionReading(output)).toBe("Error de conexión: No se encuentra printerSettings.json");
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: "Error de conexión", description: "No se encuentra printerSettings.json" }));
    expect(connectionReading(null)).toBe("Probando conexión...");
  });

  it.each([
    [{ code: 0, stdout: "Impresión enviada", stderr: "" }, "Ticket impreso con éxito", "Ticket impreso"],
    [{ code: 0, stdout: "Error: Connection refused", stderr: "" }, "Error al imprimir ticket: Error: Connection refused", "Error al imprimir ticket"],
    [
      { code: 0, stdout: "false\nError [DEVICE_MISSING]: No se encuentra el dispositivo /dev/usb/lp0\n", stderr: "" },
      "Error al imprimir ticket: No se encuentra el dispositivo /dev/usb/lp0",
      "Error al imprimir ticket",
    ],
    // A tool that could not run at all is reported too, instead of a dialog left trying.
    [new Error("tool missing"), "Error al imprimir ticket: tool missing", "Error al imprimir ticket"],
  ])("test print %#", async (answer, reading, toastTitle) => {
    const { tool, requests } = scriptedTool(answer);
    const toast = vi.fn();
    const output = await printTestTicket({ tool: () => tool, toast, log: quiet });
    expect(requests[0]).toEqual({ action: "printSequence", sequence: "isConnected,execute,raw(Hello World)", openCashDrawer: false });
    expect(printReading(output)).toBe(reading);
    if (toastTitle) expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: toastTitle }));
    else expect(toast).not.toHaveBeenCalled();
  });

  it.each([
    [{ code: 0, stdout: "Cajón abierto", stderr: "" }, "Caja abierta"],
    [{ code: 1, stdout: "", stderr: "Error [PAPER_OUT]: La impresora no tiene papel\n" }, "Error al abrir caja", "La impresora no tiene papel"],
    [new Error("server down"), "Error al abrir caja", "server down"],
  ])("manual drawer %#", async (answer, title, description?: string) => {
    const { tool, requests } = scriptedTool(answer);
    const toast = vi.fn();
    await openCashDrawerManually({ tool: () => tool, toast });
    expect(requests).toEqual([{ action: "openCashDrawerOnly" }]);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining(description ? { title, description } : { title }));
  });
});
