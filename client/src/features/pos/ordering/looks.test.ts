import { describe, expect, it } from "vitest";
import { CATEGORY_GLYPHS, tileGlyph } from "./looks";
import { tilePicture } from "./stockPictures";

describe("a tile without a picture", () => {
  it.each([
    [{ category: "Cafés" }, "☕"],
    [{ category: "Cervezas" }, "🍺"],
    [{ category: "Refrescos" }, "🥤"],
    [{ category: "Vinos y licores" }, "🍷"],
    [{ category: "Postres" }, "🍨"],
    [{ category: "Raciones" }, "🍽️"],
    [{}, "🍽️"],
    // The default glyph a product gets without a chosen icon does not hide its category's.
    [{ category: "Cafés", icon: "🍺" }, "☕"],
    [{ category: "Cafés", selectedIcon: "WineIcon", icon: "🍷" }, "🍷"],
  ])("%j shows %s", (product, glyph) => {
    expect(tileGlyph(product)).toBe(glyph);
  });

  it("has a glyph for every category icon", () => {
    expect(Object.values(CATEGORY_GLYPHS).every((g) => g.length > 0)).toBe(true);
  });

  it("gets no stock photo while stock pictures are off, and its own picture always", () => {
    const cafe = { id: 1, name: "Café solo", category: "Cafés" };
    expect(tilePicture(cafe, false)).toBeUndefined();
    expect(tilePicture(cafe, true)).toMatch(/^\/productos\//);
    expect(tilePicture({ ...cafe, uploadedImage: "/fotos/cafe.jpg" }, false)).toBe("/fotos/cafe.jpg");
  });
});
