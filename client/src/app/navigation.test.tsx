// @vitest-environment jsdom
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BottomNav } from "./BottomNav";
import { BOTTOM_BAR_SECTIONS, MENU_ITEMS, type SectionId } from "./sections";
import { Sidebar } from "./Sidebar";

const user = { id: 1, name: "Ramiro", role: "administrador" as const, mustChangePin: false };
let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const mount = (ui: () => unknown) => {
  const root = document.createElement("div");
  document.body.appendChild(root);
  dispose = render(ui as () => Element, root);
  return root;
};

describe("the phone's bottom bar", () => {
  it("holds five sections, each a section of the app once, then «Más»", () => {
    expect(new Set(BOTTOM_BAR_SECTIONS).size).toBe(5);
    for (const id of BOTTOM_BAR_SECTIONS) expect(MENU_ITEMS.map((m) => m.id)).toContain(id);
    const root = mount(() => <BottomNav activeSection="home" setActiveSection={() => {}} menuItems={MENU_ITEMS} loggedUser={user} onLogout={() => {}} />);
    const buttons = [...root.querySelectorAll<HTMLButtonElement>('[data-testid="bottom-nav"] > button')];
    expect(buttons).toHaveLength(6);
    expect(buttons.slice(0, 5).map((b) => b.dataset.section)).toEqual([...BOTTOM_BAR_SECTIONS]);
    // Every item has a name a screen reader says: the full label where the bar shows a short one.
    const names = buttons.map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim());
    expect(names).toEqual(["Nueva Comanda", "Historial", "Inicio", "Clientes", "Productos", "Más opciones"]);
    expect(buttons[2]!.getAttribute("aria-current")).toBe("page");
  });

  it("marks «Más» when the open section lives in its menu", () => {
    const root = mount(() => <BottomNav activeSection="settings" setActiveSection={() => {}} menuItems={MENU_ITEMS} loggedUser={user} onLogout={() => {}} />);
    const more = root.querySelector<HTMLElement>('[data-testid="bottom-nav-more"]')!;
    expect(more.className).toContain("text-primary");
    expect(root.querySelector('[aria-current="page"]')).toBeNull();
  });
});

describe("the side bar", () => {
  const sidebar = (open: boolean, iconsOnly: boolean, onLogout = vi.fn(), toggle = vi.fn()) =>
    mount(() => (
      <Sidebar
        loggedUser={user}
        isSidebarOpen={open}
        activeSection={"newOrder" as SectionId}
        setActiveSection={() => {}}
        menuItems={MENU_ITEMS}
        onLogout={onLogout}
        toggleSidebar={toggle}
        iconsOnly={iconsOnly}
      />
    ));

  it.each([
    { open: true, iconsOnly: false, width: "224px", names: true, toggle: true },
    { open: false, iconsOnly: false, width: "64px", names: false, toggle: true },
    { open: true, iconsOnly: true, width: "64px", names: false, toggle: false },
  ])("open $open, icons only $iconsOnly: $width wide", ({ open, iconsOnly, width, names, toggle }) => {
    const onLogout = vi.fn();
    const root = sidebar(open, iconsOnly, onLogout);
    const aside = root.querySelector<HTMLElement>('[data-testid="sidebar"]')!;
    expect(aside.style.width).toBe(width);
    expect(aside.dataset.collapsed).toBe(String(!names));
    expect(!!root.querySelector('[data-testid="sidebar-toggle"]')).toBe(toggle);
    // Folded, each section keeps its name for a screen reader and the logout stays.
    const sections = [...root.querySelectorAll<HTMLElement>("[data-section]")];
    expect(sections.map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim())).toEqual(MENU_ITEMS.map((m) => m.label));
    const logout = root.querySelector<HTMLButtonElement>('[data-testid="sidebar-logout"]')!;
    expect(logout.getAttribute("aria-label") ?? logout.textContent?.trim()).toBe("Cerrar sesión");
    logout.click();
    expect(onLogout).toHaveBeenCalledTimes(1);
  });
});
