import { beforeEach, describe, expect, it } from "vitest";
import { applyFiscalDefaults } from "./fiscalDefaults";

const holder = { name: "Bar El Velmor S.L.", taxNumber: "B41872508" };
const read = () => JSON.parse(localStorage.getItem("tpv-aeat-config")!);

describe("fiscal defaults at start-up", () => {
  beforeEach(() => localStorage.clear());

  it("writes a whole configuration when there is none", () => {
    applyFiscalDefaults(holder);
    expect(read()).toEqual({
      businessData: {
        nif: "B41872508",
        nombreRazon: "Bar El Velmor S.L.",
        serieFactura: "VLM",
        tipoFactura: "F2",
        descripcionOperacion: "Venta de servicios de hostelería",
      },
      environment: "production",
      mode: "sidecar",
      autoSendInvoices: true,
    });
  });

  it("fills only what is missing and keeps everything else", () => {
    localStorage.setItem("tpv-aeat-config", JSON.stringify({ businessData: { nif: "", serieFactura: "X" }, environment: "test", enabled: true }));
    applyFiscalDefaults(holder);
    expect(read()).toEqual({ businessData: { nif: "B41872508", nombreRazon: "Bar El Velmor S.L.", serieFactura: "X" }, environment: "test", enabled: true });
  });

  it("leaves a complete or unreadable configuration untouched", () => {
    const complete = JSON.stringify({ businessData: { nif: "A58818501", nombreRazon: "Otra S.A." } });
    localStorage.setItem("tpv-aeat-config", complete);
    applyFiscalDefaults(holder);
    expect(localStorage.getItem("tpv-aeat-config")).toBe(complete);
    localStorage.setItem("tpv-aeat-config", "{not json");
    applyFiscalDefaults(holder);
    expect(localStorage.getItem("tpv-aeat-config")).toBe("{not json");
  });
});
