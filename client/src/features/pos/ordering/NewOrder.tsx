/**
 * "Nueva Comanda": pick a table, fill its order from the catalogue and charge
 * it. All order changes are store operations; this screen only decides what to
 * show and which operation to call.
 */
import { createMemo, createSignal, onCleanup, Show } from "solid-js";
import type { Result } from "../../../lib/result";
import { getAppStore, OrderErrorCode } from "../../../lib/store/appStore";
import { usePerformanceProfile } from "../../../lib/performance";
import type { Order, OrderItem, Product } from "../../../lib/types";
import { useViewport } from "../../../lib/viewport";
import { PackageIcon } from "../icons";
import { posLogger } from "../log";
import { notify, reportToSale } from "../notify";
import { PaymentConfirmDialog } from "../payment/PaymentConfirmDialog";
import { PaymentModal, type CompletedOrder } from "../payment/PaymentModal";
import { openDrawerAfterSale } from "../printing/autoCashDrawer";
import { printAfterPayment } from "../printing/printAfterPayment";
import type { ThermalPrinterOptions } from "../../../lib/printerOptions";
import { CategorySidebar, CategoryTabs } from "./CategoryChooser";
import { DeleteOrderDialog } from "./DeleteOrderDialog";
import { PINNED_CATEGORY } from "./looks";
import { OrderPanel } from "./OrderPanel";
import { OrderSheet } from "./OrderSheet";
import { ProductGrid } from "./ProductGrid";
import { deriveTableEntries, pinnedProducts, tableLabel, type TableEntry } from "./tableEntries";
import { TableStrip } from "./TableStrip";
import "./newOrder.css";

export default function NewOrder() {
  const store = getAppStore();
  const { state } = store;
  const viewport = useViewport();
  const profile = usePerformanceProfile();
  const log = posLogger("NewOrder");

  const [category, setCategory] = createSignal(PINNED_CATEGORY);
  const [confirmOpen, setConfirmOpen] = createSignal(false);
  const [paymentOpen, setPaymentOpen] = createSignal(false);
  const [deleteOpen, setDeleteOpen] = createSignal(false);
  const [pendingDelete, setPendingDelete] = createSignal<Order | null>(null);
  /** The order whose sheet is open: the sheet belongs to an order and is gone once it is closed or completed. */
  const [sheetOrderId, setSheetOrderId] = createSignal<number | null>(null);
  const [openingTable, setOpeningTable] = createSignal(false);

  /** A write the store could not make is told to the waiter; the screen keeps the store's state. */
  function reportWrite(result: Result<unknown>, what: string) {
    if (result.ok || result.error.code === OrderErrorCode.Busy) return;
    log.error(what, result.error);
    notify({ title: "Error al guardar", description: `${what}. Inténtelo de nuevo.`, variant: "destructive" });
  }

  // Sales kept while the server was unreachable: say so once each is stored.
  onCleanup(
    store.onQueuedWritesStored((writes) => {
      for (const write of writes) {
        if (write.kind !== "updateOrder" || (write.order.status !== "paid" && write.order.status !== "unpaid")) continue;
        notify({ title: "Comanda guardada", description: `La comanda de ${tableLabel(write.order.tableNumber)} se ha guardado.` });
      }
    }),
  );

  const selectedOrder = store.selectedOrder;
  const sheetOpen = () => sheetOrderId() !== null && sheetOrderId() === selectedOrder()?.id;
  const setSheetOpen = (open: boolean) => setSheetOrderId(open ? (selectedOrder()?.id ?? null) : null);

  const pinned = createMemo(() => pinnedProducts(state.products, state.selectedUser?.pinnedProductIds));

  const entries = createMemo(() => deriveTableEntries(state.tables, state.activeOrders, state.selectedOrderId));
  const shownProducts = createMemo(() =>
    category() === PINNED_CATEGORY ? pinned() : state.products.filter((p) => p.category === category()),
  );
  const animate = () => profile.enableAnimations;

  async function selectTable(entry: TableEntry) {
    if (openingTable()) return;
    if (entry.order) {
      store.setSelectedOrderId(entry.order.id);
      return;
    }
    setOpeningTable(true);
    try {
      reportWrite(await store.handleTableChange(entry.id), `No se pudo abrir la comanda de ${entry.name}`);
    } finally {
      setOpeningTable(false);
    }
  }

  function addProduct(product: Product) {
    const order = selectedOrder();
    if (order) void store.addToOrder(order.id, product).then((r) => reportWrite(r, "No se pudo guardar la comanda"));
  }

  const addLine = (orderId: number, line: OrderItem) =>
    void store.addToOrder(orderId, line).then((r) => reportWrite(r, "No se pudo guardar la comanda"));
  const removeLine = (orderId: number, productId: number) =>
    void store.removeFromOrder(orderId, productId).then((r) => reportWrite(r, "No se pudo guardar la comanda"));

  function requestClose(orderId: number | null | undefined) {
    if (orderId == null) {
      log.warn("Invalid order ID");
      return;
    }
    const order = state.activeOrders.find((o) => o.id === orderId);
    if (order && order.items.length > 0) {
      setPendingDelete(order);
      setDeleteOpen(true);
      return;
    }
    void store.closeOrder(orderId).then((r) => reportWrite(r, "No se pudo eliminar la comanda"));
  }

  function confirmDelete() {
    const order = pendingDelete();
    if (order) void store.closeOrder(order.id).then((r) => reportWrite(r, "No se pudo eliminar la comanda"));
    setDeleteOpen(false);
    setPendingDelete(null);
  }

  function startPayment() {
    setSheetOpen(false);
    setConfirmOpen(true);
  }

  /**
   * Runs once the completed order is stored: the till is free at once, and the
   * ticket prints in the background (its failure is a toast). Printing never
   * touches the selection, so a table tapped meanwhile stays selected.
   */
  function afterTicketAnswer(print: boolean, completed: CompletedOrder) {
    const options = state.thermalPrinterOptions as ThermalPrinterOptions | null;
    setPaymentOpen(false);
    setSheetOpen(false);
    if (state.selectedOrderId === completed.id) store.setSelectedOrderId(null);
    // The stored order carries the invoice number and QR data the completion gave it.
    const stored = state.orderHistory.find((o) => o.id === completed.id) ?? completed;
    const openDrawer = state.autoOpenCashDrawer;
    void (async () => {
      if (print) await printAfterPayment(stored, options, notify);
      // After the ticket, so the drawer opens once the sale is on paper.
      await openDrawerAfterSale(completed, openDrawer, { report: reportToSale });
    })();
  }

  const panelProps = {
    get selectedOrder() {
      return selectedOrder();
    },
    onRemoveFromOrder: removeLine,
    onAddToOrder: addLine,
    onOrderClose: requestClose,
    onPaymentStart: startPayment,
    get disableAnimations() {
      return !animate();
    },
  };

  return (
    <div
      class="neworder"
      classList={{ "neworder--desktop": viewport.isDesktop(), "neworder--mobile": viewport.isMobile() }}
      data-testid="new-order"
    >
      <TableStrip
        entries={entries()}
        selectedOrderId={state.selectedOrderId}
        isMobile={viewport.isMobile()}
        animate={animate()}
        busy={openingTable()}
        onSelect={(entry) => void selectTable(entry)}
      />
      <div class="neworder__body">
        <Show when={viewport.isDesktop()}>
          <CategorySidebar categories={state.categories} selected={category()} onSelect={setCategory} />
        </Show>
        <section class="neworder__products">
          <Show when={!viewport.isDesktop()}>
            <CategoryTabs categories={state.categories} selected={category()} onSelect={setCategory} />
          </Show>
          <header class="neworder__header">
            <PackageIcon size={20} />
            <div>
              <h2 class="neworder__title" data-testid="grid-title">
                {category() === PINNED_CATEGORY ? "Productos Favoritos" : category()}
              </h2>
              <Show when={viewport.isDesktop()}>
                <p class="neworder__subtitle">
                  {selectedOrder()
                    ? `Agregando a ${tableLabel(selectedOrder()!.tableNumber)}`
                    : "Selecciona una mesa para comenzar"}
                </p>
              </Show>
            </div>
          </header>
          <ProductGrid products={shownProducts()} hasOrder={!!selectedOrder()} onAdd={addProduct} />
        </section>
        <Show when={viewport.isDesktop()}>
          <aside class="neworder__order">
            <OrderPanel {...panelProps} />
          </aside>
        </Show>
      </div>
      <Show when={!viewport.isDesktop()}>
        <OrderSheet {...panelProps} open={sheetOpen()} onOpenChange={setSheetOpen} />
      </Show>

      <PaymentConfirmDialog
        isOpen={confirmOpen()}
        onClose={() => setConfirmOpen(false)}
        onConfirm={() => {
          if (!confirmOpen()) return;
          setConfirmOpen(false);
          setPaymentOpen(true);
        }}
        order={selectedOrder()}
      />
      <Show when={selectedOrder()}>
        <PaymentModal
          isPaymentModalOpen={paymentOpen()}
          setIsPaymentModalOpen={setPaymentOpen}
          newOrder={selectedOrder()}
          handleCompleteOrder={store.handleCompleteOrder}
          handleTicketPrintingComplete={afterTicketAnswer}
          opensDrawer={state.autoOpenCashDrawer}
        />
      </Show>
      <DeleteOrderDialog
        order={pendingDelete()}
        open={deleteOpen()}
        onCancel={() => {
          setDeleteOpen(false);
          setPendingDelete(null);
        }}
        onConfirm={confirmDelete}
      />
    </div>
  );
}
