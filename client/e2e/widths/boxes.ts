/** Where an element is drawn and whether something else is drawn over it. */
import type { Locator } from "playwright-core";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function boxOf(locator: Locator): Promise<Box> {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) };
  });
}

export function insideWindow(box: Box, window: { width: number; height: number }): boolean {
  return box.left >= 0 && box.top >= 0 && box.right <= window.width && box.bottom <= window.height;
}

export function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/**
 * What is drawn at the element's centre when it is not the element itself
 * (or one of its children): null when a tap there reaches it.
 */
export function coveredBy(locator: Locator): Promise<string | null> {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (hit && (hit === el || el.contains(hit))) return null;
    if (!hit) return "nada (fuera de la ventana)";
    const testId = hit.closest("[data-testid]")?.getAttribute("data-testid");
    return `${hit.tagName.toLowerCase()}${testId ? ` dentro de [data-testid=${testId}]` : ""} «${(hit.textContent ?? "").trim().slice(0, 40)}»`;
  });
}
