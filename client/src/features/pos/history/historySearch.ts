/**
 * The history's search box: one text that finds an order by its table
 * ("5", "mesa 5", "barra"), its amount ("12,50", "12.5", "12,50 €"), its
 * invoice number (any part of "VLM2026-000123") or a product on it ("cafe"
 * finds "Café con leche"). Read once per text typed, then tried on each order.
 */
import { parseMoneyInput } from "../../../lib/money";
import type { Order } from "../../../lib/types";

export type SearchedOrder = Pick<Order, "total" | "tableNumber" | "items"> & Partial<Pick<Order, "aeat">>;

export interface HistorySearch {
  /** Lower case, without accents; "" finds everything. */
  text: string;
  /** The amount in cents when the text reads as one. */
  cents: number | null;
  /** The table number when the text names one ("5", "mesa 5"); 0 for "barra". */
  table: number | null;
}

/** Lower case and without accents, so "cafe" finds "Café" and "CAÑA" finds "caña" (ñ kept as n). */
export function folded(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/\s+/g, " ").trim();
}

export function readSearch(query: string): HistorySearch {
  const text = folded(query);
  const amount = text ? parseMoneyInput(text) : null;
  const tableText = /^(?:mesa\s*)?(\d{1,4})$/.exec(text)?.[1];
  const table = tableText !== undefined ? Number(tableText) : text === "barra" ? 0 : null;
  return { text, cents: amount?.ok ? Math.round(amount.value * 100) : null, table };
}

function invoiceNumbers(order: SearchedOrder): string[] {
  const aeat = order.aeat;
  if (!aeat) return [];
  return [aeat.invoiceNumber, aeat.numSerieFactura].filter((n): n is string => typeof n === "string" && n !== "");
}

/**
 * A short bare number ("12") would be found inside most invoice numbers: it
 * names the invoice only as its sequence number ("123" is VLM2026-000123);
 * letters, a dash or four digits on are looked for anywhere in the number.
 */
function invoiceMatches(number: string, text: string): boolean {
  if (!/^\d{1,3}$/.test(text)) return folded(number).includes(text);
  const sequence = /(\d+)$/.exec(number)?.[1];
  return sequence !== undefined && Number(sequence) === Number(text);
}

export function matchesSearch(order: SearchedOrder, search: HistorySearch): boolean {
  if (!search.text) return true;
  if (search.cents !== null && Math.round(order.total * 100) === search.cents) return true;
  if (search.table !== null && (order.tableNumber ?? 0) === search.table) return true;
  if (invoiceNumbers(order).some((n) => invoiceMatches(n, search.text))) return true;
  return order.items.some((line) => folded(line.name).includes(search.text));
}

/** The orders the search finds, in their order; the same list when the text is empty. */
export function searchOrders<T extends SearchedOrder>(orders: T[], query: string): T[] {
  const search = readSearch(query);
  return search.text ? orders.filter((o) => matchesSearch(o, search)) : orders;
}
