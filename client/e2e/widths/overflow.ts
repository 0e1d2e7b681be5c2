/**
 * What sticks out of the viewport sideways: the page's scroll width against
 * the window, and the outermost elements whose right or left edge lies
 * outside it without a scrolling or clipping box around them.
 */
import type { Page } from "playwright-core";

export interface Offender {
  /** tag#id.class[data-testid] — enough to find it in the source. */
  element: string;
  left: number;
  right: number;
  text: string;
}

export interface Overflow {
  scrollWidth: number;
  innerWidth: number;
  offenders: Offender[];
}

/** Reads the page's width and, when wider than the window, its widest offenders (outermost first, at most three). */
export function readOverflow(page: Page): Promise<Overflow> {
  return page.evaluate(() => {
    const width = window.innerWidth;
    const clips = (el: Element) => {
      const overflowX = getComputedStyle(el).overflowX;
      return overflowX !== "visible";
    };
    const describe = (el: Element) => {
      const id = el.id ? `#${el.id}` : "";
      const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).slice(0, 4).join(".")}` : "";
      const testId = el.getAttribute("data-testid");
      return `${el.tagName.toLowerCase()}${id}${cls}${testId ? `[data-testid=${testId}]` : ""}`;
    };
    /** An element sticks out when its box passes an edge and no box around it clips or scrolls it. */
    const sticksOut = (el: Element) => {
      const rect = el.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) return false;
      if (rect.right <= width + 0.5 && rect.left >= -0.5) return false;
      for (let up = el.parentElement; up && up !== document.body && up !== document.documentElement; up = up.parentElement) {
        if (clips(up)) return false;
      }
      return true;
    };
    const all = Array.from(document.body.querySelectorAll("*")).filter(sticksOut);
    const depth = (el: Element) => {
      let d = 0;
      for (let up = el.parentElement; up; up = up.parentElement) d++;
      return d;
    };
    // The culprit passes its own parent's edge; the deepest element as wide as it is what carries the width.
    const passesParent = (el: Element) => {
      const parent = el.parentElement;
      if (!parent) return true;
      const rect = el.getBoundingClientRect();
      const outer = parent.getBoundingClientRect();
      return rect.right > outer.right + 0.5 || rect.left < outer.left - 0.5;
    };
    const offenders = all
      .filter(passesParent)
      .map((el) => {
        const rect = el.getBoundingClientRect();
        const carrier = all
          .filter((inner) => el.contains(inner) && Math.abs(inner.getBoundingClientRect().right - rect.right) < 1)
          .sort((a, b) => depth(b) - depth(a))[0];
        const carried = carrier && carrier !== el ? ` (lleva el ancho: ${describe(carrier)})` : "";
        return { element: describe(el) + carried, left: Math.round(rect.left), right: Math.round(rect.right), text: (el.textContent ?? "").trim().slice(0, 60) };
      })
      .sort((a, b) => b.right - a.right || a.left - b.left)
      .slice(0, 3);
    return { scrollWidth: document.documentElement.scrollWidth, innerWidth: width, offenders };
  });
}
