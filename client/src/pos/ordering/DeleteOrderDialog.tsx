/** Asks before throwing away a comanda that already has lines. */
import { AlertDialog } from "@kobalte/core/alert-dialog";
import "../pos.css";
import type { Order } from "../../core/types";
import { tableLabel } from "./tableEntries";

export interface DeleteOrderDialogProps {
  order: Order | null | undefined;
  open: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteOrderDialog(props: DeleteOrderDialogProps) {
  return (
    <AlertDialog open={props.open} onOpenChange={(open) => !open && props.onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay class="pos-dialog__overlay" />
        <div class="pos-dialog__positioner">
          <AlertDialog.Content class="pos-dialog pos-dialog--small" data-testid="delete-order-dialog">
            <AlertDialog.Title class="pos-dialog__title">Esta seguro de eliminar esta comanda?</AlertDialog.Title>
            <AlertDialog.Description class="pos-dialog__subtitle">
              {`Esta accion eliminara la comanda en progreso para la ${tableLabel(props.order?.tableNumber)}.`}
            </AlertDialog.Description>
            <div class="pos-dialog__footer">
              <button type="button" class="pos-button pos-button--outline" onClick={() => props.onCancel()}>
                Cancelar
              </button>
              <button type="button" class="pos-button pos-button--destructive" onClick={() => props.onConfirm()}>
                Eliminar
              </button>
            </div>
          </AlertDialog.Content>
        </div>
      </AlertDialog.Portal>
    </AlertDialog>
  );
}
