/**
 * What the rest of the client may use of the point-of-sale feature. Its screens (Dashboard,
 * Products, NewOrder, OrderHistory) are loaded lazily by the app, by path, and are not listed here.
 */
export { CashDrawerButton } from "./printing/CashDrawerButton";
export { installPrinting } from "./printing/installPrinting";
export { printerSettingsSettled, rereadStoredPrinterOptions } from "./printing/printerSettingsFile";
export { printTestTicket } from "./printing/settingsHandlers";
export { printerFailureIn } from "./printing/printerFailure";
export { PrintingSettings } from "./printing/PrintingSettings";
