/**
 * An order's invoice state as a small coloured badge with an explaining
 * tooltip. Light-theme text is the 800 shade: the 700 fell under 4.5:1 on its
 * own tint. A compact badge shows only the icon and is named by its label.
 */
import { Tooltip } from "@kobalte/core/tooltip";
import { AlertCircle, Ban, CheckCircle2, CircleDashed, Clock, Send, XCircle, HelpCircle } from "lucide-solid";
import { Show, type Component } from "solid-js";
import { Dynamic } from "solid-js/web";
import type { AeatInvoiceState } from "../../lib/types";
import { invoiceDisplayState } from "./invoiceBuilder";
import { cancellationText } from "./cancellationState";
import { formatDateTime } from "../../lib/dates";

interface Look {
  label: string;
  class: string;
  icon: Component<{ size?: number }>;
  text: (aeat: AeatInvoiceState | undefined) => string;
}

export const BADGE_LOOKS: Record<string, Look> = {
  not_invoiced: { label: "Sin facturar", class: "border border-border text-muted-foreground", icon: CircleDashed, text: () => "Este pedido no tiene factura AEAT" },
  pending: {
    label: "Pendiente",
    class: "bg-yellow-500/20 text-yellow-800 dark:text-yellow-300 border border-yellow-500/40",
    icon: Clock,
    text: (a) => (a?.invoiceNumber ? `Factura ${a.invoiceNumber} pendiente de la respuesta de AEAT` : "Enviando factura a AEAT..."),
  },
  sent: { label: "Enviada", class: "bg-blue-500/20 text-blue-800 dark:text-blue-300 border border-blue-500/40", icon: Send, text: (a) => `Factura ${a?.numSerieFactura ?? ""} enviada a AEAT` },
  accepted: {
    label: "Aceptada",
    class: "bg-green-500/20 text-green-800 dark:text-green-300 border border-green-500/40",
    icon: CheckCircle2,
    text: (a) => (a?.csv ? `Factura aceptada - CSV: ${a.csv}` : `Factura ${a?.numSerieFactura ?? ""} aceptada por AEAT`),
  },
  accepted_with_errors: {
    label: "Aceptada con errores",
    class: "bg-amber-500/20 text-amber-800 dark:text-amber-300 border border-amber-500/40",
    icon: AlertCircle,
    text: (a) =>
      a?.invoiceError ? `Factura aceptada por AEAT con errores: ${a.invoiceError}` : `Factura ${a?.numSerieFactura ?? ""} aceptada por AEAT con errores que deben subsanarse`,
  },
  rejected: {
    label: "Rechazada",
    class: "bg-red-500/20 text-red-800 dark:text-red-300 border border-red-500/40",
    icon: XCircle,
    text: (a) => (a?.invoiceError ? `Factura rechazada: ${a.invoiceError}` : "Factura rechazada por AEAT"),
  },
  error: {
    label: "Error",
    class: "bg-red-500/20 text-red-800 dark:text-red-300 border border-red-500/40",
    icon: AlertCircle,
    text: (a) => (a?.invoiceError ? `Error: ${a.invoiceError}` : "Error al procesar la factura"),
  },
  cancelling: {
    label: "Anulación pendiente",
    class: "bg-yellow-500/20 text-yellow-800 dark:text-yellow-300 border border-yellow-500/40",
    icon: Clock,
    text: (a) => `Enviando a AEAT la anulación de la factura ${a?.numSerieFactura ?? ""}...`,
  },
  cancel_rejected: {
    label: "Anulación rechazada",
    class: "bg-red-500/20 text-red-800 dark:text-red-300 border border-red-500/40",
    icon: XCircle,
    text: (a) => cancellationText(a) ?? "Anulación rechazada por AEAT",
  },
  cancelled: {
    label: "Anulada",
    class: "bg-slate-500/20 text-slate-800 dark:text-slate-300 border border-slate-500/40",
    icon: Ban,
    text: (a) => `Factura ${a?.numSerieFactura ?? ""} anulada en AEAT`,
  },
};

const UNKNOWN: Look = { label: "Estado desconocido", class: "border border-border", icon: HelpCircle, text: () => "Estado desconocido" };

export function badgeLook(state: string): Look {
  return BADGE_LOOKS[state] ?? UNKNOWN;
}

export function InvoiceStatusBadge(props: { aeat?: AeatInvoiceState | null; compact?: boolean; showTooltip?: boolean }) {
  const state = () => invoiceDisplayState(props.aeat ?? undefined);
  const look = () => badgeLook(state());
  const badge = () => (
    <span
      class={`inline-flex items-center gap-1 rounded-full font-medium ${props.compact ? "px-1.5 py-0.5 text-[10px]" : "px-2.5 py-0.5 text-xs"} ${look().class}`}
      data-testid="invoice-badge"
      data-state={state()}
      role={props.compact ? "img" : undefined}
      aria-label={props.compact ? look().label : undefined}
    >
      <Dynamic component={look().icon} size={props.compact ? 12 : 14} />
      <Show when={!props.compact}>{look().label}</Show>
    </span>
  );
  return (
    <Show when={props.showTooltip !== false} fallback={badge()}>
      <Tooltip openDelay={200}>
        <Tooltip.Trigger as="span" class="inline-flex">
          {badge()}
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content class="z-50 max-w-xs rounded-md border border-border bg-popover px-3 py-2 text-xs text-popover-foreground shadow-md" data-testid="invoice-tooltip">
            <p class="font-bold">{look().label}</p>
            <p>{look().text(props.aeat ?? undefined)}</p>
            <Show when={state() !== "not_invoiced" && props.aeat?.numSerieFactura}>
              <p>Nº Factura: {props.aeat!.numSerieFactura}</p>
            </Show>
            <Show when={props.aeat?.csv}>
              <p>CSV: {props.aeat!.csv}</p>
            </Show>
            <Show when={props.aeat?.invoiceSentAt}>
              <p>Fecha: {formatDateTime(props.aeat!.invoiceSentAt!)}</p>
            </Show>
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip>
    </Show>
  );
}
