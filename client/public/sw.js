/* Service worker of the installable web app: keeps the shell, pictures and
   fonts available offline. Bump CACHE_VERSION to drop every old cache. */
const CACHE_VERSION = "v1";
const STATIC_CACHE = `tpv-velmor-static-${CACHE_VERSION}`;
const DYNAMIC_CACHE = `tpv-velmor-dynamic-${CACHE_VERSION}`;
const IMAGE_CACHE = `tpv-velmor-images-${CACHE_VERSION}`;
const FONT_CACHE = `tpv-velmor-fonts-${CACHE_VERSION}`;
const CURRENT_CACHES = [STATIC_CACHE, DYNAMIC_CACHE, IMAGE_CACHE, FONT_CACHE];

const PRECACHE = ["/", "/index.html", "/manifest.json", "/logo.svg", "/icon-192x192.png", "/icon-512x512.png", "/icon-128x128.png"];
const IMAGE_LIMIT = 100;
// Declared for symmetry; only the image cache is trimmed.
const DYNAMIC_LIMIT = 50;

const IMAGE_RE = /\.(png|jpe?g|gif|webp|svg|ico)$/i;
const FONT_RE = /\.(woff2?|ttf|otf|eot)$/i;
const CODE_RE = /\.(js|css)$/i;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(STATIC_CACHE)
      .then((cache) => cache.addAll(PRECACHE))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(
          names
            .filter((name) => name.startsWith("tpv-velmor-") && !CURRENT_CACHES.includes(name))
            .map((name) => caches.delete(name)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

async function trimCache(cacheName, limit) {
  const cache = await caches.open(cacheName);
  const keys = await cache.keys();
  // keys() lists entries in insertion order: the oldest go first.
  for (let i = 0; i < keys.length - limit; i++) await cache.delete(keys[i]);
}

async function cacheFirst(request, cacheName) {
  const cached = await caches.match(request);
  if (cached) return cached;
  try {
    const response = await fetch(request);
    if (response.ok) {
      const cache = await caches.open(cacheName);
      await cache.put(request, response.clone());
      if (cacheName === IMAGE_CACHE) await trimCache(IMAGE_CACHE, IMAGE_LIMIT);
    }
    return response;
  } catch {
    return new Response("", { status: 408 });
  }
}

async function networkFirst(request, cacheName, isDocument) {
  try {
    const response = await fetch(request);
    if (response.ok) {
      const cache = await caches.open(cacheName);
      await cache.put(request, response.clone());
    }
    return response;
  } catch {
    const cached = await caches.match(request);
    if (cached) return cached;
    if (isDocument) {
      const shell = await caches.match("/");
      if (shell) return shell;
    }
    return new Response("Offline", { status: 503, headers: { "Content-Type": "text/plain" } });
  }
}

async function staleWhileRevalidate(request, cacheName) {
  const cache = await caches.open(cacheName);
  const cached = await cache.match(request);
  const refresh = fetch(request)
    .then((response) => {
      if (response.ok) cache.put(request, response.clone());
      return response;
    })
    .catch(() => undefined);
  if (cached) return cached;
  const fresh = await refresh;
  return fresh ?? Response.error();
}

self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const path = url.pathname;

  // The live change stream never ends: caching it would hold the answer back for good.
  if (path === "/api/events") return;
  if (path.startsWith("/api/")) {
    event.respondWith(networkFirst(request, DYNAMIC_CACHE, false));
  } else if (IMAGE_RE.test(path)) {
    event.respondWith(cacheFirst(request, IMAGE_CACHE));
  } else if (FONT_RE.test(path)) {
    event.respondWith(cacheFirst(request, FONT_CACHE));
  } else if (CODE_RE.test(path)) {
    event.respondWith(staleWhileRevalidate(request, STATIC_CACHE));
  } else if (request.mode === "navigate" || request.destination === "document" || path === "/") {
    event.respondWith(networkFirst(request, DYNAMIC_CACHE, true));
  } else {
    event.respondWith(staleWhileRevalidate(request, DYNAMIC_CACHE));
  }
});

async function countEntries(cacheName) {
  const cache = await caches.open(cacheName);
  return (await cache.keys()).length;
}

self.addEventListener("message", (event) => {
  const data = event.data;
  const type = typeof data === "string" ? data : data && data.type;
  const port = event.ports && event.ports[0];
  if (type === "SKIP_WAITING") {
    self.skipWaiting();
  } else if (type === "GET_CACHE_STATUS") {
    event.waitUntil(
      Promise.all([countEntries(STATIC_CACHE), countEntries(DYNAMIC_CACHE), countEntries(IMAGE_CACHE)]).then(
        ([staticCount, dynamicCount, imageCount]) => {
          if (port) port.postMessage({ static: staticCount, dynamic: dynamicCount, images: imageCount, version: CACHE_VERSION });
        },
      ),
    );
  } else if (type === "CLEAR_CACHES") {
    event.waitUntil(
      caches
        .keys()
        .then((names) => Promise.all(names.map((name) => caches.delete(name))))
        .then(() => {
          if (port) port.postMessage({ cleared: true });
        }),
    );
  }
});

self.addEventListener("sync", (event) => {
  if (event.tag === "sync-orders") event.waitUntil(Promise.resolve());
});
