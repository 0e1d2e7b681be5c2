/**
 * Below 1024 px the order lives in a bottom sheet, with a peek bar while closed.
 * The peek bar shows for any selected order, also an empty one, so an order
 * opened by mistake can be reached and closed at every width.
 */
import { Show } from "solid-js";
import { formatEuro } from "../../core/money";
import { ShoppingCartIcon } from "../icons";
import { OrderPanel, type OrderPanelProps } from "./OrderPanel";

export interface OrderSheetProps extends OrderPanelProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function OrderSheet(props: OrderSheetProps) {
  const lines = () => props.selectedOrder?.items.length ?? 0;
  const total = () => formatEuro(props.selectedOrder?.total ?? 0);
  return (
    <>
      <Show when={!props.open && props.selectedOrder}>
        <button type="button" class="neworder-sheet__peek" data-testid="sheet-peek" onClick={() => props.onOpenChange(true)}>
          <ShoppingCartIcon size={18} />
          <span class="neworder-sheet__peek-label">Ver Pedido</span>
          <span class="neworder-sheet__peek-count">{lines()}</span>
          <strong class="neworder-sheet__peek-total">{total()}</strong>
        </button>
      </Show>
      <Show when={props.open}>
        <div class="neworder-sheet__backdrop" onClick={() => props.onOpenChange(false)} />
        <div class="neworder-sheet" role="dialog" aria-modal="true" aria-label="Pedido" data-testid="order-sheet">
          <button
            type="button"
            class="neworder-sheet__handle"
            aria-label="Cerrar pedido"
            onClick={() => props.onOpenChange(false)}
          />
          <div class="neworder-sheet__body">
            <OrderPanel {...props} />
          </div>
          <Show when={lines() > 0}>
            <button
              type="button"
              class="pos-button pos-button--primary pos-button--wide neworder-sheet__pay"
              data-testid="sheet-pay"
              onClick={() => props.onPaymentStart()}
            >
              <ShoppingCartIcon size={18} /> Completar Pedido {total()}
            </button>
          </Show>
        </div>
      </Show>
    </>
  );
}
