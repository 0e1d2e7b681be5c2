/** "Impresión": the printer options form with its test handlers. */
import { PrintingSettings } from "../../pos/printing/PrintingSettings";

export function PrintingSection() {
  return <PrintingSettings />;
}
