
(function () {
  if (typeof window === "undefined" || typeof window.__DSH_DIRECTORY_PICKER__ !== "undefined") return;
  function invocar(comando, argumentos) {
    var bridge = window.__ZEVO__;
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== "function") {
      throw new Error("La ventana no tiene el puente de la app.");
    }
    return bridge.core.invoke(comando, argumentos || {});
  }
  window.__DSH_DIRECTORY_PICKER__ = {
    pick: function () {
      return invocar("zevo_elegir_carpeta", { titulo: "Elegí la carpeta de trabajo" });
    }
  };
})();
