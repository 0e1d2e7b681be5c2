// Shared colours of every picture the client ships: a warm bar at night,
// dark stone surfaces lit by amber lamps.
export const stone = {
  950: "#0c0a09",
  900: "#1c1917",
  800: "#292524",
  700: "#44403c",
  600: "#57534e",
  400: "#a8a29e",
  200: "#e7e5e4",
  100: "#f5f5f4",
};
export const amber = {
  100: "#fef3c7",
  200: "#fde68a",
  300: "#fcd34d",
  400: "#fbbf24",
  500: "#f59e0b",
  600: "#d97706",
  700: "#b45309",
  800: "#92400e",
  900: "#78350f",
};
export const cream = "#fdf6e3";
export const coffee = { dark: "#3b2314", mid: "#6b3f1f", crema: "#c8894a" };
