/**
 * Bottom navigation bar for windows below 768 px: the five sections a waiter
 * uses most, then "Más" with the rest and "Cerrar sesión", so every item
 * keeps a thumb-sized place on a 390 px phone.
 */
import { DropdownMenu } from "@kobalte/core/dropdown-menu";
import { For, Show } from "solid-js";
import { LogOut, Menu } from "lucide-solid";
import type { User } from "../lib/types";
import { BOTTOM_BAR_SECTIONS, type MenuItem, type SectionId } from "./sections";

export interface BottomNavProps {
  activeSection: SectionId;
  setActiveSection: (id: SectionId) => void;
  menuItems: readonly MenuItem[];
  loggedUser: User | null;
  onLogout: () => void;
}

const itemClass = "relative flex min-w-0 flex-1 flex-col items-center justify-center gap-0.5 text-[10px] font-medium leading-tight";
const menuItemClass =
  "flex h-11 cursor-pointer items-center gap-3 rounded-[var(--radius)] px-3 text-sm font-medium outline-none data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground";

export function BottomNav(props: BottomNavProps) {
  const inBar = () => BOTTOM_BAR_SECTIONS.map((id) => props.menuItems.find((m) => m.id === id)).filter((m): m is MenuItem => !!m);
  const inMore = () => props.menuItems.filter((m) => !BOTTOM_BAR_SECTIONS.includes(m.id));
  const moreActive = () => inMore().some((m) => m.id === props.activeSection);
  return (
    <nav
      class="fixed inset-x-0 bottom-0 z-40 flex h-[calc(4rem+env(safe-area-inset-bottom))] items-stretch gap-0.5 border-t border-border bg-card/95 px-1 pb-[env(safe-area-inset-bottom)] text-card-foreground shadow-[0_-4px_12px_rgba(0,0,0,0.08)] backdrop-blur"
      data-testid="bottom-nav"
      aria-label="Navegación inferior"
    >
      <For each={inBar()}>
        {(item) => {
          const Icon = item.icon;
          const active = () => props.activeSection === item.id;
          return (
            <button
              type="button"
              class={`${itemClass} ${active() ? "text-primary" : "text-muted-foreground"}`}
              aria-current={active() ? "page" : undefined}
              aria-label={item.shortLabel ? item.label : undefined}
              data-section={item.id}
              onClick={() => props.setActiveSection(item.id)}
            >
              <Icon size={20} />
              <span class="max-w-full truncate px-0.5" aria-hidden={item.shortLabel ? "true" : undefined}>
                {item.shortLabel ?? item.label}
              </span>
              <Show when={active()}>
                <span class="absolute bottom-1 h-1 w-1 rounded-full bg-primary" aria-hidden="true" />
              </Show>
            </button>
          );
        }}
      </For>
      <DropdownMenu placement="top-end" gutter={8}>
        <DropdownMenu.Trigger
          class={`${itemClass} ${moreActive() ? "text-primary" : "text-muted-foreground"}`}
          aria-label="Más opciones"
          data-testid="bottom-nav-more"
        >
          <Menu size={20} />
          <span aria-hidden="true">Más</span>
          <Show when={moreActive()}>
            <span class="absolute bottom-1 h-1 w-1 rounded-full bg-primary" aria-hidden="true" />
          </Show>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            class="z-50 min-w-[13rem] max-w-[calc(100vw-1rem)] rounded-[var(--radius)] border border-border bg-popover p-1 text-popover-foreground shadow-xl outline-none"
            data-testid="bottom-nav-menu"
          >
            <For each={inMore()}>
              {(item) => {
                const Icon = item.icon;
                const active = () => props.activeSection === item.id;
                return (
                  <DropdownMenu.Item
                    class={`${menuItemClass} ${active() ? "text-primary" : ""}`}
                    data-section={item.id}
                    aria-current={active() ? "page" : undefined}
                    onSelect={() => props.setActiveSection(item.id)}
                  >
                    <Icon size={18} class="shrink-0" />
                    {item.label}
                  </DropdownMenu.Item>
                );
              }}
            </For>
            <DropdownMenu.Separator class="my-1 border-t border-border" />
            <DropdownMenu.Item class={`${menuItemClass} text-destructive`} onSelect={() => props.onLogout()} data-testid="bottom-nav-logout">
              <LogOut size={18} class="shrink-0" aria-hidden="true" />
              Cerrar sesión
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu>
    </nav>
  );
}
