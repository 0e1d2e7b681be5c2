/** Cash amount editing and change computation of the payment dialog. */
import { formatAmountPlain, parseMoneyInput } from "../../../lib/money";
import { settlePayment, type PaymentMethod } from "../../../lib/store/orderRules";

export type { PaymentMethod };

/** The decimal key reads "," as Spanish amounts are written; the amount keeps a "." inside. */
export const KEYPAD_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", ",", "0", "C"] as const;
export type KeypadKey = (typeof KEYPAD_KEYS)[number];

/** The amount as typed, read like every typed amount (parseMoneyInput); empty or unreadable counts as 0. */
export function readAmount(text: string): number {
  if (!text || !text.trim()) return 0;
  // "12." is 12 while the cents are still being typed.
  const read = parseMoneyInput(text.trim().replace(/[.,]$/, ""));
  return read.ok ? read.value : 0;
}

export function applyKeypadKey(amount: string, key: KeypadKey): string {
  if (key === "C") return "";
  if (key === ",") {
    if (amount.includes(".")) return amount;
    return amount === "" ? "0." : `${amount}.`;
  }
  // Cents have two digits: a third one after the decimal key is not taken.
  if (/[.,]\d{2}$/.test(amount)) return amount;
  return amount + key;
}

/**
 * What a physical key does to the amount, or null when the key is not ours.
 * The "," of a Spanish numeric keypad and the "." of any other are both the decimal point.
 */
export function applyKeyboardKey(amount: string, key: string): string | null {
  if (key === "," || key === "." || key === "Decimal") return applyKeypadKey(amount, ",");
  if (/^[0-9]$/.test(key)) return applyKeypadKey(amount, key as KeypadKey);
  if (key === "Backspace") return amount.slice(0, -1);
  return null;
}

/** The notes a customer usually pays with, smallest first. */
export const QUICK_NOTES = [5, 10, 20, 50] as const;

export interface QuickCash {
  label: "Importe exacto" | "note";
  amount: number;
}

/**
 * The quick-cash buttons for a total: the exact amount, then every note above
 * it (a note equal to the total is the exact amount already).
 */
export function quickCashAmounts(total: number): QuickCash[] {
  const exact = Math.round(total * 100) / 100;
  const notes = QUICK_NOTES.filter((note) => note > exact + 0.0001).map((amount): QuickCash => ({ label: "note", amount }));
  return exact > 0 ? [{ label: "Importe exacto", amount: exact }, ...notes] : notes;
}

/** The typed form of an amount set by a quick-cash button ("17.50"). */
export function amountText(amount: number): string {
  return formatAmountPlain(amount);
}

/** Change owed, two decimals, or "0.00" when the amount does not exceed the total. */
export function changeText(cashAmount: string, total: number): string {
  const difference = readAmount(cashAmount) - total;
  return difference > 0 ? formatAmountPlain(difference) : "0.00";
}

export interface PayableOrder {
  total: number;
}

/** Why the payment cannot be confirmed yet ("Importe insuficiente"), or null when it can. */
export function paymentProblem(method: PaymentMethod, cashAmount: string, total: number): string | null {
  const settled = settlePayment(method, total, readAmount(cashAmount));
  return typeof settled === "string" ? settled : null;
}

/**
 * The order handed to the store on completion: payment fields laid over the
 * charged order. Cash pays the typed amount and gets the change; a card pays
 * the total with no change; "pagar_luego" pays nothing. Cash below the total
 * is passed as typed with no change (the store refuses it).
 */
export function buildCompletedOrder<O extends PayableOrder>(order: O, method: PaymentMethod, cashAmount: string) {
  const settled = settlePayment(method, order.total, readAmount(cashAmount));
  const fields =
    typeof settled === "string"
      ? { paymentMethod: method, status: method === "pagar_luego" ? "unpaid" : "paid", totalPaid: readAmount(cashAmount), change: 0 }
      : settled;
  return {
    ...order,
    paymentMethod: fields.paymentMethod as PaymentMethod,
    status: fields.status as "paid" | "unpaid",
    totalPaid: fields.totalPaid,
    change: fields.change,
    ticketPath: "ticket.pdf",
  };
}
