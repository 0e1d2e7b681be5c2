import { render } from "solid-js/web";
import "../index.css";
import { getAppStore } from "../core/store/appStore";
import { Toaster } from "../core/shell/toast";
import NewOrder from "./ordering/NewOrder";

const store = getAppStore();
const raw: [number, string, number, string, string, string, string | null][] = [
  [1, "Cafe solo", 1.5, "Cafes", "El Velmor", "CoffeeIcon", "/productos/img_2.png"],
  [2, "Cafe con leche", 2.5, "Cafes", "El Velmor", "CoffeeIcon", "/productos/img_2.png"],
  [3, "Cafe con leche y hielo", 3, "Cafes", "El Velmor", "CoffeeIcon", "/productos/img_2.png"],
  [7, "Botellin tercio estrella damm", 3, "Cervezas", "Estrella Damm", "BeerIcon", "/productos/img_2.png"],
  [12, "Helado almendra", 2, "Postres", "Haagen-Dazs", "IceCreamIcon", null],
  [19, "Pincho de tortilla", 1.5, "Tapas", "El Velmor", "UtensilsIcon", null],
  [25, "Coca cola", 1.5, "Refrescos", "Coca Cola", "CoffeeIcon", null],
  [26, "Aquarius", 1.5, "Refrescos", "Aquarius", "CoffeeIcon", null],
];
const glyph: Record<string, string> = { CoffeeIcon: "☕", BeerIcon: "🍺", IceCreamIcon: "🍦", UtensilsIcon: "🍴" };
store.setProducts(raw.map(([id, name, price, category, brand, selectedIcon, uploadedImage]) => ({ id, name, price, category, brand, selectedIcon, uploadedImage, iconType: "preset", icon: glyph[selectedIcon], stock: id === 26 ? 4 : null })));
store.setCategories(["Cafes", "Cervezas", "Postres", "Licores", "Tapas", "Golosinas", "Refrescos"].map((name, i) => ({ id: i + 1, name, description: `Categoria ${name}` })));
store.setTables([{ id: 0, name: "Barra", available: true }, ...Array.from({ length: 9 }, (_, i) => ({ id: i + 1, name: `Mesa ${i + 1}`, available: true }))]);
store.setThermalPrinterOptions({ type: "epson", interface: "//COM3" });
store.setSelectedUser({ id: 1, name: "Ramiro", pin: "x", pinnedProductIds: [1, 2, 3, 4, 5, 6] });

render(() => (<><NewOrder /><Toaster /></>), document.getElementById("root")!);
