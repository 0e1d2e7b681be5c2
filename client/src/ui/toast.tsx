/**
 * Toast notifications for every screen: title and description, at the
 * bottom (centred, above the phone's bottom bar and the tablet's order peek bar, so
 * the table strip and its "Debe" marks at the top stay in sight), 3000 ms
 * unless told otherwise, destructive style for errors.
 */
import { Toast, toaster } from "@kobalte/core/toast";
import { Portal } from "solid-js/web";
import { X } from "lucide-solid";

export type ToastVariant = "default" | "success" | "destructive";

export interface ToastRequest {
  title: string;
  description?: string;
  variant?: ToastVariant;
  duration?: number;
}

export const TOAST_DURATION_MS = 3000;

const variantClass: Record<ToastVariant, string> = {
  default: "bg-card text-card-foreground border-border",
  success: "bg-card text-card-foreground border-l-4 border-l-[var(--success)] border-border",
  destructive: "bg-destructive text-destructive-foreground border-destructive",
};

/** Shows a notification; returns its id. */
export function notify(request: ToastRequest): number {
  const variant = request.variant ?? "default";
  return toaster.show((props) => (
    <Toast
      toastId={props.toastId}
      duration={request.duration ?? TOAST_DURATION_MS}
      class={`pointer-events-auto flex w-80 max-w-full items-start gap-3 rounded-lg border p-4 shadow-lg ${variantClass[variant]}`}
      data-variant={variant}
      data-testid="toast"
    >
      <div class="min-w-0 flex-1">
        <Toast.Title class="text-sm font-semibold">{request.title}</Toast.Title>
        {request.description ? <Toast.Description class="mt-1 text-sm opacity-90">{request.description}</Toast.Description> : null}
      </div>
      <Toast.CloseButton class="rounded p-1 opacity-70 hover:opacity-100" aria-label="Cerrar">
        <X size={16} />
      </Toast.CloseButton>
    </Toast>
  ));
}

/** The region toasts appear in; mounted once by the shell. */
export function Toaster() {
  return (
    <Portal>
      <Toast.Region duration={TOAST_DURATION_MS} limit={5}>
        <Toast.List
          class="pointer-events-none fixed inset-x-2 bottom-[calc(9rem+env(safe-area-inset-bottom))] z-[100] flex flex-col items-center gap-2 outline-none screenshot-hide md:inset-x-auto md:bottom-20 md:left-1/2 md:-translate-x-1/2 lg:bottom-4"
          data-testid="toast-list"
        />
      </Toast.Region>
    </Portal>
  );
}
