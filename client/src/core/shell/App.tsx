/** Root view: splash, then login or the main layout with its seven sections. */
import { createEffect, createSignal, Match, on, onCleanup, onMount, Show, Switch } from "solid-js";
import { Dynamic } from "solid-js/web";
import { useAutoLogout } from "../../settings/autoLogout";
import { createScopedLogger } from "../../settings/logger";
import { isDesktopHost } from "../host";
import { getAppStore } from "../store/appStore";
import { useViewport } from "../viewport";
import { seedProducts } from "../seed/seedCatalogue";
import { buildDefaultUsers } from "../login/defaultUsers";
import { loadInstallation } from "../login/installation";
import { LoginScreen } from "../login/LoginScreen";
import { listenForAbout, setupAppMenu } from "./appMenu";
import { BottomNav } from "./BottomNav";
import { installPrinting } from "../../pos/printing/installPrinting";
import { rereadStoredPrinterOptions } from "../../pos/printing/printerSettingsFile";
import { loadInitialData } from "./dataLoading";
import { afterNextPaint, whenIdle } from "./idle";
import { startLiveUpdates } from "./liveUpdates";
import { DebugBadges } from "./DebugBadges";
import { ErrorBoundary } from "./ErrorBoundary";
import { PageHeader } from "./PageHeader";
import { PwaIndicator } from "./PwaIndicator";
import { SyncStatus } from "./SyncStatus";
import { ScreenshotOverlay } from "./ScreenshotOverlay";
import { SECTION_SCREENS } from "./sectionScreens";
import { MENU_ITEMS, pageTitle, type SectionId } from "./sections";
import { Sidebar } from "./Sidebar";
import { SplashScreen } from "./SplashScreen";
import { Toaster } from "./toast";
import { UpdateNotice } from "./UpdateNotice";

const log = createScopedLogger("App");

let dataLoadingStarted = false;

/** Released once the first screen after a login has been drawn; the older history waits for it. */
let releaseOlderHistory: () => void = () => {};
const olderHistoryReleased = new Promise<void>((release) => (releaseOlderHistory = release));

type Preloadable = { preload?: () => Promise<unknown> };

export default function App() {
  const store = getAppStore();
  const viewport = useViewport();
  const [splashShowing, setSplashShowing] = createSignal(true);
  const [activeSection, setActiveSection] = createSignal<SectionId>("home");
  const [sidebarOpen, setSidebarOpen] = createSignal(true);
  const [aboutForced, setAboutForced] = createSignal(false);
  const narrow = () => viewport.width() < 768;
  const showSidebar = () => viewport.width() >= 640;

  createEffect(() => {
    document.title = pageTitle(activeSection());
  });

  createEffect(
    on(activeSection, (next, previous) => {
      if (previous !== undefined) log.debug("Section change", { from: previous, to: next, narrow: narrow() });
    }),
  );

  onMount(() => {
    let aboutTimer: ReturnType<typeof setTimeout> | undefined;
    const stop = listenForAbout(() => {
      setActiveSection("settings");
      setAboutForced(true);
      clearTimeout(aboutTimer);
      aboutTimer = setTimeout(() => setAboutForced(false), 100);
    });
    onCleanup(() => {
      stop();
      clearTimeout(aboutTimer);
    });
  });

  // The first screen after a login, once drawn, lets the older history be read.
  createEffect(
    on(
      () => !splashShowing() && !!store.state.selectedUser,
      (loggedIn) => {
        if (!loggedIn) return;
        const section = SECTION_SCREENS[activeSection()] as Preloadable;
        void Promise.resolve(section.preload?.())
          .catch(() => undefined)
          .then(afterNextPaint)
          .then(afterNextPaint)
          .then(() => whenIdle())
          .then(() => releaseOlderHistory());
      },
    ),
  );

  const startDataLoading = () => {
    // Once per page load, whatever happens to the view afterwards.
    if (dataLoadingStarted) return;
    dataLoadingStarted = true;
    if (isDesktopHost()) void setupAppMenu();
    void loadInitialData(
      store,
      {
        seedProducts,
        defaultUsers: async () => buildDefaultUsers(await loadInstallation()),
      },
      { olderHistoryWhen: () => olderHistoryReleased, betweenWindows: () => whenIdle(1000) },
    )
      .catch((error) => log.error("Data loading failed", String(error)))
      .then(() => {
        // The login screen leaves time to fetch the home screen's code.
        void whenIdle().then(() => (SECTION_SCREENS.home as Preloadable).preload?.());
        startLiveUpdates(store, {
          readSettings: async () => void (await rereadStoredPrinterOptions(store)),
        });
        return installPrinting(store);
      });
  };

  const finishSplash = () => {
    setSplashShowing(false);
    startDataLoading();
  };

  const logout = () => {
    store.setSelectedUser(null);
    setActiveSection("home");
  };
  useAutoLogout(() => !!store.state.selectedUser, logout);

  return (
    <>
      <Toaster />
      <PwaIndicator />
      <SyncStatus />
      <UpdateNotice />
      <Switch>
        <Match when={splashShowing()}>
          <SplashScreen onComplete={finishSplash} />
        </Match>
        <Match when={!store.state.selectedUser}>
          <div class="fade-rise">
            <ErrorBoundary level="page" fallbackTitle="Error en Login" fallbackMessage="No se ha podido cargar la pantalla de inicio de sesión.">
              <LoginScreen users={store.state.users} onLogin={(user) => store.setSelectedUser(user)} />
            </ErrorBoundary>
          </div>
        </Match>
        <Match when={store.state.selectedUser}>
          <div
            class={`flex min-h-screen gap-4 bg-background text-foreground ${narrow() ? "px-0 pb-20 pt-0" : "p-4"}`}
            classList={{ "touch-optimized": store.state.touchOptimizationsEnabled }}
            data-testid="main-layout"
          >
            <Show when={showSidebar()}>
              <Sidebar
                loggedUser={store.state.selectedUser}
                isSidebarOpen={sidebarOpen()}
                activeSection={activeSection()}
                setActiveSection={setActiveSection}
                menuItems={MENU_ITEMS}
                onLogout={logout}
                toggleSidebar={() => setSidebarOpen(!sidebarOpen())}
                compact={viewport.width() < 768}
              />
            </Show>
            <main class="min-w-0 flex-1">
              <PageHeader menuItems={MENU_ITEMS} activeSection={activeSection()} reserveRight={store.state.debugMode} />
              {/* Keyed on the section: each one is created anew when shown. */}
              <Show when={activeSection()} keyed>
                {(section) => {
                  const item = MENU_ITEMS.find((m) => m.id === section)!;
                  return (
                    <ErrorBoundary level="section" fallbackTitle={item.errorTitle} fallbackMessage={item.errorMessage}>
                      <Dynamic component={SECTION_SCREENS[section]} openAbout={aboutForced()} setActiveSection={setActiveSection} />
                    </ErrorBoundary>
                  );
                }}
              </Show>
            </main>
            <Show when={narrow()}>
              <BottomNav
                activeSection={activeSection()}
                setActiveSection={setActiveSection}
                menuItems={MENU_ITEMS}
                loggedUser={store.state.selectedUser}
                onLogout={logout}
              />
            </Show>
          </div>
        </Match>
      </Switch>
      <Show when={store.state.debugMode && !splashShowing()}>
        <DebugBadges narrow={narrow()} backendConnected={store.state.isBackendConnected} onDisable={() => store.setDebugMode(false)} />
        <ScreenshotOverlay section={store.state.selectedUser ? activeSection() : "login"} />
      </Show>
    </>
  );
}
