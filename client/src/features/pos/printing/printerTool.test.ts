import { describe, expect, it, vi } from "vitest";
import type { PosLogger } from "../log";
import { DesktopPrinterTool, PRINTER_TOOL_PROGRAM, type CompanionHost } from "./desktopPrinterTool";
import { DesktopPlatformService, WebPlatformService, webTicketAddress } from "./platformService";
import {
  joinConfigPath,
  openCashDrawerOnly,
  printerToolArgs,
  sendPrintSequence,
  type PrinterToolRequest,
  type PrinterToolRun,
} from "./printerTool";
import { formatOrderForPrint } from "./taggedTicket";
import { printerFailureOf, PrinterToolError } from "./printerFailure";

function recordingLog(): PosLogger & { lines: string[] } {
  const lines: string[] = [];
  const push = (m: string) => void lines.push(m);
  return { lines, debug: push, info: push, warn: push, error: push };
}

/** A desktop host whose companion facility records argv and answers with `answer`. */
function fakeHost(answer: Partial<PrinterToolRun> & { code: number | null } = { code: 0, stdout: "ok", stderr: "" }) {
  const calls: Array<{ program: string; args: string[] }> = [];
  const host: CompanionHost = {
    path: { appDataDir: async () => "/home/bar/.local/share/tpv-velmor" },
    companion: {
      run: async (program, args) => {
        calls.push({ program, args });
        return { stdout: "", stderr: "", ...answer };
      },
    },
    invoke: async () => null,
  };
  return { host, calls };
}

const CONFIG = "/home/bar/.local/share/tpv-velmor/printerSettings.json";

describe("printer tool command line", () => {
  it.each([
    ["/data", "/data/printerSettings.json"],
    ["/data/", "/data/printerSettings.json"],
    ["C:\\Users\\bar\\AppData", "C:\\Users\\bar\\AppData\\printerSettings.json"],
  ])("joins %s with the settings file", (dir, expected) => {
    expect(joinConfigPath(dir)).toBe(expected);
  });

  it.each<[PrinterToolRequest, string[]]>([
    [{ action: "testConnection" }, ["--printerConfig", "/c.json", "--testConnection"]],
    [{ action: "openCashDrawerOnly" }, ["--printerConfig", "/c.json", "--openCashDrawerOnly"]],
    [{ action: "printSequence", sequence: "a\nb", openCashDrawer: false }, ["--printerConfig", "/c.json", "--printSequence", "a\nb"]],
    [
      { action: "printSequence", sequence: "--testConnection", openCashDrawer: true },
      ["--printerConfig", "/c.json", "--printSequence", "--testConnection", "--openCashDrawer"],
    ],
  ])("builds argv for %o", (request, expected) => {
    expect(printerToolArgs("/c.json", request)).toEqual(expected);
  });
});

describe("sendPrintSequence through the desktop host", () => {
  it("drops blank lines and turns the drawer marker into the option", async () => {
    const { host, calls } = fakeHost();
    const log = recordingLog();
    const output = await sendPrintSequence(
      "\n[ALIGN:CENTER]\n   \nHola\n[CASH_DRAWER]\n[IMAGE:/srv/logo.png]\n\n[CUT]\n",
      new DesktopPrinterTool(host),
      log,
    );
    expect(output).toBe("ok");
    expect(calls).toEqual([
      {
        program: PRINTER_TOOL_PROGRAM,
        args: ["--printerConfig", CONFIG, "--printSequence", "[ALIGN:CENTER]\nHola\n[IMAGE:/srv/logo.png]\n[CUT]", "--openCashDrawer"],
      },
    ]);
    expect(log.lines).toEqual(
      expect.arrayContaining([
        "Cash drawer command detected in print sequence",
        "Image print command added:",
        "Cut command added to sequence",
        "Adding --openCashDrawer flag to CLI command",
        "Thermal printer command executed successfully",
      ]),
    );
  });

  it("sends the tagged ticket without its blank line and never the drawer marker", async () => {
    const { host, calls } = fakeHost();
    const order = { id: 9, date: "2026-01-02", tableNumber: 0, status: "paid", total: 2, items: [{ name: "Agua", price: 1, quantity: 2 }] };
    await new DesktopPlatformService(() => new DesktopPrinterTool(host), recordingLog()).printReceipt(order);
    const sent = calls[0].args[3];
    expect(calls[0].args).toHaveLength(4);
    expect(sent).toBe(formatOrderForPrint(order).replace("\n\n", "\n"));
    expect(sent.split("\n")).not.toContain("");
    expect(sent.endsWith("[CUT]")).toBe(true);
  });

  it("runs the connection test instead of printing for [TEST_CONNECTION]", async () => {
    const { host, calls } = fakeHost({ code: 0, stdout: "true\n" });
    expect(await sendPrintSequence("[TEST_CONNECTION]", new DesktopPrinterTool(host), recordingLog())).toBe("true\n");
    expect(calls[0].args).toEqual(["--printerConfig", CONFIG, "--testConnection"]);
  });

  it.each([
    [
      "a print the printer refused",
      "Hola",
      { code: 1, stderr: "Error [CONNECTION_REFUSED]: No hay conexión con la impresora en 10.0.0.5:9100 (conexión rechazada)\n" },
      { code: "CONNECTION_REFUSED", message: "No hay conexión con la impresora en 10.0.0.5:9100 (conexión rechazada)" },
    ],
    ["a print without a reason line", "Hola", { code: 2, stderr: "R\n" }, { code: "EXIT_2", message: "R" }],
    ["a killed print", "Hola", { code: null, stderr: "" }, { code: "KILLED", message: "La herramienta de impresión se detuvo antes de terminar" }],
    [
      "a connection test",
      "[TEST_CONNECTION]",
      { code: 1, stdout: "false\n", stderr: "Error [DEVICE_MISSING]: No se encuentra el dispositivo /dev/usb/lp0\n" },
      { code: "DEVICE_MISSING", message: "No se encuentra el dispositivo /dev/usb/lp0" },
    ],
  ])("fails %s with the tool's reason", async (_label, sequence, answer, failure) => {
    const { host } = fakeHost(answer);
    const log = recordingLog();
    const error = await sendPrintSequence(sequence, new DesktopPrinterTool(host), log).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PrinterToolError);
    expect((error as PrinterToolError).failure).toEqual(failure);
    expect((error as Error).message).toBe(failure.message);
    expect(log.lines).toContain("Error executing thermal printer command:");
  });

  it("passes on a tool that cannot be started", async () => {
    const { host } = fakeHost();
    host.companion.run = async () => {
      throw new Error("No such file");
    };
    await expect(sendPrintSequence("Hola", new DesktopPrinterTool(host), recordingLog())).rejects.toThrow("No such file");
  });
});

describe("openCashDrawerOnly", () => {
  it("runs the drawer action and returns its output", async () => {
    const { host, calls } = fakeHost({ code: 0, stdout: "Cajón abierto" });
    expect(await openCashDrawerOnly(new DesktopPrinterTool(host), recordingLog())).toBe("Cajón abierto");
    expect(calls[0].args).toEqual(["--printerConfig", CONFIG, "--openCashDrawerOnly"]);
  });

  it("fails with the tool's reason", async () => {
    const { host } = fakeHost({ code: 1, stderr: "Error [PERMISSION_DENIED]: Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)\n" });
    const log = recordingLog();
    const error = await openCashDrawerOnly(new DesktopPrinterTool(host), log).catch((e: unknown) => e);
    expect(printerFailureOf(error)).toEqual({ code: "PERMISSION_DENIED", message: "Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)" });
    expect(log.lines).toEqual(expect.arrayContaining(["Cash drawer open command failed:", "Error opening cash drawer:"]));
  });
});

describe("WebPlatformService", () => {
  it("opens the ticket address with today's UTC date", async () => {
    const open = vi.fn(() => ({}));
    const alert = vi.fn();
    const now = new Date("2026-05-31T23:30:00-02:00"); // already 1 June in UTC
    await new WebPlatformService({ open, alert, now: () => now }).printTicket({ id: 77 } as never);
    expect(open).toHaveBeenCalledWith("/ticket/77_2026-06-01.pdf");
    expect(alert).not.toHaveBeenCalled();
    expect(webTicketAddress(5, new Date("2026-01-02T00:00:00Z"))).toBe("/ticket/5_2026-01-02.pdf");
  });

  it("alerts when the tab cannot be opened, and for receipts", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const alert = vi.fn();
    const service = new WebPlatformService({ open: () => null, alert, now: () => new Date() });
    await service.printTicket({ id: 1 } as never);
    await service.printReceipt({ id: 1 } as never);
    expect(alert.mock.calls).toEqual([
      ["No se pudo abrir el ticket. Por favor, inténtalo de nuevo."],
      ["Impresión de recibo no disponible en la versión web.\nUsa el ticket completo en su lugar."],
    ]);
    expect(warn).toHaveBeenCalledWith("[WebPlatformService] Receipt printing not available in PWA version");
  });
});
