import { describe, expect, it } from "vitest";
import { failureOfRun, printerFailureIn, printerFailureOf, PrinterToolError } from "./printerFailure";

describe("the printer tool's reason, as the screens read it", () => {
  it.each([
    ["the connection test's standard error", ["", "Error [CONNECTION_REFUSED]: No hay conexión con la impresora en 192.168.1.50:9100 (conexión rechazada)\n"], { code: "CONNECTION_REFUSED", message: "No hay conexión con la impresora en 192.168.1.50:9100 (conexión rechazada)" }],
    ["a script's verdict and reason", ["false\nError [PAPER_OUT]: La impresora no tiene papel\n"], { code: "PAPER_OUT", message: "La impresora no tiene papel" }],
    ["the first text that has one", ["true\n", "Error [DEVICE_MISSING]: No se encuentra el dispositivo /dev/usb/lp0"], { code: "DEVICE_MISSING", message: "No se encuentra el dispositivo /dev/usb/lp0" }],
    ["an old-style line without a code", ["Error: Connection refused\n"], null],
    ["a success", ["Impresión enviada a tcp://192.168.1.50:9100 (120 bytes)\n"], null],
  ])("%s", (_name, texts, expected) => {
    expect(printerFailureIn(...texts)).toEqual(expected);
  });

  it.each([
    ["with a reason line", { code: 1, stdout: "", stderr: "Error [PERMISSION_DENIED]: Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)\n" }, { code: "PERMISSION_DENIED", message: "Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)" }],
    ["an older tool's bare text", { code: 1, stdout: "", stderr: "\nsin impresora\n" }, { code: "EXIT_1", message: "sin impresora" }],
    ["nothing said", { code: 3, stdout: "", stderr: "" }, { code: "EXIT_3", message: "La herramienta de impresión terminó con el código 3" }],
    ["killed", { code: null, stdout: "", stderr: "" }, { code: "KILLED", message: "La herramienta de impresión se detuvo antes de terminar" }],
  ])("a failed run %s", (_name, run, expected) => {
    expect(failureOfRun(run)).toEqual(expected);
  });

  it("reads the reason of anything thrown", () => {
    expect(printerFailureOf(new PrinterToolError({ code: "NO_ANSWER", message: "La impresora 10.0.0.5:9100 no responde" }))).toEqual({ code: "NO_ANSWER", message: "La impresora 10.0.0.5:9100 no responde" });
    expect(printerFailureOf(new Error("Error [OFFLINE]: La impresora 10.0.0.5:9100 no está lista para imprimir"))).toEqual({ code: "OFFLINE", message: "La impresora 10.0.0.5:9100 no está lista para imprimir" });
    expect(printerFailureOf(new Error("tool missing"))).toEqual({ code: "UNKNOWN", message: "tool missing" });
  });
});
