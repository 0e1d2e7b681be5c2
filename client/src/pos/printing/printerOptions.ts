/** Ticket printer configuration as the store keeps it. */

export type PrinterType = "epson" | "tanca" | "star" | "daruma";
export type PrinterBreakLine = "NONE" | "CHARACTER" | "WORD";

export interface ThermalPrinterOptions {
  type?: PrinterType | string;
  interface: string;
  characterSet?: string;
  removeSpecialCharacters?: boolean;
  lineCharacter?: string;
  breakLine?: PrinterBreakLine | string;
  options?: { timeout?: number; [key: string]: unknown };
}

/** Options with every default filled in (the connection address has none). */
export interface ResolvedPrinterOptions {
  type: string;
  interface: string;
  characterSet: string;
  removeSpecialCharacters: boolean;
  lineCharacter: string;
  breakLine: string;
  options: { timeout: number; [key: string]: unknown };
}

export function resolvePrinterOptions(options: ThermalPrinterOptions): ResolvedPrinterOptions {
  return {
    type: options.type ?? "epson",
    interface: options.interface,
    characterSet: options.characterSet ?? "PC852_LATIN2",
    removeSpecialCharacters: options.removeSpecialCharacters ?? false,
    lineCharacter: options.lineCharacter ?? "-",
    breakLine: options.breakLine ?? "WORD",
    options: { ...options.options, timeout: options.options?.timeout ?? 3000 },
  };
}
