/**
 * "Inicio": greeting, today's figures (sales, tickets, average ticket, cash,
 * card and left to pay later) and those of the last thirty days, derived from
 * the store's order history. Reads only.
 */
import ActivityIcon from "lucide-solid/icons/activity";
import AwardIcon from "lucide-solid/icons/award";
import CalendarIcon from "lucide-solid/icons/calendar";
import DollarSignIcon from "lucide-solid/icons/dollar-sign";
import TrendingUpIcon from "lucide-solid/icons/trending-up";
import { Chart, type ChartConfiguration, type ScriptableContext } from "chart.js";
import { createMemo, For, Show, type Component, type JSX } from "solid-js";
import { unwrap } from "solid-js/store";
import { Dynamic } from "solid-js/web";
import { readBusinessData } from "./businessData";
import { formatDate } from "../../../lib/dates";
import { formatEuro } from "../../../lib/money";
import { getAppStore } from "../../../lib/store/appStore";
import type { Order } from "../../../lib/types";
import { useViewport } from "../../../lib/viewport";
import { ShoppingCartIcon } from "../icons";
import { ChartCanvas, resolveColour, themeColour } from "./ChartCanvas";
import { periodEndingAt, periodStatsOver, type Entry } from "./dashboardStats";
import { localDayOf, todayFigures } from "./todayFigures";
import { measured } from "../measure";
import "./dashboard.css";

const shortDate = (time: number) => formatDate(time);

function FigureCard(props: { title: string; value: string; tone: string; icon: Component<{ size?: number }>; index: number; testId: string }) {
  return (
    <div class={`dashboard-figure dashboard-figure--${props.tone}`} style={{ "animation-delay": `${props.index * 80}ms` }} data-testid={props.testId}>
      <div class="dashboard-figure__head">
        <span class="dashboard-figure__title">{props.title}</span>
        <span class="dashboard-figure__icon">
          <Dynamic component={props.icon} size={18} />
        </span>
      </div>
      <div class="dashboard-figure__value" data-testid={`${props.testId}-value`}>
        {props.value}
      </div>
      <div class="dashboard-figure__bar" aria-hidden="true">
        <span style={{ "animation-delay": `${props.index * 80}ms` }} />
      </div>
    </div>
  );
}

function EmptyChart(props: { title: string; text: string }) {
  return (
    <div class="dashboard-empty">
      <ActivityIcon size={32} />
      <strong>{props.title}</strong>
      <span>{props.text}</span>
    </div>
  );
}

function ChartCard(props: { title: string; class?: string; children: JSX.Element }) {
  return (
    <section class={`dashboard-card dashboard-chart ${props.class ?? ""}`}>
      <h3 class="dashboard-card__title">{props.title}</h3>
      <div class="dashboard-chart__body">{props.children}</div>
    </section>
  );
}

const RANK_TONES = ["warning", "muted", "primary", "accent", "success"];

const euros = (cents: number) => formatEuro(cents / 100);
const ticketCount = (n: number) => (n === 1 ? "1 ticket" : `${n} tickets`);

/** One of today's figures: a label, the amount, and a note below (tickets of a payment method). */
function TodayFigure(props: { label: string; value: string; note?: string; testId: string }) {
  return (
    <div class="dashboard-today__figure" data-testid={props.testId}>
      <span class="dashboard-today__label">{props.label}</span>
      <strong class="dashboard-today__value" data-testid={`${props.testId}-value`}>
        {props.value}
      </strong>
      <Show when={props.note}>
        <span class="dashboard-today__note" data-testid={`${props.testId}-note`}>
          {props.note}
        </span>
      </Show>
    </div>
  );
}

export default function Dashboard(props: { userName?: string; openAbout?: boolean }) {
  const store = getAppStore();
  const { state } = store;
  const viewport = useViewport();
  // Fixed when the screen is shown.
  const period = periodEndingAt(Date.now());
  const business = readBusinessData();
  const userName = () => props.userName ?? state.selectedUser?.name ?? "Usuario desconocido";

  const statsOver = periodStatsOver<Order>(period);
  const stats = createMemo(() => {
    // Tracks replacement of the list and appended orders; the pass reads the plain objects.
    void state.orderHistory.length;
    const history = unwrap(state.orderHistory) as Order[];
    return measured("tpv:dashboard-stats", () => statsOver(history));
  });

  // Today as the bar's clock reads it, fixed when the screen is shown like the thirty days.
  const day = localDayOf(Date.now());
  const today = createMemo(() => {
    void state.orderHistory.length;
    return todayFigures(unwrap(state.orderHistory) as Order[], day);
  });

  const colours = () => ({
    primary: themeColour("--primary", "#2563eb"),
    background: themeColour("--background", "#ffffff"),
    card: themeColour("--card", "#ffffff"),
    cardFg: themeColour("--card-foreground", "#18181b"),
    border: themeColour("--border", "#e4e4e7"),
    muted: themeColour("--muted-foreground", "#71717a"),
    chart: [1, 2, 3, 4, 5].map((i) => themeColour(`--chart-${i}`, "#888")),
  });

  const tooltipLook = (c: ReturnType<typeof colours>) => ({
    backgroundColor: c.card,
    titleColor: c.cardFg,
    bodyColor: c.cardFg,
    borderColor: c.border,
    borderWidth: 1,
    padding: 12,
    displayColors: false,
  });

  const trendConfig = (): ChartConfiguration => {
    const c = colours();
    const trend = stats().salesTrend;
    const mobile = viewport.isMobile();
    return {
      type: "line",
      data: {
        labels: trend.map((e) => e.name),
        datasets: [
          {
            label: "Ventas",
            data: trend.map((e) => e.value),
            borderColor: c.primary,
            tension: 0.4,
            fill: true,
            backgroundColor: (ctx: ScriptableContext<"line">) => {
              const g = ctx.chart.ctx.createLinearGradient(0, 0, 0, 300);
              g.addColorStop(0, resolveColour(c.primary, 0.4));
              g.addColorStop(1, resolveColour(c.primary, 0));
              return g;
            },
            pointBackgroundColor: c.primary,
            pointBorderColor: c.background,
            pointBorderWidth: 2,
            pointRadius: mobile ? 3 : 4,
            pointHoverRadius: 6,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        interaction: { mode: "index", intersect: false },
        plugins: {
          legend: { display: false },
          tooltip: { ...tooltipLook(c), mode: "index", intersect: false, callbacks: { label: (item) => formatEuro(Number(item.parsed.y)) } },
        },
        scales: {
          x: { ticks: { maxTicksLimit: mobile ? 4 : 8, color: c.muted, font: { size: 11 } }, grid: { color: c.border } },
          y: { beginAtZero: true, ticks: { color: c.muted, font: { size: 11 }, callback: (v) => `${v}€` }, grid: { color: c.border } },
        },
      },
    };
  };

  const pieConfig = (series: () => Entry[], money = false) => (): ChartConfiguration => {
    const c = colours();
    const entries = series();
    return {
      type: "pie",
      data: {
        labels: entries.map((e) => e.name),
        datasets: [
          {
            data: entries.map((e) => e.value),
            // One theme colour per entry up to five; later entries get the chart's default
            // colour (a plain list would start over at the first colour).
            backgroundColor: (ctx: { dataIndex: number }) => c.chart[ctx.dataIndex] ?? (Chart.defaults.backgroundColor as string),
            borderColor: c.card,
            borderWidth: 2,
            hoverOffset: 8,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        plugins: {
          legend: {
            display: !viewport.isMobile(),
            position: "right",
            labels: { usePointStyle: true, pointStyle: "circle", boxWidth: 12, boxHeight: 12, padding: 12, color: c.cardFg, font: { size: 11 } },
          },
          tooltip: {
            ...tooltipLook(c),
            callbacks: { label: (item) => `${item.label}: ${money ? formatEuro(Number(item.parsed)) : item.parsed}` },
          },
        },
      },
    };
  };

  return (
    <div class="dashboard" classList={{ "dashboard--mobile": viewport.isMobile() }} data-testid="dashboard">
      <header class="dashboard__header">
        <div>
          <h1 class="dashboard__greeting">{`¡Hola ${userName()}!`}</h1>
          <p class="dashboard__welcome">Bienvenido de nuevo al TPV de El Velmor</p>
          <p class="dashboard__business" data-testid="dashboard-business">{`${business.name} · NIF ${business.nif}`}</p>
        </div>
        <Show when={!viewport.isMobile()}>
          <div class="dashboard__period" data-testid="dashboard-period">
            <CalendarIcon size={16} />
            {`${shortDate(period.start)} - ${shortDate(period.end)}`}
          </div>
        </Show>
      </header>

      <section class="dashboard-card dashboard-today" aria-labelledby="dashboard-today-title" data-testid="dashboard-today">
        <h3 class="dashboard-card__title" id="dashboard-today-title">{`Hoy, ${formatDate(day.start)}`}</h3>
        <div class="dashboard-today__figures">
          <TodayFigure label="Ventas de hoy" value={euros(today().salesCents)} testId="today-sales" />
          <TodayFigure label="Tickets" value={String(today().tickets)} testId="today-tickets" />
          <TodayFigure label="Ticket medio" value={euros(today().averageCents)} testId="today-average" />
          <TodayFigure label="Efectivo" value={euros(today().cash.cents)} note={ticketCount(today().cash.tickets)} testId="today-cash" />
          <TodayFigure label="Tarjeta" value={euros(today().card.cents)} note={ticketCount(today().card.tickets)} testId="today-card" />
          <TodayFigure
            label="Pendiente de cobro"
            value={euros(today().later.cents)}
            note={ticketCount(today().later.tickets)}
            testId="today-later"
          />
        </div>
      </section>

      <h3 class="dashboard__section-title">Últimos 30 días</h3>
      <div class="dashboard__figures">
        <FigureCard index={0} tone="success" icon={DollarSignIcon} title="Ventas Totales" value={formatEuro(stats().totalSales)} testId="figure-sales" />
        <FigureCard index={1} tone="primary" icon={ShoppingCartIcon} title="Pedidos" value={String(stats().totalOrders)} testId="figure-orders" />
        <FigureCard index={2} tone="accent" icon={TrendingUpIcon} title="Ticket Promedio" value={formatEuro(stats().averageOrderValue)} testId="figure-average" />
        <FigureCard index={3} tone="warning" icon={AwardIcon} title="Más Vendido" value={stats().bestSellerProduct.name} testId="figure-best" />
      </div>

      <div class="dashboard__charts">
        <ChartCard title="Tendencia de Ventas" class="dashboard-chart--trend">
          <Show when={stats().salesTrend.length > 0} fallback={<EmptyChart title="Sin datos de ventas" text="Añade pedidos para ver el gráfico" />}>
            <ChartCanvas config={trendConfig} label="Tendencia de Ventas" testId="chart-trend" />
          </Show>
        </ChartCard>
        <ChartCard title="Ventas por Categoría">
          <Show when={stats().salesByCategory.length > 0} fallback={<EmptyChart title="Sin datos" text="No hay información disponible" />}>
            <ChartCanvas config={pieConfig(() => stats().salesByCategory, true)} label="Ventas por Categoría" testId="chart-categories" />
          </Show>
        </ChartCard>
        <ChartCard title="Pedidos por Ubicación">
          <Show when={stats().ordersByLocation.length > 0} fallback={<EmptyChart title="Sin datos" text="No hay información disponible" />}>
            <ChartCanvas config={pieConfig(() => stats().ordersByLocation)} label="Pedidos por Ubicación" testId="chart-locations" />
          </Show>
        </ChartCard>
      </div>

      <div class="dashboard__lists">
        <section class="dashboard-card">
          <h3 class="dashboard-card__title">Pedidos Recientes</h3>
          <div class="dashboard-table__wrap">
            <table class="dashboard-table" data-testid="recent-orders">
              <thead>
                <tr>
                  <th>ID</th>
                  <th>Fecha</th>
                  <th>Total</th>
                  <th>Ubicación</th>
                </tr>
              </thead>
              <tbody>
                <For
                  each={stats().recentOrders}
                  fallback={
                    <tr>
                      <td colSpan={4} class="dashboard-table__empty">
                        No hay pedidos recientes
                      </td>
                    </tr>
                  }
                >
                  {(order) => (
                    <tr>
                      <td>#{order.id}</td>
                      <td>{formatDate(order.date)}</td>
                      <td>{formatEuro(order.total)}</td>
                      <td>
                        <span class="dashboard-pill">{order.tableNumber ? `Mesa ${order.tableNumber}` : "Barra"}</span>
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </section>
        <section class="dashboard-card">
          <h3 class="dashboard-card__title">Los 5 productos más vendidos</h3>
          <ol class="dashboard-top" data-testid="top-products">
            <For each={stats().top5Products} fallback={<li class="dashboard-top__empty">No hay datos de productos</li>}>
              {(entry, i) => (
                <li class="dashboard-top__row">
                  <span class={`dashboard-rank dashboard-rank--${RANK_TONES[i()]}`}>{i() + 1}</span>
                  <span class="dashboard-top__name">{entry.name}</span>
                  <span class="dashboard-pill">{entry.timesOrdered}</span>
                </li>
              )}
            </For>
          </ol>
        </section>
      </div>
    </div>
  );
}
