/** "Auditoría": the audit trail as a dense, colour-coded log with counters, filters and export. */
import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { ChevronDown, ChevronRight, Filter, RefreshCw, X } from "lucide-solid";
import { installation } from "../../lib/installation";
import { can } from "../../lib/staff/staffSession";
import { getAppStore } from "../../lib/store/appStore";
import type { AuditLog } from "../../lib/types";
import { componentLoggers } from "../../lib/log/logger";
import { readAuditLogs } from "../../lib/audit/auditService";
import {
  ageText,
  capitalise,
  countEntries,
  displayValue,
  EMPTY_FILTERS,
  entriesToCsv,
  entriesToJson,
  exportFileName,
  filterEntries,
  hasDetails,
  initials,
  isFilterActive,
  loadFilter,
  mergeEntries,
  nameColor,
  rowTime,
  type ResultFilter,
  type ViewerFilters,
} from "./auditViewerModel";
import { CATEGORY_COLORS, describeOperation, entityLabel, ENTITY_LABELS, OPERATION_STYLES, operationStyle, withOpacity } from "./auditVocabulary";
import { buildDemoAuditEntries } from "./demoAuditEntries";
import "./auditViewer.css";

const OK = "#4ade80";
const ERR = "#f87171";
const BLUE = "#60a5fa";

/**
 * A text colour of the vocabulary. The palette is made for dark surfaces; on
 * light ones the same hue is drawn darker (see auditViewer.css) so that the
 * paler labels stay readable.
 */
function ink(color: string | undefined): Record<string, string> {
  return color && color.startsWith("#") ? { color, "--ink": color } : color ? { color } : {};
}

/** Offers generated text as a file download. */
export function downloadText(content: string, type: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function OperationBadge(props: { entry: AuditLog }) {
  const style = () => operationStyle(props.entry.operationType);
  return (
    <span
      class="audit-ink inline-block rounded px-1.5 py-0.5 text-[11px] font-semibold leading-tight"
      style={{ ...ink(style().color), background: withOpacity(style().color, style().bg), border: `1px solid ${withOpacity(style().color, style().border)}` }}
      data-testid="audit-op-badge"
    >
      {describeOperation(props.entry)}
    </span>
  );
}

function Counter(props: { label: string; value: number; accent?: string; testId: string }) {
  return (
    <div class="audit-surface rounded-lg px-3 py-2" data-testid={props.testId}>
      <div class="audit-secondary text-[11px] uppercase tracking-wide">{props.label}</div>
      <div class="audit-ink font-mono text-xl font-bold" style={ink(props.accent ?? "var(--audit-text-primary)")}>
        {props.value}
      </div>
    </div>
  );
}

function ValueBlock(props: { title: string; color: string; text: string | null }) {
  return (
    <div class="min-w-0 flex-1">
      <div class="audit-ink mb-1 text-[11px] font-semibold uppercase" style={ink(props.color)}>
        {props.title}
      </div>
      <pre class="audit-surface max-h-64 overflow-auto whitespace-pre-wrap break-all rounded p-2 font-mono text-[11px]">{displayValue(props.text) ?? "—"}</pre>
    </div>
  );
}

function EntryRow(props: { entry: AuditLog; now: number; expanded: boolean; onToggle: () => void }) {
  const e = () => props.entry;
  const style = () => operationStyle(e().operationType);
  const accent = () => CATEGORY_COLORS[style().category];
  const when = () => rowTime(e().timestamp);
  const dot = () => (e().success ? OK : ERR);
  return (
    <div
      class="audit-row relative cursor-pointer pl-3"
      data-expanded={props.expanded}
      data-testid="audit-row"
      data-operation={e().operationType}
      data-entry-id={e().id}
      onClick={() => props.onToggle()}
    >
      <span class="absolute bottom-0 left-0 top-0 w-[3px]" style={{ background: accent(), opacity: props.expanded ? 1 : 0.5 }} />
      {/* A viewer narrower than 42rem (a phone) draws each entry as a card: time, who and age, then the operation, then the detail. */}
      <div class="flex items-center gap-2 py-1.5 pr-2 text-sm sm:gap-3 @max-2xl:flex-wrap @max-2xl:gap-x-2 @max-2xl:gap-y-1 @max-2xl:py-2">
        <div class="w-16 shrink-0 font-mono leading-tight sm:w-20">
          <div class="text-[12px]" data-testid="audit-row-time">{when().time}</div>
          <div class="audit-muted text-[10px]">
            {when().day} {when().month}
          </div>
        </div>
        <div class="flex w-28 shrink-0 items-center gap-1.5 sm:w-36 @max-2xl:w-auto @max-2xl:min-w-0 @max-2xl:flex-1">
          <span
            class="inline-flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-[10px] font-bold text-white"
            style={{ background: nameColor(e().userName) }}
          >
            {initials(e().userName)}
          </span>
          <span class="truncate text-[13px]" data-testid="audit-row-user">{e().userName}</span>
        </div>
        <div class="w-32 shrink-0 sm:w-44 @max-2xl:order-1 @max-2xl:w-full">
          <OperationBadge entry={e()} />
        </div>
        <div class="min-w-0 flex-1 @max-2xl:order-2 @max-2xl:basis-full">
          <div class="flex flex-wrap items-center gap-1 text-[12px]">
            <span>{entityLabel(e().entityType)}</span>
            <Show when={e().entityId}>
              <span class="audit-id-badge rounded px-1 font-mono text-[11px]">#{e().entityId}</span>
            </Show>
            <Show when={e().tableNumber !== null && e().tableNumber !== undefined && e().tableNumber !== 0}>
              <span class="audit-secondary">· Mesa {e().tableNumber}</span>
            </Show>
            <Show when={e().paymentMethod}>
              <span class="audit-ink" style={ink("#a78bfa")}>
                · {capitalise(e().paymentMethod ?? "")}
              </span>
            </Show>
          </div>
          <Show when={e().operationDetails || e().errorMessage}>
            <div class="truncate text-[11px]">
              <Show when={e().operationDetails}>
                <span class="audit-muted">{e().operationDetails}</span>{" "}
              </Show>
              <Show when={e().errorMessage}>
                <span class="audit-ink" style={ink(ERR)}>
                  ✗ {e().errorMessage}
                </span>
              </Show>
            </div>
          </Show>
        </div>
        <span class="audit-muted w-8 shrink-0 text-right font-mono text-[11px]" data-testid="audit-row-age">
          {ageText(e().timestamp, props.now)}
        </span>
        <span
          class="h-2 w-2 shrink-0 rounded-full"
          style={{ background: dot(), "box-shadow": `0 0 6px ${withOpacity(dot(), 60)}` }}
          data-success={e().success}
        />
        <span class="audit-muted w-4 shrink-0">
          <Show when={hasDetails(e())}>{props.expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}</Show>
        </span>
      </div>
      <Show when={props.expanded}>
        <div class="audit-detail mb-2 mr-2 rounded p-2" onClick={(ev) => ev.stopPropagation()} data-testid="audit-detail">
          <Show when={e().operationDetails}>
            <div class="mb-2">
              <div class="audit-secondary mb-1 text-[11px] font-semibold uppercase">Detalles</div>
              <div class="text-[12px]">{e().operationDetails}</div>
            </div>
          </Show>
          <div class="flex flex-col gap-2 @xl:flex-row">
            <ValueBlock title="Antes" color={ERR} text={e().oldValues} />
            <ValueBlock title="Después" color={OK} text={e().newValues} />
          </div>
        </div>
      </Show>
    </div>
  );
}

export function AuditViewer(props: { now?: () => Date } = {}) {
  const store = getAppStore();
  const now = () => (props.now ? props.now() : new Date());
  const [entries, setEntries] = createSignal<AuditLog[]>([]);
  const [loading, setLoading] = createSignal(false);
  const [expanded, setExpanded] = createSignal<number | null>(null);
  // A phone opens on the entries; the filters are one tap away.
  const [showFilters, setShowFilters] = createSignal(typeof window === "undefined" || window.innerWidth >= 640);
  const [filters, setFilters] = createSignal<ViewerFilters>(EMPTY_FILTERS);
  const [exporting, setExporting] = createSignal(false);
  const [loadedAt, setLoadedAt] = createSignal(now().getTime());

  const update = (change: Partial<ViewerFilters>) => setFilters({ ...filters(), ...change });
  const toggleIn = (set: ReadonlySet<string>, value: string) => {
    const next = new Set(set);
    if (next.has(value)) next.delete(value);
    else next.add(value);
    return next;
  };

  async function load() {
    setLoading(true);
    const result = await readAuditLogs(loadFilter(filters()));
    if (!result.ok) componentLoggers.AuditService.warn("Failed to read audit logs:", result.error.message);
    const stored = result.ok ? result.value : [];
    const at = now().getTime();
    const demo = store.state.debugMode ? buildDemoAuditEntries(at, installation().businessHolder.taxNumber) : [];
    setEntries(mergeEntries(stored, demo));
    setLoadedAt(at);
    setLoading(false);
  }

  onMount(() => void load());

  const shown = createMemo(() => filterEntries(entries(), filters()));
  const counters = createMemo(() => countEntries(entries(), new Date(loadedAt())));
  const active = () => isFilterActive(filters());

  function exportAs(format: "json" | "csv") {
    const list = shown();
    if (list.length === 0 || exporting() || !can("exportAudit")) return;
    setExporting(true);
    try {
      const content = format === "json" ? entriesToJson(list) : entriesToCsv(list);
      downloadText(content, format === "json" ? "application/json" : "text/csv", exportFileName(format, now()));
    } finally {
      setExporting(false);
    }
  }

  const resultButton = (value: ResultFilter, label: string, color?: string) => (
    <button
      type="button"
      class="audit-chip audit-ink rounded px-2 py-1 text-[12px]"
      style={
        filters().result === value
          ? { ...ink(color ?? "var(--audit-text-primary)"), "border-color": color ?? "var(--audit-text-primary)", "font-weight": 600 }
          : ink(color)
      }
      aria-pressed={filters().result === value}
      onClick={() => update({ result: value })}
    >
      {label}
    </button>
  );

  return (
    <div class="audit-viewer @container flex h-full min-h-[70vh] min-w-0 flex-col rounded-lg" data-testid="audit-viewer">
      <header class="flex flex-wrap items-start justify-between gap-2 border-b px-3 py-3" style={{ "border-color": "var(--audit-border)" }}>
        <div class="min-w-0">
          <h3 class="text-base font-semibold">Registro de Auditoría — TPV El Velmor</h3>
          <p class="audit-secondary text-[12px]" data-testid="audit-holder">
            {installation().businessHolder.name} · NIF {installation().businessHolder.taxNumber} · Bar El Velmor
          </p>
        </div>
        <div class="flex items-center gap-1">
          <Show when={active()}>
            <button type="button" class="audit-chip inline-flex items-center gap-1 rounded px-2 py-1 text-[12px]" onClick={() => setFilters(EMPTY_FILTERS)}>
              <X size={12} /> Limpiar
            </button>
          </Show>
          <button
            type="button"
            class="audit-chip rounded p-1.5"
            aria-label="Actualizar"
            disabled={loading()}
            onClick={() => void load()}
            data-testid="audit-refresh"
          >
            <RefreshCw size={14} class={loading() ? "audit-spinning" : ""} />
          </button>
          <button
            type="button"
            class="audit-chip rounded p-1.5"
            aria-label="Filtros"
            aria-pressed={showFilters()}
            style={showFilters() ? { color: BLUE, "border-color": BLUE } : {}}
            onClick={() => setShowFilters(!showFilters())}
            data-testid="audit-filter-toggle"
          >
            <Filter size={14} />
          </button>
        </div>
      </header>

      <div class="grid grid-cols-2 gap-2 px-3 py-2 @lg:grid-cols-4">
        <Counter label="Total registros" value={counters().total} testId="audit-count-total" />
        <Counter label="Hoy" value={counters().today} accent={BLUE} testId="audit-count-today" />
        <Counter label="Errores 24h" value={counters().errors24h} accent={counters().errors24h > 0 ? ERR : "var(--audit-text-muted)"} testId="audit-count-errors" />
        <Counter label="Usuarios" value={counters().users} accent="#34d399" testId="audit-count-users" />
      </div>

      <Show when={showFilters()}>
        <div class="audit-surface mx-3 mb-2 space-y-2 rounded-lg p-3 text-[12px]" data-testid="audit-filters">
          <div class="grid gap-2 @2xl:grid-cols-3">
            <label class="flex flex-col gap-1">
              <span class="audit-secondary font-semibold">Buscar</span>
              <input
                class="audit-input rounded px-2 py-1"
                placeholder="usuario, operación…"
                value={filters().search}
                onInput={(ev) => update({ search: ev.currentTarget.value })}
                data-testid="audit-search"
              />
            </label>
            <div class="flex flex-col gap-1">
              <span class="audit-secondary font-semibold">Período</span>
              <div class="flex gap-1">
                <input type="date" class="audit-input min-w-0 flex-1 rounded px-1 py-1" value={filters().startDate} onInput={(ev) => update({ startDate: ev.currentTarget.value })} aria-label="Desde" />
                <input type="date" class="audit-input min-w-0 flex-1 rounded px-1 py-1" value={filters().endDate} onInput={(ev) => update({ endDate: ev.currentTarget.value })} aria-label="Hasta" />
              </div>
            </div>
            <div class="flex flex-col gap-1">
              <span class="audit-secondary font-semibold">Resultado</span>
              <div class="flex flex-wrap gap-1">
                {resultButton("all", "Todos")}
                {resultButton("ok", "✓ Correcto", OK)}
                {resultButton("error", "✗ Error", ERR)}
              </div>
            </div>
          </div>
          <div>
            <div class="audit-secondary mb-1 font-semibold">Operación</div>
            <div class="flex flex-wrap gap-1">
              <For each={OPERATION_STYLES as unknown as [string, ReturnType<typeof operationStyle>][]}>
                {([op, style]) => {
                  const on = () => filters().operations.has(op);
                  return (
                    <button
                      type="button"
                      class="audit-ink rounded px-1.5 py-0.5 font-mono text-[11px]"
                      style={{
                        ...ink(style.color),
                        background: on() ? withOpacity(style.color, 25) : "transparent",
                        border: `1px solid ${withOpacity(style.color, on() ? 80 : 30)}`,
                      }}
                      aria-pressed={on()}
                      data-testid="audit-op-chip"
                      onClick={() => update({ operations: toggleIn(filters().operations, op) })}
                    >
                      {style.label}
                    </button>
                  );
                }}
              </For>
            </div>
          </div>
          <div>
            <div class="audit-secondary mb-1 font-semibold">Entidad</div>
            <div class="flex flex-wrap gap-1">
              <For each={ENTITY_LABELS as unknown as [string, string][]}>
                {([entity, label]) => {
                  const on = () => filters().entities.has(entity);
                  return (
                    <button
                      type="button"
                      class="audit-chip rounded px-1.5 py-0.5 text-[11px]"
                      style={on() ? { color: "var(--audit-text-primary)", "border-color": "var(--audit-text-primary)", "font-weight": 600 } : {}}
                      aria-pressed={on()}
                      data-testid="audit-entity-chip"
                      onClick={() => update({ entities: toggleIn(filters().entities, entity) })}
                    >
                      {label}
                    </button>
                  );
                }}
              </For>
            </div>
          </div>
          {/* Exporting the trail is the administrador's; an encargado reads it. */}
          <Show when={can("exportAudit")}>
            <div>
              <div class="audit-secondary mb-1 font-semibold">Exportar</div>
              <div class="flex gap-1">
                <button type="button" class="audit-chip rounded px-2 py-1 font-mono text-[11px]" disabled={exporting()} onClick={() => exportAs("json")} data-testid="audit-export-json">
                  JSON
                </button>
                <button type="button" class="audit-chip rounded px-2 py-1 font-mono text-[11px]" disabled={exporting()} onClick={() => exportAs("csv")} data-testid="audit-export-csv">
                  CSV
                </button>
              </div>
            </div>
          </Show>
        </div>
      </Show>

      <div class="audit-secondary flex items-center gap-2 border-y px-3 py-1 pl-6 text-[11px] font-semibold uppercase sm:gap-3" style={{ "border-color": "var(--audit-border)" }}>
        <span class="w-16 shrink-0 sm:w-20 @max-2xl:hidden">Hora</span>
        <span class="w-28 shrink-0 sm:w-36 @max-2xl:hidden">Empleado</span>
        <span class="w-32 shrink-0 sm:w-44 @max-2xl:hidden">Operación</span>
        <span class="flex-1 @max-2xl:hidden">Detalle</span>
        <span class="shrink-0 normal-case @max-2xl:ml-auto" data-testid="audit-shown-count">{shown().length} reg.</span>
      </div>

      <div class="audit-list min-h-0 flex-1 overflow-y-auto" data-testid="audit-list" role="region" aria-label="Registros de auditoría" tabIndex={0}>
        <Show
          when={!loading()}
          fallback={
            <div class="flex justify-center gap-1.5 py-10" data-testid="audit-loading">
              <span class="audit-dot-loading h-2 w-2 rounded-full" style={{ background: BLUE }} />
              <span class="audit-dot-loading h-2 w-2 rounded-full" style={{ background: BLUE, "animation-delay": "0.2s" }} />
              <span class="audit-dot-loading h-2 w-2 rounded-full" style={{ background: BLUE, "animation-delay": "0.4s" }} />
            </div>
          }
        >
          <Show
            when={shown().length > 0}
            fallback={
              <div class="audit-muted py-10 text-center text-sm" data-testid="audit-empty">
                {entries().length === 0 ? "Sin registros de auditoría" : "Sin resultados para los filtros activos"}
              </div>
            }
          >
            <For each={shown()}>
              {(entry) => (
                <EntryRow
                  entry={entry}
                  now={loadedAt()}
                  expanded={expanded() === entry.id}
                  onToggle={() => setExpanded(expanded() === entry.id ? null : entry.id)}
                />
              )}
            </For>
          </Show>
        </Show>
      </div>

      <footer class="audit-secondary flex flex-wrap items-center justify-between gap-2 border-t px-3 py-2 text-[11px]" style={{ "border-color": "var(--audit-border)" }}>
        <span data-testid="audit-footer">
          {shown().length} de {entries().length} registros
          <Show when={active()}>
            <span class="audit-ink" style={ink("#fbbf24")}>
              {" "}
              · filtros activos
            </span>
          </Show>
        </span>
        <span>TPV El Velmor · VERI*FACTU</span>
      </footer>
    </div>
  );
}
