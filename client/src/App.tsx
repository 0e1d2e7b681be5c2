/** Root view. The application shell replaces this placeholder with login and sections. */
export default function App() {
  return (
    <main class="min-h-screen flex items-center justify-center bg-slate-50 text-slate-900">
      <h1 class="text-2xl font-semibold" data-testid="app-title">
        TPV El Velmor
      </h1>
    </main>
  );
}
