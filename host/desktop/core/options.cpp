#include "desktop/options.h"

#include <stdexcept>

namespace tpv::desktop {

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  auto valueAfter = [&](std::size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw std::invalid_argument("Falta el valor de la opción " + args[i]);
    return args[++i];
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--assets") {
      o.assetsDir = valueAfter(i);
    } else if (a == "--self-test") {
      o.selfTest = valueAfter(i);
    } else if (a == "--screenshot") {
      o.screenshot = valueAfter(i);
    } else if (a == "--installation") {
      o.installation = valueAfter(i);
    } else if (a == "--self-test-timeout") {
      const std::string& v = valueAfter(i);
      try {
        std::size_t used = 0;
        o.selfTestTimeoutSeconds = std::stoi(v, &used);
        if (used != v.size() || o.selfTestTimeoutSeconds <= 0) throw std::invalid_argument(v);
      } catch (const std::exception&) {
        throw std::invalid_argument("Valor no válido para --self-test-timeout: " + v);
      }
    } else if (a == "--help" || a == "-h") {
      o.showHelp = true;
    } else {
      throw std::invalid_argument("Opción desconocida: " + a);
    }
  }
  return o;
}

std::string usageText() {
  return "Uso: tpv-velmor [--assets DIR] [--self-test FILE.js] [--self-test-timeout SEG] [--screenshot FILE.png]\n"
         "                   [--installation FILE.json]\n"
         "  --assets DIR           sirve tpv://app/ desde una carpeta en lugar del cliente empaquetado\n"
         "  --self-test FILE.js    ejecuta el cuerpo de función asíncrona del fichero en la página,\n"
         "                         escribe \"SELF-TEST RESULT: <json>\" y termina (0 si ok === true)\n"
         "  --screenshot FILE.png  guarda una captura de la ventana cuando la página ha cargado y termina\n"
         "  --installation FILE    datos del titular y PIN de los primeros usuarios\n"
         "                         (por defecto installation.json junto al ejecutable)\n";
}

}  // namespace tpv::desktop
