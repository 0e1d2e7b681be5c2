/**
 * Side navigation for windows 768 px and wider: names and icons from 1024 px
 * (the waiter may fold it to icons), icons only below, so a tablet keeps its
 * width for the order. Logging out is reachable at every width.
 */
import { For, Show } from "solid-js";
import { ChevronLeft, ChevronRight, LogOut } from "lucide-solid";
import type { User } from "../lib/types";
import { installation } from "../lib/installation";
import { ModeToggleButton } from "../features/theme";
import { Avatar } from "../ui/Avatar";
import type { MenuItem, SectionId } from "./sections";

export interface SidebarProps {
  loggedUser: User | null;
  isSidebarOpen: boolean;
  activeSection: SectionId;
  setActiveSection: (id: SectionId) => void;
  menuItems: readonly MenuItem[];
  onLogout: () => void;
  toggleSidebar: () => void;
  /** Window below 1024 px: icons only, no folding button. */
  iconsOnly?: boolean;
}

export function sidebarWidth(open: boolean): number {
  return open ? 224 : 64;
}

export function Sidebar(props: SidebarProps) {
  const open = () => props.isSidebarOpen && !props.iconsOnly;
  return (
    <aside
      class="sticky top-4 flex h-[calc(100vh-2rem)] shrink-0 flex-col overflow-hidden rounded-[var(--radius)] border border-sidebar-border bg-sidebar text-sidebar-foreground shadow-sm transition-[width] duration-200 ease-out max-md:top-0 max-md:h-[calc(100vh-5rem)]"
      style={{ width: `${sidebarWidth(open())}px` }}
      data-testid="sidebar"
      data-collapsed={open() ? "false" : "true"}
      aria-label="Navegación principal"
    >
      <div class="flex flex-col items-center gap-1 border-b border-sidebar-border p-3 text-center">
        <img src="/logo.svg" alt="TPV El Velmor" class={open() ? "h-14 w-14" : "h-9 w-9"} />
        <Show when={open()}>
          <p class="text-xs font-semibold leading-tight">{installation().businessHolder.name}</p>
          <p class="font-mono text-[11px] text-sidebar-foreground/70">NIF {installation().businessHolder.taxNumber}</p>
        </Show>
      </div>
      <div class="flex items-center gap-2 border-b border-sidebar-border p-3" classList={{ "justify-center": !open() }}>
        <Avatar name={props.loggedUser?.name ?? "U"} src={props.loggedUser?.profilePicture} class="h-9 w-9" />
        <Show when={open()}>
          <span class="truncate font-medium" data-testid="sidebar-user">
            {props.loggedUser?.name}
          </span>
        </Show>
      </div>
      <nav class="flex flex-1 flex-col gap-1 overflow-y-auto p-2">
        <For each={props.menuItems}>
          {(item) => {
            const Icon = item.icon;
            const active = () => props.activeSection === item.id;
            return (
              <button
                type="button"
                class={`flex h-11 items-center gap-3 rounded-[var(--radius)] px-3 text-left text-sm font-medium transition-colors ${
                  active() ? "bg-sidebar-primary text-sidebar-primary-foreground" : "hover:bg-sidebar-accent hover:text-sidebar-accent-foreground"
                }`}
                classList={{ "justify-center px-0": !open() }}
                aria-current={active() ? "page" : undefined}
                aria-label={open() ? undefined : item.label}
                title={item.label}
                data-section={item.id}
                onClick={() => props.setActiveSection(item.id)}
              >
                <Icon size={20} class="shrink-0" />
                <Show when={open()}>
                  <span class="truncate">{item.label}</span>
                </Show>
              </button>
            );
          }}
        </For>
      </nav>
      <div class="flex flex-col gap-1 border-t border-sidebar-border p-2">
        <div class="flex items-center gap-1" classList={{ "flex-col": !open(), "justify-between": open() }}>
          <ModeToggleButton />
          <Show when={!props.iconsOnly}>
            <button
              type="button"
              class="inline-flex h-10 w-10 items-center justify-center rounded-[var(--radius)] hover:bg-sidebar-accent"
              aria-label={open() ? "Contraer menú" : "Expandir menú"}
              onClick={() => props.toggleSidebar()}
              data-testid="sidebar-toggle"
            >
              {open() ? <ChevronLeft size={18} /> : <ChevronRight size={18} />}
            </button>
          </Show>
        </div>
        <button
          type="button"
          class="flex h-10 items-center gap-2 rounded-[var(--radius)] px-3 text-sm font-medium text-destructive hover:bg-destructive/10"
          classList={{ "justify-center px-0": !open() }}
          aria-label={open() ? undefined : "Cerrar sesión"}
          title="Cerrar sesión"
          onClick={() => props.onLogout()}
          data-testid="sidebar-logout"
        >
          <LogOut size={18} class="shrink-0" />
          <Show when={open()}>Cerrar sesión</Show>
        </button>
      </div>
    </aside>
  );
}
