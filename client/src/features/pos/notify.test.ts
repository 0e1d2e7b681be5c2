import { afterEach, describe, expect, it, vi } from "vitest";

const shown: { title: string; description?: string; variant?: string }[] = [];
vi.mock("../../ui/toast", () => ({ notify: (t: { title: string }) => void shown.push(t) }));

const { announceSale, notify, reportToSale, PRINT_REPORT_WAIT_MS } = await import("./notify");

afterEach(() => {
  vi.useRealTimers();
  shown.length = 0;
});

const sale = { title: "Venta cobrada", description: "Mesa 3: 4,00 € en efectivo.", variant: "success" as const };

describe("the sale's one toast", () => {
  it.each([
    { name: "printed", report: { title: "Ticket impreso", description: "Ticket impreso con éxito." }, description: "Mesa 3: 4,00 € en efectivo. Ticket impreso.", variant: "success" },
    {
      name: "not printed",
      report: { title: "Error al imprimir ticket", description: "No se pudo imprimir el ticket.", variant: "destructive" as const },
      description: "Mesa 3: 4,00 € en efectivo. Error al imprimir ticket: No se pudo imprimir el ticket.",
      variant: "destructive",
    },
  ])("waits for the ticket's report and shows both as one ($name)", ({ report, description, variant }) => {
    announceSale(sale, true);
    expect(shown).toEqual([]);
    notify(report);
    expect(shown).toEqual([{ title: "Venta cobrada", description, variant }]);
    // Later toasts are their own again.
    notify({ title: "Otro" });
    expect(shown.map((t) => t.title)).toEqual(["Venta cobrada", "Otro"]);
  });

  it("shows at once without a ticket, and on its own when the printer never reports", () => {
    vi.useFakeTimers();
    announceSale(sale, false);
    expect(shown).toEqual([sale]);
    announceSale({ ...sale, title: "Segunda" }, true);
    vi.advanceTimersByTime(PRINT_REPORT_WAIT_MS - 1);
    expect(shown).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(shown.map((t) => t.title)).toEqual(["Venta cobrada", "Segunda"]);
    notify({ title: "Ticket impreso" });
    expect(shown.map((t) => t.title)).toEqual(["Venta cobrada", "Segunda", "Ticket impreso"]);
  });

  it("a sale still waiting shows before the next sale's", () => {
    announceSale(sale, true);
    announceSale({ ...sale, title: "Segunda" }, true);
    expect(shown.map((t) => t.title)).toEqual(["Venta cobrada"]);
    notify({ title: "Ticket impreso" });
    expect(shown.map((t) => t.title)).toEqual(["Venta cobrada", "Segunda"]);
  });

  const refused = "No hay conexión con la impresora en 127.0.0.1:9100 (conexión rechazada)";
  it.each([
    {
      name: "printed, drawer opened",
      ticket: { title: "Ticket impreso", description: "Ticket impreso con éxito." },
      drawer: null,
      description: "Mesa 3: 4,00 € en efectivo. Ticket impreso.",
      variant: "success",
    },
    {
      name: "printed, drawer failed",
      ticket: { title: "Ticket impreso", description: "Ticket impreso con éxito." },
      drawer: { title: "Error al abrir caja", description: "No se encuentra el dispositivo /dev/usb/lp0", variant: "destructive" as const },
      description: "Mesa 3: 4,00 € en efectivo. Ticket impreso. Error al abrir caja: No se encuentra el dispositivo /dev/usb/lp0.",
      variant: "destructive",
    },
    {
      // The same printer failing twice is told once.
      name: "both failed for the same reason",
      ticket: { title: "Error al imprimir ticket", description: refused, variant: "destructive" as const },
      drawer: { title: "Error al abrir caja", description: refused, variant: "destructive" as const },
      description: `Mesa 3: 4,00 € en efectivo. Error al imprimir ticket: ${refused}. Error al abrir caja.`,
      variant: "destructive",
    },
  ])("waits for the ticket and the drawer and shows one toast ($name)", ({ ticket, drawer, description, variant }) => {
    announceSale(sale, 2);
    notify(ticket);
    expect(shown).toEqual([]);
    reportToSale(drawer);
    expect(shown).toEqual([{ title: "Venta cobrada", description, variant }]);
  });

  it("a drawer report without a sale waiting shows on its own, and an opened drawer says nothing", () => {
    reportToSale(null);
    expect(shown).toEqual([]);
    reportToSale({ title: "Error al abrir caja", description: "La impresora no tiene papel", variant: "destructive" });
    expect(shown.map((t) => t.title)).toEqual(["Error al abrir caja"]);
  });
});
