import { describe, expect, it } from "vitest";
import {
  applyKeyboardKey,
  applyKeypadKey,
  buildCompletedOrder,
  changeText,
  KEYPAD_KEYS,
  paymentProblem,
  quickCashAmounts,
  readAmount,
  type KeypadKey,
} from "./cashAmount";

function typeKeys(keys: KeypadKey[], start = ""): string {
  return keys.reduce(applyKeypadKey, start);
}

describe("cash keypad", () => {
  it.each<[KeypadKey[], string]>([
    [["2", "0"], "20"],
    [[",", "5"], "0.5"],
    [[",", "5", ","], "0.5"],
    [["1", "7", ",", "5"], "17.5"],
    [["1", "2", ",", "3", "C"], ""],
    [["0", "0", "7"], "007"],
    [["4", ",", "5", "0", "9"], "4.50"],
  ])("%j gives %s", (keys, expected) => {
    expect(typeKeys(keys)).toBe(expected);
  });

  it.each<[string, number]>([
    ["6.50", 6.5],
    ["6,50", 6.5],
    ["12.", 12],
    ["0.", 0],
    ["007", 7],
    ["", 0],
    ["1.2.3", 0],
    ["6.505", 0],
    ["12345678", 0],
  ])("reads the typed cash %j as %s, like any typed amount", (text, value) => {
    expect(readAmount(text)).toBe(value);
  });

  it("has a decimal key written as in Spanish, and no point key", () => {
    expect(KEYPAD_KEYS).toContain(",");
    expect(KEYPAD_KEYS).not.toContain(".");
    expect(readAmount(typeKeys(["2", ",", "5"]))).toBe(2.5);
  });

  it("handles keyboard digits, point and Backspace, and ignores the rest", () => {
    expect(applyKeyboardKey("12", "3")).toBe("123");
    // A keyboard's "." is the decimal point too.
    expect(applyKeyboardKey("", ".")).toBe("0.");
    expect(applyKeyboardKey("12", ".")).toBe("12.");
    expect(applyKeyboardKey("12.5", ".")).toBe("12.5");
    expect(applyKeyboardKey("12.3", "Backspace")).toBe("12.");
    expect(applyKeyboardKey("", "Backspace")).toBe("");
    // The Spanish numeric keypad's decimal key.
    expect(applyKeyboardKey("12", ",")).toBe("12.");
    expect(applyKeyboardKey("", ",")).toBe("0.");
    expect(applyKeyboardKey("12.5", ",")).toBe("12.5");
    expect(applyKeyboardKey("12", "Enter")).toBeNull();
    expect(applyKeyboardKey("12", "F1")).toBeNull();
  });
});

describe("quick cash", () => {
  it.each<[number, (string | number)[]]>([
    [17.5, ["exact 17.5", 20, 50]],
    [4, ["exact 4", 5, 10, 20, 50]],
    [5, ["exact 5", 10, 20, 50]],
    [9.99, ["exact 9.99", 10, 20, 50]],
    [20, ["exact 20", 50]],
    [50, ["exact 50"]],
    [63.2, ["exact 63.2"]],
    // Sums of floating amounts are rounded to cents before comparing with a note.
    [0.1 + 0.2, ["exact 0.3", 5, 10, 20, 50]],
    [0, [5, 10, 20, 50]],
  ])("total %s offers %j", (total, expected) => {
    const shown = quickCashAmounts(total).map((q) => (q.label === "Importe exacto" ? `exact ${q.amount}` : q.amount));
    expect(shown).toEqual(expected);
  });

  it("a note sets the amount received, and the change follows", () => {
    const twenty = quickCashAmounts(17.5).find((q) => q.amount === 20)!;
    expect(changeText(String(twenty.amount), 17.5)).toBe("2.50");
    const exact = quickCashAmounts(17.5)[0]!;
    expect(paymentProblem("efectivo", String(exact.amount), 17.5)).toBeNull();
  });
});

describe("change", () => {
  it.each([
    ["20", 12.5, "7.50"],
    ["10", 12.5, "0.00"],
    ["", 12.5, "0.00"],
    ["12.5", 12.5, "0.00"],
    [".", 1, "0.00"],
    ["0.", 0, "0.00"],
    // 0.1 * 3 is 0.30000000000000004: the change must still read 0.70.
    ["1", 0.1 * 3, "0.70"],
  ])("cash %j for total %s gives %s", (cash, total, expected) => {
    expect(changeText(cash, total)).toBe(expected);
  });

  it("reads unreadable amounts as 0", () => {
    expect(readAmount("abc")).toBe(0);
    expect(readAmount("0.5")).toBe(0.5);
  });
});

describe("completed order", () => {
  const order = { id: 1, total: 12.5, items: [], status: "inProgress", paymentMethod: "efectivo" };
  it.each([
    ["efectivo", "20", "paid", 20, 7.5],
    ["efectivo", "12.5", "paid", 12.5, 0],
    // A card pays the total, whatever was typed in the cash view before.
    ["tarjeta", "", "paid", 12.5, 0],
    ["tarjeta", "20", "paid", 12.5, 0],
    // Pay later: nothing paid, whatever was typed.
    ["pagar_luego", "", "unpaid", 0, 0],
    ["pagar_luego", "20", "unpaid", 0, 0],
  ] as const)("%s with %j", (method, cash, status, totalPaid, change) => {
    expect(buildCompletedOrder(order, method, cash)).toMatchObject({
      id: 1,
      paymentMethod: method,
      status,
      totalPaid,
      change,
      ticketPath: "ticket.pdf",
    });
  });
});

describe("whether a payment can be confirmed", () => {
  it.each([
    ["efectivo", "5", 6.5, "Importe insuficiente"],
    ["efectivo", "", 6.5, "Importe insuficiente"],
    ["efectivo", "6.49", 6.5, "Importe insuficiente"],
    ["efectivo", "6.5", 6.5, null],
    ["efectivo", "6.50", 6.5, null],
    ["efectivo", "10", 6.5, null],
    // 0.1 × 3 is a hair above 0.30: 0.30 in cash still covers it.
    ["efectivo", "0.3", 0.1 * 3, null],
    ["tarjeta", "", 6.5, null],
    ["tarjeta", "5", 6.5, null],
    ["pagar_luego", "", 6.5, null],
  ] as const)("%s with %j on a total of %s: %s", (method, cash, total, expected) => {
    expect(paymentProblem(method, cash, total)).toBe(expected);
  });
});
