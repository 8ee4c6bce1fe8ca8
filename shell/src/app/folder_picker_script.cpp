#include "app/folder_picker_script.hpp"

namespace zevo {

namespace {

// The page bridge is looked up at each call, not once: a page may get it later than this
// script runs. A page that defined the picker itself keeps its own.
constexpr std::string_view script = R"js(
(function () {
  if (typeof window === "undefined" || typeof window.__DSH_DIRECTORY_PICKER__ !== "undefined") return;
  function invocar(comando, argumentos) {
    var puente = window.__ZEVO__;
    if (!puente || !puente.core || typeof puente.core.invoke !== "function") {
      throw new Error("La ventana no tiene el puente de la app.");
    }
    return puente.core.invoke(comando, argumentos || {});
  }
  window.__DSH_DIRECTORY_PICKER__ = {
    pick: function () {
      return invocar("zevo_elegir_carpeta", { titulo: "Elegí la carpeta de trabajo" });
    }
  };
})();
)js";

}  // namespace

std::string_view folder_picker_script() { return script; }

}  // namespace zevo
