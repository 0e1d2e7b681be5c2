import { describe, expect, it } from "vitest";
import { DEFAULT_INSTALLATION, normaliseInstallation } from "./installation";
import { cifControlDigit, isValidCif } from "./spanishTaxId";

describe("installation data", () => {
  it("ships a holder tax number with a correct control character", () => {
    expect(isValidCif(DEFAULT_INSTALLATION.businessHolder.taxNumber)).toBe(true);
  });

  it.each([
    ["B41872508", true],
    ["B41872507", false],
    ["A58818501", true],
    ["Q2826000H", true],
    ["Q2826000 ", false],
    ["B4187250", false],
    ["12345678Z", false],
  ])("CIF %s valid: %s", (cif, valid) => {
    expect(isValidCif(cif)).toBe(valid);
  });

  it("computes the control digit from the seven digits", () => {
    expect(cifControlDigit("4187250")).toBe(8);
    expect(cifControlDigit("1234567")).toBe(4);
  });

  it("takes each field from the file and the rest from the defaults", () => {
    const config = normaliseInstallation({
      businessHolder: { name: "Taberna Sol S.L." },
      defaultUserPins: { Ramiro: "9999", Celia: "12ab" },
      testUserPin: 1234,
      tweakcnHost: "http://127.0.0.1:9/",
    });
    expect(config).toEqual({
      businessHolder: { name: "Taberna Sol S.L.", taxNumber: "B41872508" },
      defaultUserPins: { Ramiro: "9999", Celia: "5678" },
      testUserPin: "0000",
      tweakcnHost: "http://127.0.0.1:9",
    });
    expect(normaliseInstallation(null)).toEqual(DEFAULT_INSTALLATION);
  });
});
