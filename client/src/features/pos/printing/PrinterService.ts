/**
 * Drives a ticket printer through the `PrinterDriver` seam. Every operation that
 * touches paper first checks the connection, logs its outcome and raises a
 * Spanish error message the caller can show.
 */
import { posLogger, type PosLogger } from "../log";
import { formatPlainTicket, type TicketOrder } from "./plainTicket";
import { createPrinterDriver, type PrinterDriver } from "./printerDriver";
import { resolvePrinterOptions, type ThermalPrinterOptions } from "../../../lib/printerOptions";
import type { PrintJob } from "./printerTool";
import { PrinterToolError } from "./printerFailure";

const NOT_CONNECTED = "La impresora no está conectada.";

export class PrinterService {
  private readonly driver: PrinterDriver;
  private connected = false;

  /** `job`: what the prints of this service are, for the server (the sale's order, an authorization). */
  constructor(
    options: ThermalPrinterOptions,
    private readonly log: PosLogger = posLogger("PrinterService"),
    driver?: PrinterDriver,
    job?: PrintJob,
  ) {
    this.driver = driver ?? createPrinterDriver(resolvePrinterOptions(options), job);
    this.log.info("Servicio de impresora inicializado con la configuración:", this.driver.options);
  }

  async isConnected(): Promise<boolean> {
    try {
      this.connected = Boolean(await this.driver.isPrinterConnected());
      this.log.info("Estado de conexión de la impresora:", this.connected);
      return this.connected;
    } catch (error) {
      this.log.error("Error al verificar la conexión de la impresora:", error);
      throw new Error("No se pudo verificar la conexión de la impresora.");
    }
  }

  printText(text: string): Promise<void> {
    return this.guarded("Texto impreso:", text, "Error al imprimir texto:", "No se pudo imprimir el texto.", async () => {
      this.driver.println(text);
      await this.driver.execute();
    });
  }

  printImage(path: string): Promise<void> {
    return this.guarded("Imagen impresa desde:", path, "Error al imprimir imagen:", "No se pudo imprimir la imagen.", async () => {
      await this.driver.printImage(path);
      await this.driver.execute();
    });
  }

  cutPaper(): Promise<void> {
    return this.guarded("Papel cortado.", undefined, "Error al cortar el papel:", "No se pudo cortar el papel.", async () => {
      this.driver.cut();
      await this.driver.execute();
    });
  }

  openCashDrawer(): Promise<void> {
    return this.guarded(
      "Caja registradora abierta.",
      undefined,
      "Error al abrir la caja registradora:",
      "No se pudo abrir la caja registradora.",
      async () => {
        await this.driver.openCashDrawer();
        await this.driver.execute();
      },
    );
  }

  printOrder(order: TicketOrder): Promise<void> {
    return this.guarded("Orden impresa:", order.id, "Error al imprimir orden:", "No se pudo imprimir la orden.", async () => {
      this.driver.println(formatPlainTicket(order));
      await this.driver.execute();
    });
  }

  /**
   * Prints an order with as few printer round trips as the driver allows: a
   * driver whose print run reports a missing printer prints at once (one run
   * of the printer tool); any other is asked for its connection first.
   */
  async printOrderOnce(order: TicketOrder): Promise<void> {
    await this.connectOnce();
    await this.printOrder(order);
  }

  /** A text (a ticket's copy) with as few printer round trips as the driver allows, like printOrderOnce. */
  async printTextOnce(text: string): Promise<void> {
    await this.connectOnce();
    await this.printText(text);
  }

  private async connectOnce(): Promise<void> {
    if (this.driver.reportsConnectionOnExecute) this.connected = true;
    else if (!(await this.isConnected())) {
      this.log.error(`Error: ${NOT_CONNECTED}`);
      throw new Error(NOT_CONNECTED);
    }
  }

  async disconnect(): Promise<void> {
    try {
      if (this.connected) {
        this.connected = false;
        this.log.info("Impresora desconectada.");
      } else {
        this.log.info("La impresora ya estaba desconectada.");
      }
    } catch (error) {
      this.log.error("Error al desconectar la impresora:", error);
      throw new Error("No se pudo desconectar la impresora.");
    }
  }

  private ensureConnection(): void {
    if (!this.connected) {
      this.log.error(`Error: ${NOT_CONNECTED}`);
      throw new Error(NOT_CONNECTED);
    }
  }

  private async guarded(
    successLog: string,
    successData: unknown,
    failureLog: string,
    failureMessage: string,
    work: () => Promise<void>,
  ): Promise<void> {
    try {
      this.ensureConnection();
      await work();
      this.log.info(successLog, successData);
    } catch (error) {
      this.log.error(failureLog, error);
      // The printer tool's own reason says more than the operation's name.
      if (error instanceof PrinterToolError) throw error;
      throw new Error(failureMessage);
    }
  }
}

/** A connected printer service for these options, or null when none answers. */
export async function connectPrinter(
  options: ThermalPrinterOptions,
  log: PosLogger = posLogger("PrinterService"),
  driver?: PrinterDriver,
): Promise<PrinterService | null> {
  try {
    const service = new PrinterService(options, log, driver);
    return (await service.isConnected()) ? service : null;
  } catch (error) {
    log.error("Error al conectar la impresora:", error);
    return null;
  }
}
