/**
 * Icon and colour choices derived from category names. Each list is checked in
 * order and the first match wins; matching is by lower-case substring (both
 * "cafe" and "café" are listed), except the pinned pseudo-category, matched exactly.
 */

export const PINNED_CATEGORY = "Fijados";

export type CategoryIconName = "coffee" | "beer" | "glass-water" | "wine" | "utensils" | "ice-cream" | "candy" | "croissant" | "star";

export function categoryIcon(name: string): CategoryIconName {
  if (name === PINNED_CATEGORY) return "star";
  const n = name.toLowerCase();
  if (n.includes("cafe") || n.includes("café")) return "coffee";
  if (n.includes("cerveza")) return "beer";
  if (n.includes("refresco") || n.includes("zumo")) return "glass-water";
  if (n.includes("vino") || n.includes("licor")) return "wine";
  if (n.includes("tapa") || n.includes("bocadillo")) return "utensils";
  if (n.includes("postre")) return "ice-cream";
  if (n.includes("golosina")) return "candy";
  if (n.includes("desayuno")) return "croissant";
  return "utensils";
}

/** The glyph each category icon is drawn with on a product tile. */
export const CATEGORY_GLYPHS: Record<CategoryIconName, string> = {
  coffee: "☕",
  beer: "🍺",
  "glass-water": "🥤",
  wine: "🍷",
  utensils: "🍽️",
  "ice-cream": "🍨",
  candy: "🍬",
  croissant: "🥐",
  star: "⭐",
};

/**
 * What a tile without a picture shows: the icon chosen for the product, else
 * its category's (stock photos are off unless the owner turns them on).
 */
export function tileGlyph(product: { selectedIcon?: string | null; icon?: string; category?: string }): string {
  if (product.selectedIcon && product.icon) return product.icon;
  return CATEGORY_GLYPHS[categoryIcon(product.category ?? "")];
}

/** CSS background for a category card in manage mode. */
export function categoryGradient(name: string): string {
  if (name === PINNED_CATEGORY) return gradient("var(--warning, #f59e0b)");
  const n = name.toLowerCase();
  if (n.includes("cafe") || n.includes("café")) return gradient(chart(1));
  if (n.includes("cerveza") || n.includes("beer")) return gradient(chart(4));
  if (n.includes("refresco") || n.includes("zumo")) return gradient(chart(3));
  if (n.includes("vino") || n.includes("licor")) return gradient(chart(2));
  if (n.includes("postre")) return gradient(chart(5));
  return gradient(chart(2), 10);
}

/** CSS background of a product tile's image area when it has no picture. */
export function productGradient(category: string | undefined): string {
  if (!category) return gradient("var(--muted-foreground, #71717a)", 15);
  const c = category.toLowerCase();
  const has = (...words: string[]) => words.some((w) => c.includes(w));
  if (has("bebida", "drink", "refresco")) return gradient(chart(3));
  if (has("café", "cafe")) return gradient(chart(1));
  if (has("postre", "dessert")) return gradient(chart(5));
  if (has("entrante", "starter", "tapa", "cerveza", "beer")) return gradient(chart(4));
  return gradient(chart(2));
}

const CHART_FALLBACK = ["#e76e50", "#2a9d90", "#274754", "#e8c468", "#f4a462"];

function chart(n: number): string {
  return `var(--chart-${n}, ${CHART_FALLBACK[n - 1]})`;
}

function gradient(color: string, strength = 25): string {
  return `linear-gradient(135deg, color-mix(in oklab, ${color} ${strength}%, transparent), color-mix(in oklab, ${color} ${Math.round(strength / 2.5)}%, transparent))`;
}
