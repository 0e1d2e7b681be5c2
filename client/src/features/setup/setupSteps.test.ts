import { describe, expect, it } from "vitest";
import {
  assistantShown,
  canSkip,
  checkBusiness,
  checkFiscal,
  checkMember,
  checkPrinter,
  nextStep,
  previousStep,
  resumeStep,
  SETUP_STEPS,
  type BusinessForm,
  type MemberForm,
  type PrinterForm,
} from "./setupSteps";

describe("setup steps", () => {
  it("go in order, stop at both ends, and resume where the store says", () => {
    expect(SETUP_STEPS).toEqual(["negocio", "personal", "impresora", "fiscal", "listo"]);
    expect(SETUP_STEPS.map(nextStep)).toEqual(["personal", "impresora", "fiscal", "listo", "listo"]);
    expect(SETUP_STEPS.map(previousStep)).toEqual(["negocio", "negocio", "personal", "impresora", "fiscal"]);
    expect(resumeStep("impresora")).toBe("impresora");
    for (const unknown of ["", null, undefined, "welcome", "IMPRESORA"]) expect(resumeStep(unknown)).toBe("negocio");
  });

  it("let every step be skipped but the business data (needed to invoice) and the end", () => {
    expect(SETUP_STEPS.filter(canSkip)).toEqual(["personal", "impresora", "fiscal"]);
  });

  it.each([
    [{ role: "administrador", completed: false, requested: false }, true],
    [{ role: "administrador", completed: true, requested: false }, false],
    [{ role: "administrador", completed: null, requested: false }, false],
    [{ role: "administrador", completed: true, requested: true }, true],
    [{ role: "encargado", completed: false, requested: false }, false],
    [{ role: "camarero", completed: false, requested: true }, false],
    [{ role: null, completed: false, requested: false }, false],
  ] as const)("show the assistant for %j: %s", (facts, shown) => {
    expect(assistantShown(facts)).toBe(shown);
  });
});

describe("business data", () => {
  const good: BusinessForm = { nombreRazon: "  Bar El Velmor S.L. ", nif: "b-12345674", serieFactura: "VLM-2026" };

  it("are stored trimmed with the NIF as AEAT writes it", () => {
    expect(checkBusiness(good)).toEqual({ ok: true, value: { nombreRazon: "Bar El Velmor S.L.", nif: "B12345674", serieFactura: "VLM-2026" } });
  });

  it.each<[Partial<BusinessForm>, string, RegExp]>([
    [{ nif: "B12345675" }, "nif", /carácter de control del CIF "B12345675" no es correcto/],
    [{ nif: "12345678A" }, "nif", /control del NIF/],
    [{ nif: "HOLA" }, "nif", /no tiene la forma/],
    [{ nif: "" }, "nif", /Falta el NIF/],
    [{ nombreRazon: "   " }, "nombreRazon", /razón social/],
    [{ nombreRazon: "ñ".repeat(121) }, "nombreRazon", /120 caracteres/],
    [{ serieFactura: "" }, "serieFactura", /serie/],
    [{ serieFactura: "AÑO" }, "serieFactura", /sin tilde/],
    [{ serieFactura: "A".repeat(21) }, "serieFactura", /1 a 20/],
  ])("refuse %j in Spanish", (change, field, message) => {
    const checked = checkBusiness({ ...good, ...change });
    expect(checked.ok).toBe(false);
    if (!checked.ok) {
      expect(checked.errors[field]).toMatch(message);
      expect(Object.keys(checked.errors)).toEqual([field]);
    }
  });
});

describe("a new member of staff", () => {
  const good: MemberForm = { name: " Lucía ", role: "camarero", pin: "4821", repeat: "4821" };

  it("is accepted with a trimmed name", () => {
    expect(checkMember(good, ["Ramiro", "Celia"])).toEqual({ ok: true, value: { ...good, name: "Lucía" } });
  });

  it.each<[Partial<MemberForm>, string[], string, RegExp]>([
    [{ name: "" }, [], "name", /nombre/],
    [{ name: "celia" }, ["Celia"], "name", /Ya hay alguien llamado «celia»/],
    [{ pin: "482", repeat: "482" }, [], "pin", /4 dígitos/],
    [{ pin: "48a1", repeat: "48a1" }, [], "pin", /4 dígitos/],
    [{ repeat: "4822" }, [], "repeat", /no coinciden/],
    [{ role: "administrador" as MemberForm["role"] }, [], "role", /camarero o encargado/],
  ])("is refused for %j", (change, names, field, message) => {
    const checked = checkMember({ ...good, ...change }, names);
    expect(checked.ok).toBe(false);
    if (!checked.ok) expect(checked.errors[field]).toMatch(message);
  });
});

describe("printer and AEAT connection", () => {
  const printer: PrinterForm = { interface: " tcp://192.168.1.50:9100 ", width: 48, characterSet: "PC858_EURO" };

  it.each(["tcp://10.0.0.2", "//COM3", "/dev/usb/lp0", "file:/tmp/ticket.bin", "printer:TM-T20"])("take the printer address %s", (address) => {
    expect(checkPrinter({ ...printer, interface: address }).ok).toBe(true);
  });

  it.each<[Partial<PrinterForm>, string]>([
    [{ interface: "" }, "interface"],
    [{ interface: "192.168.1.50" }, "interface"],
    [{ width: 40 }, "width"],
    [{ characterSet: "KOREA" }, "characterSet"],
  ])("refuse the printer options %j", (change, field) => {
    const checked = checkPrinter({ ...printer, ...change });
    expect(checked.ok).toBe(false);
    if (!checked.ok) expect(Object.keys(checked.errors)).toEqual([field]);
  });

  it("keep a code page already stored even when it is not among the recommended ones", () => {
    expect(checkPrinter({ ...printer, characterSet: "PC852_LATIN2" }, "PC852_LATIN2").ok).toBe(true);
    expect(checkPrinter({ ...printer, characterSet: "PC852_LATIN2" }, "PC858_EURO").ok).toBe(false);
  });

  it("store the trimmed printer address", () => {
    expect(checkPrinter(printer)).toEqual({ ok: true, value: { ...printer, interface: "tcp://192.168.1.50:9100" } });
  });

  it("take an empty or http(s) bridge address and refuse any other", () => {
    expect(checkFiscal({ environment: "test", bridgeUrl: "  " })).toEqual({ ok: true, value: { environment: "test", bridgeUrl: "" } });
    expect(checkFiscal({ environment: "production", bridgeUrl: "https://puente.local:3001" }).ok).toBe(true);
    const refused = checkFiscal({ environment: "test", bridgeUrl: "puente.local" });
    expect(refused).toEqual({ ok: false, errors: { bridgeUrl: "La dirección del puente AEAT debe empezar por http:// o https://." } });
  });
});
