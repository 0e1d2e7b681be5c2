/**
 * Where the printer tool runs for this page: beside the desktop host, or on
 * the tpv-server that served the page in a browser.
 */
import { companionHost, DesktopPrinterTool } from "./desktopPrinterTool";
import type { PrinterToolTransport } from "./printerTool";
import { ServerPrinterTool } from "./serverPrinterTool";

let override: PrinterToolTransport | null = null;

export function activePrinterTool(): PrinterToolTransport {
  if (override) return override;
  const host = companionHost();
  return host ? new DesktopPrinterTool(host) : new ServerPrinterTool();
}

/** For tests: route every tool run through the given transport (null restores). */
export function setPrinterToolOverride(tool: PrinterToolTransport | null): void {
  override = tool;
}
