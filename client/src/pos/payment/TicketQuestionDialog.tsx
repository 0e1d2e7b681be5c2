/** "Print a ticket?" The answer completes the order either way. */
import { AlertDialog } from "@kobalte/core/alert-dialog";
import "../pos.css";
import { PrinterIcon, XIcon } from "../icons";

export interface TicketQuestionDialogProps {
  open: boolean;
  onDismiss: () => void;
  onAnswer: (print: boolean) => void;
  /** While the answer is being stored both buttons are disabled. */
  busy?: boolean;
}

export function TicketQuestionDialog(props: TicketQuestionDialogProps) {
  return (
    <AlertDialog open={props.open} onOpenChange={(open) => !open && props.onDismiss()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay class="pos-dialog__overlay pos-dialog__overlay--top" />
        <div class="pos-dialog__positioner pos-dialog__positioner--top">
          <AlertDialog.Content class="pos-dialog pos-dialog--small" data-testid="ticket-question">
            <AlertDialog.Title class="pos-dialog__title">Desea imprimir el ticket?</AlertDialog.Title>
            <div class="pos-dialog__footer">
              <button
                type="button"
                class="pos-button pos-button--primary"
                disabled={props.busy}
                aria-busy={props.busy ? "true" : undefined}
                onClick={() => !props.busy && props.onAnswer(true)}
              >
                <PrinterIcon size={18} /> Si, imprimir
              </button>
              <button
                type="button"
                class="pos-button pos-button--outline"
                disabled={props.busy}
                onClick={() => !props.busy && props.onAnswer(false)}
              >
                <XIcon size={18} /> No, gracias
              </button>
            </div>
          </AlertDialog.Content>
        </div>
      </AlertDialog.Portal>
    </AlertDialog>
  );
}
