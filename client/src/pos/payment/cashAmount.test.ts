import { describe, expect, it } from "vitest";
import { applyKeyboardKey, applyKeypadKey, buildCompletedOrder, changeText, readAmount, type KeypadKey } from "./cashAmount";

function typeKeys(keys: KeypadKey[], start = ""): string {
  return keys.reduce(applyKeypadKey, start);
}

describe("cash keypad", () => {
  it.each<[KeypadKey[], string]>([
    [["2", "0"], "20"],
    [[".", "5"], "0.5"],
    [[".", "5", "."], "0.5"],
    [["1", "2", ".", "3", "C"], ""],
    [["0", "0", "7"], "007"],
  ])("%j gives %s", (keys, expected) => {
    expect(typeKeys(keys)).toBe(expected);
  });

  it("handles keyboard digits, point and Backspace, and ignores the rest", () => {
    expect(applyKeyboardKey("12", "3")).toBe("123");
    expect(applyKeyboardKey("", ".")).toBe("0.");
    expect(applyKeyboardKey("12.3", "Backspace")).toBe("12.");
    expect(applyKeyboardKey("", "Backspace")).toBe("");
    expect(applyKeyboardKey("12", ",")).toBeNull();
    expect(applyKeyboardKey("12", "Enter")).toBeNull();
    expect(applyKeyboardKey("12", "F1")).toBeNull();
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
    ["efectivo", "10", "paid", 10, 0],
    ["tarjeta", "", "paid", 0, 0],
    ["tarjeta", "20", "paid", 20, 7.5],
    ["pagar_luego", "", "unpaid", 0, 0],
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
