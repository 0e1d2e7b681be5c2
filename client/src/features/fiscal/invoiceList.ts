/** Rows, counters, filter, search and sorting of the "Facturas AEAT" list. */
import type { Order } from "../../lib/types";
import { formatDateTime, toDate } from "../../lib/dates";
import { cancellationDisplay } from "./cancellationState";

export interface InvoiceRow {
  order: Order;
  invoiceNumber?: string;
  csv?: string;
  status: string;
  sentAt?: string;
}

export type InvoiceFilter = "all" | "accepted" | "pending" | "rejected" | "not_invoiced";
export type InvoiceSortKey = "date" | "total";
export interface InvoiceSort {
  key: InvoiceSortKey;
  direction: "asc" | "desc";
}

export const INITIAL_SORT: InvoiceSort = { key: "date", direction: "desc" };

export function invoiceRows(history: readonly Order[]): InvoiceRow[] {
  return history
    .filter((o) => o.status === "paid")
    .map((order) => ({
      order,
      invoiceNumber: order.aeat?.numSerieFactura || undefined,
      csv: order.aeat?.csv || undefined,
      // A cancellation is the row's state (the store keeps the registration "accepted" under it).
      status: cancellationDisplay(order.aeat) ?? (order.aeat?.invoiceStatus || "not_invoiced"),
      sentAt: order.aeat?.invoiceSentAt || undefined,
    }));
}

const uninvoiced = (row: InvoiceRow) => !row.order.aeat || row.order.aeat.invoiceSent === false;

export function invoiceCounters(rows: readonly InvoiceRow[]) {
  return {
    total: rows.length,
    accepted: rows.filter((r) => r.status === "accepted").length,
    pending: rows.filter((r) => r.status === "pending" || r.status === "sent").length,
    rejected: rows.filter((r) => r.status === "rejected" || r.status === "error").length,
    notInvoiced: rows.filter(uninvoiced).length,
  };
}

export function filterRows(rows: readonly InvoiceRow[], filter: InvoiceFilter): InvoiceRow[] {
  if (filter === "all") return [...rows];
  if (filter === "not_invoiced") return rows.filter(uninvoiced);
  return rows.filter((r) => r.status === filter);
}

export function searchRows(rows: readonly InvoiceRow[], text: string): InvoiceRow[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...rows];
  return rows.filter(
    (r) =>
      (r.invoiceNumber ?? "").toLowerCase().includes(needle) ||
      (r.csv ?? "").toLowerCase().includes(needle) ||
      String(r.order.id).includes(needle),
  );
}

export function nextSort(current: InvoiceSort, key: InvoiceSortKey): InvoiceSort {
  if (current.key === key && current.direction === "asc") return { key, direction: "desc" };
  return { key, direction: "asc" };
}

export function sortRows(rows: readonly InvoiceRow[], sort: InvoiceSort): InvoiceRow[] {
  const sign = sort.direction === "asc" ? 1 : -1;
  return [...rows].sort((a, b) => {
    if (sort.key === "total") return sign * (a.order.total - b.order.total);
    return sign * String(a.order.date).localeCompare(String(b.order.date));
  });
}

/** Spanish day/month/year hour:minute of the sending time, else of the order's date. */
export function rowDate(row: InvoiceRow): string {
  const source = row.sentAt ?? row.order.date;
  if (!source || !toDate(source)) return "-";
  return formatDateTime(source);
}

export const VERIFY_PATH = "/wlpl/inwinvoc/es.aeat.dit.adu.eeca.catalogo.vis.VisualizaSVInternacional";
