/** Start-up defaults: the bar and nine tables, and the ticket printer options. */
import type { Table } from "../types";

export const DEFAULT_TABLES: readonly Table[] = [
  { id: 0, name: "Barra", available: true },
  ...Array.from({ length: 9 }, (_, i) => ({ id: i + 1, name: `Mesa ${i + 1}`, available: true })),
];

export const DEFAULT_PRINTER_OPTIONS = {
  type: "epson",
  interface: "//COM3",
  characterSet: "PC852_LATIN2",
  removeSpecialCharacters: false,
  lineCharacter: "-",
  breakLine: "WORD",
  options: { timeout: 3000 },
};
