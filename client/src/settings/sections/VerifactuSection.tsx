/** "VERI*FACTU": the fiscal settings. */
import { FiscalSettings } from "../../fiscal/FiscalSettings";

export function VerifactuSection() {
  return <FiscalSettings />;
}
