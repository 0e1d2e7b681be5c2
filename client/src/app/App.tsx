/**
 * Root view: splash, then the login (the staff list is all that is read
 * before it), the PIN change a first login asks for, and the main layout
 * with its seven sections.
 */
import { createEffect, createSignal, Match, on, onCleanup, onMount, Show, Switch } from "solid-js";
import { Dynamic } from "solid-js/web";
import { useAutoLogout } from "../features/settings";
import { createScopedLogger } from "../lib/log/logger";
import { userAccess, AuthorizationDialog, leaveSession, sessionGone, SESSION_ENDED_TOAST, StaffGate, changeOwnPin, PIN_CHANGE_TEXTS } from "../features/login";
import { isDesktopHost } from "../lib/host";
import { getAppStore } from "../lib/store/appStore";
import { useViewport } from "../lib/viewport";
import { staffAccessFor } from "../lib/staff/staffAccessForMode";
import { onSessionEnded, staffSession } from "../lib/staff/staffSession";
import { listenForAbout, setupAppMenu } from "./appMenu";
import { BottomNav } from "./BottomNav";
import { afterNextPaint, whenIdle } from "./idle";
import { startSessionWork, stopSessionWork } from "./sessionWork";
import { notify } from "../ui/toast";
import { DebugBadges } from "./DebugBadges";
import { bindFiscalSettings, getFiscalSettings } from "../lib/fiscal/fiscalSettings";
import { FiscalBacklogBanner } from "../features/fiscal";
import { ErrorBoundary } from "../ui/ErrorBoundary";
import { PageHeader } from "./PageHeader";
import { PwaIndicator } from "./PwaIndicator";
import { SyncStatus } from "./SyncStatus";
import { ScreenshotOverlay } from "./ScreenshotOverlay";
import { SECTION_SCREENS } from "./sectionScreens";
import { MENU_ITEMS, pageTitle, type SectionId } from "./sections";
import { Sidebar, sidebarWidth } from "./Sidebar";
import { SplashScreen } from "./SplashScreen";
import { Toaster } from "../ui/toast";
import { UpdateNotice } from "../features/about";
import { SetupGate } from "../features/setup";

const log = createScopedLogger("App");

let menuSetUp = false;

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
  // Phones get the bottom bar; from 768 px the side bar, icons only below 1024 px so a tablet keeps room for the order.
  const narrow = () => viewport.width() < 768;
  const showSidebar = () => !narrow();
  const sidebarIconsOnly = () => viewport.width() < 1024;
  /** Where the main column starts: fixed bars of a screen (the order's peek bar) begin there, clear of the side bar. */
  const mainInset = () => (showSidebar() ? 16 + sidebarWidth(sidebarOpen() && !sidebarIconsOnly()) + 16 : 0);
  const access = () => staffAccessFor(store.state.storageMode);
  const mainShown = () => !splashShowing() && !!store.state.selectedUser && !staffSession()?.user.mustChangePin;

  createEffect(() => {
    document.title = pageTitle(activeSection());
  });

  // One fiscal configuration per store: its IVA rate is the one the till shows and charges.
  bindFiscalSettings({ mode: () => store.state.storageMode, orders: () => store.state.orderHistory });
  createEffect(() => store.applyTaxRate(getFiscalSettings().settings().taxRate));

  createEffect(
    on(activeSection, (next, previous) => {
      if (previous !== undefined) log.debug("Section change", { from: previous, to: next, narrow: narrow() });
    }),
  );

  // The server ended the session (user deleted, role or PIN changed) or it expired: back to the login.
  onMount(() => {
    const stop = onSessionEnded((reason) => {
      stopSessionWork(store);
      setActiveSection("home");
      void sessionGone(store);
      notify({ ...SESSION_ENDED_TOAST[reason], variant: "destructive", duration: 6000 });
      log.info("Session ended by the server", { reason });
    });
    onCleanup(stop);
  });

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
      mainShown,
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

  /** The session's data, once the main layout is about to show. */
  const beginWork = () =>
    startSessionWork(store, { olderHistoryWhen: () => olderHistoryReleased, betweenWindows: () => whenIdle(1000) }, () => {
      // Time to fetch the home screen's code while the first screen settles.
      void whenIdle().then(() => (SECTION_SCREENS.home as Preloadable).preload?.());
    });

  const finishSplash = () => {
    setSplashShowing(false);
    if (isDesktopHost() && !menuSetUp) {
      menuSetUp = true;
      void setupAppMenu();
    }
  };

  /** "Cambie su PIN": the PIN typed at the login goes with the new one. */
  const changeFirstPin = async (current: string, next: string): Promise<string | null> => {
    const { outcome, message } = await changeOwnPin(userAccess(store), { current, next, repeat: next });
    if (outcome !== "changed") return message ?? PIN_CHANGE_TEXTS[outcome];
    notify({ title: "PIN cambiado", description: "Tu nuevo PIN ya está activo." });
    return null;
  };

  const logout = () => {
    stopSessionWork(store);
    setActiveSection("home");
    void leaveSession(store, access()).then((ended) => {
      if (!ended.ok) log.warn("The server did not end the session", ended.error.message);
    });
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
        <Match when={!splashShowing()}>
          <StaffGate store={store} access={access} changePin={changeFirstPin} onReady={beginWork} onLogout={logout}>
            <SetupGate storageMode={() => store.state.storageMode} onLogout={logout}>
            <div
              class={`flex min-h-screen gap-4 bg-background text-foreground ${narrow() ? "px-0 pb-20 pt-0" : "p-4"}`}
              classList={{ "touch-optimized": store.state.touchOptimizationsEnabled }}
              style={{ "--shell-inset-left": `${mainInset()}px` }}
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
                  iconsOnly={sidebarIconsOnly()}
                />
              </Show>
              <main class="min-w-0 flex-1">
                <PageHeader menuItems={MENU_ITEMS} activeSection={activeSection()} reserveRight={store.state.debugMode} />
                <FiscalBacklogBanner onOpenInvoices={() => setActiveSection("aeatInvoices")} />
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
            </SetupGate>
          </StaffGate>
        </Match>
      </Switch>
      <AuthorizationDialog access={access} currentUserId={() => store.state.selectedUser?.id ?? null} />
      <Show when={store.state.debugMode && !splashShowing()}>
        <DebugBadges narrow={narrow()} backendConnected={store.state.isBackendConnected} onDisable={() => store.setDebugMode(false)} />
        <ScreenshotOverlay section={store.state.selectedUser ? activeSection() : "login"} />
      </Show>
    </>
  );
}
