/** What the rest of the client may use of the setup feature (the first-start assistant). */
export { requestSetupAssistant } from "./assistantRequest";
export { SetupGate } from "./SetupGate";
