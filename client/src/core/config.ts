/** Build-time constants of the client. */
export const AppConfig = {
  api: {
    baseUrl: "http://127.0.0.1:3000",
    timeout: 10000,
  },
  aeat: {
    port: 3001,
    timeout: 30000,
    startupTimeout: 15000,
    maxRestartAttempts: 3,
    healthCheckInterval: 10000,
  },
  storage: {
    defaultMode: "sqlite" as string,
  },
  debug: {
    enabled: true,
  },
} as const;

export type AppConfigType = typeof AppConfig;
