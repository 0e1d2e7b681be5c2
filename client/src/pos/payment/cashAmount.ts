/** Cash amount editing and change computation of the payment dialog. */

export type PaymentMethod = "efectivo" | "tarjeta" | "pagar_luego";

export const KEYPAD_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", "C"] as const;
export type KeypadKey = (typeof KEYPAD_KEYS)[number];

/** The amount as typed, read as a number; empty or unreadable counts as 0. */
export function readAmount(text: string): number {
  if (!text || !text.trim()) return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export function applyKeypadKey(amount: string, key: KeypadKey): string {
  if (key === "C") return "";
  if (key === ".") {
    if (amount.includes(".")) return amount;
    return amount === "" ? "0." : `${amount}.`;
  }
  return amount + key;
}

/** What a physical key does to the amount, or null when the key is not ours. */
export function applyKeyboardKey(amount: string, key: string): string | null {
  if (/^[0-9]$/.test(key) || key === ".") return applyKeypadKey(amount, key as KeypadKey);
  if (key === "Backspace") return amount.slice(0, -1);
  return null;
}

/** Change owed, two decimals, or "0.00" when the amount does not exceed the total. */
export function changeText(cashAmount: string, total: number): string {
  const difference = readAmount(cashAmount) - total;
  return difference > 0 ? difference.toFixed(2) : "0.00";
}

export interface PayableOrder {
  total: number;
}

/** The order handed to the store on completion: payment fields laid over the charged order. */
export function buildCompletedOrder<O extends PayableOrder>(order: O, method: PaymentMethod, cashAmount: string) {
  return {
    ...order,
    paymentMethod: method,
    status: method === "pagar_luego" ? "unpaid" : "paid",
    totalPaid: readAmount(cashAmount),
    change: Number(changeText(cashAmount, order.total)),
    ticketPath: "ticket.pdf",
  };
}
