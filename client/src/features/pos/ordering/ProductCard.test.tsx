// @vitest-environment jsdom
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Product } from "../../../lib/types";

vi.mock("../../../lib/store/appStore", () => ({ getAppStore: () => ({ state: { useStockImages: false } }) }));
const { ProductCard } = await import("./ProductCard");

const cafe: Product = { id: 7, name: "Café con leche", price: 2.5, category: "Cafés" };

/** What a keyboard or a screen reader treats as a control. */
const CONTROL = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"]), [role="button"], [role="link"], [role="checkbox"], [role="switch"]';

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount(mode: "order" | "manage") {
  const onAction = vi.fn();
  const onFavoriteToggle = vi.fn();
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <ProductCard product={cafe} mode={mode} onAction={onAction} onFavoriteToggle={onFavoriteToggle} isPinned={false} />, host);
  const card = host.querySelector<HTMLElement>('[data-testid="product-card"]')!;
  return { card, onAction, onFavoriteToggle };
}

describe("a product tile", () => {
  it.each(["order", "manage"] as const)("in %s mode holds no control inside another control, and is a group named by the product", (mode) => {
    const { card } = mount(mode);
    expect([card.getAttribute("role"), card.getAttribute("aria-label")]).toEqual(["group", "Café con leche"]);
    const controls = [...card.querySelectorAll<HTMLElement>(CONTROL)];
    expect(controls.length).toBe(mode === "manage" ? 2 : 1);
    const nested = controls.filter((c) => c.parentElement?.closest(CONTROL) !== null && card.contains(c.parentElement!.closest(CONTROL)));
    expect(nested.map((c) => c.outerHTML)).toEqual([]);
    // The tile's own button is named by what it shows: the product and its price.
    expect(card.querySelector(".pos-product__main")!.textContent).toContain("Café con leche");
    expect(card.querySelector(".pos-product__main")!.textContent).toContain("2,50");
  });

  it("a tap anywhere on the tile acts on the product; the star pins it without acting on it", () => {
    const { card, onAction, onFavoriteToggle } = mount("manage");
    card.querySelector<HTMLButtonElement>(".pos-product__main")!.click();
    card.click();
    expect(onAction).toHaveBeenCalledTimes(2);
    expect(onAction).toHaveBeenCalledWith(cafe);
    const star = card.querySelector<HTMLButtonElement>('button[aria-label="Fijar producto"]')!;
    expect(star.getAttribute("aria-pressed")).toBe("false");
    star.click();
    expect(onFavoriteToggle).toHaveBeenCalledWith(7);
    expect(onAction).toHaveBeenCalledTimes(2);
  });

  it("in order mode a tap adds once and the next tap within the tap rule's window is ignored", () => {
    const { card, onAction } = mount("order");
    card.querySelector<HTMLButtonElement>(".pos-product__main")!.click();
    card.querySelector<HTMLButtonElement>(".pos-product__main")!.click();
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(card.classList.contains("pos-product--pressed")).toBe(true);
  });
});
