import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import solid from "vite-plugin-solid";
import tailwindcss from "@tailwindcss/vite";

/**
 * The development server (`npm run dev`) serves the installation file with
 * the debug aids on; builds copy public/installation.json as it is (off).
 */
function debugInstallationForDev(): Plugin {
  return {
    name: "tpv-dev-installation",
    apply: "serve",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if (req.url?.split("?")[0] !== "/installation.json") return next();
        const file = resolve(server.config.root, "public", "installation.json");
        let data: Record<string, unknown> = {};
        try {
          data = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
        } catch {
          // A missing or broken file leaves the client's built-in defaults.
        }
        res.setHeader("Content-Type", "application/json");
        res.setHeader("Cache-Control", "no-cache");
        res.end(JSON.stringify({ ...data, debug: true }));
      });
    },
  };
}

export default defineConfig({
  plugins: [debugInstallationForDev(), solid(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
  server: { host: "127.0.0.1", port: 5173 },
});
