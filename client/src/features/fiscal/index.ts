/** What the rest of the client may use of the fiscal feature (invoices sent to the AEAT). */
export { getAEATClient } from "./AEATClient";
export { FiscalBacklogBanner } from "./FiscalBacklogBanner";
export { FiscalSettings, reportSave } from "./FiscalSettings";
export { getFiscalFlow } from "./fiscalFlow";
export { calculateTaxBreakdown } from "./invoiceBuilder";
export { InvoiceStatusBadge } from "./InvoiceStatusBadge";
export { getOutboxWatch } from "./outboxWatch";
export { connectionFailureText } from "./bridgeFailure";
