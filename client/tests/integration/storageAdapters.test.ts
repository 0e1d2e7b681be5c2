/**
 * The adapters against a real tpv-server on a free port with a throw-away
 * data directory: the desktop adapter through a bridge that forwards invoke
 * to /api/invoke/{command}, the HTTP adapter through the REST paths.
 */
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serverBinaryExists, serverBinaryPath, startServer, type RunningServer } from "../../e2e/server";
import { DesktopStorageAdapter } from "../../src/core/storage/DesktopStorageAdapter";
import { HttpStorageAdapter } from "../../src/core/storage/HttpStorageAdapter";
import { createAuditLog, getAuditLogs } from "../../src/core/auditCommands";
import type { Order, Product } from "../../src/core/types";

const available = serverBinaryExists();
if (!available) console.warn(`[integration] tpv-server not found at ${serverBinaryPath()}; storage integration tests skipped.`);

/** Test-only stand-in for the desktop host's bridge, over the server's command endpoint. */
function forwardingBridge(origin: string) {
  return {
    async invoke(command: string, args: Record<string, unknown> = {}) {
      const response = await fetch(`${origin}/api/invoke/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const body: unknown = await response.json();
      if (!response.ok) throw (body as { error?: string }).error ?? `HTTP ${response.status}`;
      return body;
    },
  };
}

const cafe: Product = {
  id: 1, name: "Cafe solo", price: 1.5, category: "Cafes", brand: "El Velmor",
  iconType: "preset", selectedIcon: "CoffeeIcon", uploadedImage: "/productos/img_2.png", stock: null, icon: "☕",
};
const { icon: _glyph, ...storedCafe } = cafe;

const order: Order = {
  id: 1735725600123, date: "2025-01-01", total: 4.5, change: 0, totalPaid: 0, itemCount: 2, tableNumber: 3,
  paymentMethod: "efectivo", ticketPath: "", status: "inProgress",
  items: [
    { id: 1, name: "Cafe solo", price: 1.5, quantity: 1, category: "Cafes" },
    { id: 10, name: "Cana de cerveza", price: 3, quantity: 1, category: "Cervezas" },
  ],
};

describe.skipIf(!available)("storage adapters against tpv-server", () => {
  let server: RunningServer;

  beforeAll(async () => {
    server = await startServer();
  });
  afterAll(async () => {
    delete window.__TPV_HOST__;
    await server?.stop();
  });

  describe("DesktopStorageAdapter through the command bridge", () => {
    beforeAll(() => {
      window.__TPV_HOST__ = forwardingBridge(server.origin);
    });

    it("creates, reads back, updates and deletes a product", async () => {
      const desktop = new DesktopStorageAdapter();
      expect(await desktop.createProduct(cafe)).toEqual({ ok: true });
      expect(await desktop.getProducts()).toEqual({ ok: true, value: [storedCafe] });
      expect(await desktop.updateProduct({ ...cafe, price: 1.6 })).toEqual({ ok: true });
      const read = await desktop.getProducts();
      expect(read.ok && read.value[0]!.price).toBe(1.6);
      expect(await desktop.deleteProduct(cafe)).toEqual({ ok: true });
      expect(await desktop.getProducts()).toEqual({ ok: true, value: [] });
    });

    it("keeps an order with its lines in order, through update", async () => {
      const desktop = new DesktopStorageAdapter();
      expect(await desktop.createOrder(order)).toEqual({ ok: true });
      const paid = { ...order, status: "paid", paymentMethod: "tarjeta", totalPaid: 4.5, ticketPath: "tickets/t.pdf" };
      expect(await desktop.updateOrder(paid)).toEqual({ ok: true });
      const orders = await desktop.getOrders();
      // The store adds its bookkeeping: no fiscal record yet, version 2 after one update.
      expect(orders.ok && orders.value).toEqual([{ ...paid, aeat: null, version: 2 }]);
      await desktop.deleteOrder(order);
    });

    it("a failing write returns STORAGE_WRITE_FAILED with the host's error text and no cause", async () => {
      const desktop = new DesktopStorageAdapter();
      // Updating an order that was never stored: the store answers not found.
      const missing = await desktop.updateOrder({ ...order, id: 42 });
      expect(missing.ok).toBe(false);
      if (missing.ok) return;
      expect(missing.error.code).toBe("STORAGE_WRITE_FAILED");
      expect(missing.error.message).toBe("Registro no encontrado: pedido 42");
      expect(missing.error.cause).toBeUndefined();

      const invalid = await desktop.createUser({ id: 5, name: "Sin PIN" } as never);
      expect(invalid).toMatchObject({ ok: false, error: { code: "STORAGE_WRITE_FAILED" } });
      expect(!invalid.ok && invalid.error.message).toMatch(/user/);
    });

    it("audit wrappers store and read an entry", async () => {
      const created = await createAuditLog({
        userId: 1, userName: "Ramiro", operationType: "login", entityType: "session", businessNif: "B41872508", success: true,
      });
      expect(created.ok && typeof created.value).toBe("number");
      const logs = await getAuditLogs();
      expect(logs.ok && logs.value.map((l) => [l.userName, l.operationType, l.success])).toEqual([["Ramiro", "login", true]]);
    });
  });

  describe("HttpStorageAdapter through the REST contract", () => {
    const http = () => new HttpStorageAdapter({ baseUrl: server.origin });
    const user = { id: 3, name: "Celia", pin: "pbkdf2-sha256$1$c2FsdA==$aGFzaA==", pinnedProductIds: [1, 2], profilePicture: null };

    it("creates, reads back, updates and deletes a user", async () => {
      expect(await http().createUser(user)).toEqual({ ok: true });
      expect(await http().getUsers()).toEqual({ ok: true, value: [user] });
      expect(await http().updateUser({ ...user, name: "Celia R." })).toEqual({ ok: true });
      const read = await http().getUsers();
      expect(read.ok && read.value[0]!.name).toBe("Celia R.");
      expect(await http().deleteUser(user)).toEqual({ ok: true });
      expect(await http().getUsers()).toEqual({ ok: true, value: [] });
    });

    it("exports products, categories, orders and customers", async () => {
      await http().createProduct(cafe);
      const exported = await http().exportData();
      expect(exported.ok && exported.value.products).toEqual([storedCafe]);
      expect(exported.ok && Object.keys(exported.value)).toEqual(["products", "categories", "orders", "customers"]);
      await http().deleteProduct(cafe);
    });

    it("creates, reads back, updates and deletes a customer", async () => {
      const customer = {
        id: 1765432100123, cifNif: "B41872508", nombreFiscal: "Distribuciones Giralda S.L.", nombreComercial: "Giralda",
        direccion: "Calle Sierpes 12, 2º", codigoPostal: "41004", poblacion: "Sevilla", telefono: "954123456",
        email: "compras@giralda.es", activo: true, createdAt: "2026-04-05T09:30:00.000Z",
      };
      expect(await http().createCustomer(customer)).toEqual({ ok: true });
      expect(await http().getCustomers()).toEqual({ ok: true, value: [customer] });
      const edited = { ...customer, activo: false, updatedAt: "2026-04-06T10:00:00.000Z" };
      expect(await http().updateCustomer(edited)).toEqual({ ok: true });
      expect(await http().getCustomers()).toEqual({ ok: true, value: [edited] });
      expect(await http().deleteCustomer(edited)).toEqual({ ok: true });
      expect(await http().getCustomers()).toEqual({ ok: true, value: [] });
    });

    it("a failing write returns STORAGE_WRITE_FAILED with the HTTP status", async () => {
      const missing = await http().updateOrder({ ...order, id: 43 });
      expect(missing.ok).toBe(false);
      if (missing.ok) return;
      expect(missing.error.code).toBe("STORAGE_WRITE_FAILED");
      expect(missing.error.message).toBe("HTTP error! status: 404");
      expect(missing.error.cause).toBeUndefined();
      const orders = await http().getOrders();
      expect(orders.ok && orders.value.some((o) => o.id === 43)).toBe(false);
    });

    it("an unreachable service is a connection failure for reads", async () => {
      const closed = new HttpStorageAdapter({ baseUrl: "http://127.0.0.1:9", timeout: 2000 });
      expect(await closed.getProducts()).toMatchObject({ ok: false, error: { code: "STORAGE_CONNECTION_FAILED" } });
    });
  });
});
