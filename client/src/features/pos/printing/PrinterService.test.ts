import { afterEach, describe, expect, it, vi } from "vitest";
import type { PosLogger } from "../log";
import { formatPlainTicket } from "./plainTicket";
import { printAfterPayment } from "./printAfterPayment";
import { reprintTicket } from "../history/reprint";
import { connectPrinter, PrinterService } from "./PrinterService";
import { InertPrinterDriver, setPrinterDriverFactory, type PrinterDriver } from "./printerDriver";
import { resolvePrinterOptions } from "../../../lib/printerOptions";
import { PrinterToolError } from "./printerFailure";

const options = { interface: "tcp://192.0.2.1" };
const order = {
  id: 42,
  date: "2026-01-02",
  tableNumber: 3,
  status: "paid",
  paymentMethod: "tarjeta",
  total: 3,
  items: [{ name: "Cafe solo", price: 1.5, quantity: 2 }],
};

function quietLog(): PosLogger & { lines: string[] } {
  const lines: string[] = [];
  const push = (m: string) => void lines.push(m);
  return { lines, debug: push, info: push, warn: push, error: push };
}

class PaperDriver implements PrinterDriver {
  readonly options = resolvePrinterOptions(options);
  printed: string[] = [];
  queued: string[] = [];
  constructor(private readonly online = true) {}
  isPrinterConnected() {
    return this.online;
  }
  println(text: string) {
    this.queued.push(text);
  }
  execute() {
    this.printed.push(...this.queued);
    this.queued = [];
  }
  printImage() {}
  cut() {}
  openCashDrawer() {}
}

afterEach(() => setPrinterDriverFactory((o) => new InertPrinterDriver(o)));

describe("PrinterService", () => {
  it("fills option defaults except the address", () => {
    expect(resolvePrinterOptions({ interface: "//COM3" })).toEqual({
      type: "epson",
      interface: "//COM3",
      characterSet: "PC852_LATIN2",
      removeSpecialCharacters: false,
      lineCharacter: "-",
      breakLine: "WORD",
      options: { timeout: 3000 },
    });
  });

  it("refuses to print before the connection was confirmed", async () => {
    const log = quietLog();
    const driver = new PaperDriver();
    const service = new PrinterService(options, log, driver);
    await expect(service.printOrder(order)).rejects.toThrow("No se pudo imprimir la orden.");
    expect(log.lines).toContain("Error: La impresora no está conectada.");
    expect(driver.printed).toEqual([]);
  });

  it("prints the plain ticket once connected and then disconnects", async () => {
    const log = quietLog();
    const driver = new PaperDriver();
    const service = await connectPrinter(options, log, driver);
    expect(service).not.toBeNull();
    await service!.printOrder(order);
    expect(driver.printed).toEqual([formatPlainTicket(order)]);
    await service!.disconnect();
    await service!.disconnect();
    expect(log.lines).toEqual(expect.arrayContaining(["Impresora desconectada.", "La impresora ya estaba desconectada."]));
    await expect(service!.cutPaper()).rejects.toThrow("No se pudo cortar el papel.");
  });

  it("gives no service when the inert driver answers not connected", async () => {
    const log = quietLog();
    expect(await connectPrinter(options, log)).toBeNull();
  });

  it("reports the inert driver's cash drawer failure with its own message", async () => {
    const log = quietLog();
    const driver = new InertPrinterDriver(resolvePrinterOptions(options));
    vi.spyOn(driver, "isPrinterConnected").mockReturnValue(true);
    const service = new PrinterService(options, log, driver);
    await service.isConnected();
    await expect(service.openCashDrawer()).rejects.toThrow("No se pudo abrir la caja registradora.");
  });
});

describe("printing after payment", () => {
  it("ends in the error toast with the inert driver", async () => {
    const toast = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, toast)).toBe(false);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: "Error al imprimir ticket", variant: "destructive" }));
  });

  it("prints through a connected driver and confirms", async () => {
    const driver = new PaperDriver();
    setPrinterDriverFactory(() => driver);
    const toast = vi.fn();
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, toast)).toBe(true);
    expect(driver.printed).toEqual([formatPlainTicket(order)]);
    expect(toast).toHaveBeenCalledWith({ title: "Ticket impreso", description: "Ticket impreso con éxito." });
  });

  it("prints through the printer tool with one run and no separate connection test", async () => {
    class ToolLikeDriver extends PaperDriver {
      readonly reportsConnectionOnExecute = true;
      runs = 0;
      override isPrinterConnected(): boolean {
        throw new Error("no connection test expected");
      }
      override execute() {
        this.runs += 1;
        super.execute();
      }
    }
    const driver = new ToolLikeDriver();
    setPrinterDriverFactory(() => driver);
    const toast = vi.fn();
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, toast)).toBe(true);
    expect(driver.runs).toBe(1);
    expect(driver.printed).toEqual([formatPlainTicket(order)]);
  });

  it("prints the sale's ticket as that order's (a camarero may print it once)", async () => {
    const driver = new PaperDriver();
    const jobs: unknown[] = [];
    setPrinterDriverFactory((_options, job) => {
      jobs.push(job);
      return driver;
    });
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, vi.fn())).toBe(true);
    expect(jobs).toEqual([{ orderId: 42 }]);
  });

  it("reports a failing print", async () => {
    const driver = new PaperDriver();
    driver.execute = () => {
      throw new Error("paper jam");
    };
    setPrinterDriverFactory(() => driver);
    const toast = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, toast)).toBe(false);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ title: "Error al imprimir ticket" }));
  });

  it("tells the printer tool's reason in the print error", async () => {
    const driver = new PaperDriver();
    driver.execute = () => {
      throw new PrinterToolError({ code: "PAPER_OUT", message: "La impresora no tiene papel" });
    };
    setPrinterDriverFactory(() => driver);
    const toast = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await printAfterPayment(order, { interface: "//COM3" }, toast)).toBe(false);
    expect(toast).toHaveBeenCalledWith({ title: "Error al imprimir ticket", description: "La impresora no tiene papel", variant: "destructive" });
  });
});

describe("reprinting from the history", () => {
  class ToolLikeDriver extends PaperDriver {
    readonly reportsConnectionOnExecute = true;
    override isPrinterConnected(): boolean {
      throw new Error("no connection test expected");
    }
  }

  it.each<[string, string | undefined, unknown]>([
    ["an encargado's own", undefined, undefined],
    ["a camarero's, authorized", "auth-1", { authorization: "auth-1" }],
  ])("%s copy is one run of the printer, with the authorization as its job", async (_name, authorization, job) => {
    const driver = new ToolLikeDriver();
    const jobs: unknown[] = [];
    setPrinterDriverFactory((_options, given) => {
      jobs.push(given);
      return driver;
    });
    vi.spyOn(console, "info").mockImplementation(() => {});
    const toast = vi.fn();
    expect(await reprintTicket(order, { interface: "//COM3" }, toast, authorization)).toBe(true);
    expect(jobs).toEqual([job]);
    expect(driver.printed).toEqual([formatPlainTicket(order, { copy: true })]);
    expect(toast).toHaveBeenCalledWith({ title: "Ticket impreso", description: "Ticket impreso con éxito." });
  });
});
