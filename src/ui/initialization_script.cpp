#include "src/ui/initialization_script.hpp"

namespace halvern::ui {

// clang-format off
const std::string_view kInitializationScript = R"js(
(function(){
  function send(msg){ window.ipc.postMessage(typeof msg === 'string' ? msg : JSON.stringify(msg)); }
  try {
    if (!window.external) { window.external = {}; }
    window.external.invoke = send;
  } catch (e) {}
  window.launcher = {
    play: function(){ send('play'); },
    setup: function(){ send('setup'); },
    exit: function(){ send('exit'); },
    startUpdate: function(){ send('start_update'); },
    cancelUpdate: function(){ send('cancel_update'); },
    resetCache: function(){ send('reset_cache'); },
    manualPatch: function(){ send('manual_patch'); },
    drag: function(){ send('drag'); },
    minimize: function(){ send('minimize'); },
    openUrl: function(url){ send({function:'open_url', parameters:{url:url}}); },
    login: function(login, password){ send({function:'login', parameters:{login:login, password:password}}); }
  };
  // Any element with data-drag="window" drags the frameless window.
  document.addEventListener('mousedown', function(ev){
    if (ev.button !== 0) return;
    var el = ev.target;
    while (el && el !== document) {
      if (el.getAttribute && el.getAttribute('data-drag') === 'window') { send('drag'); return; }
      if (el.tagName === 'BUTTON' || el.tagName === 'A' || el.tagName === 'INPUT') return;
      el = el.parentNode;
    }
  });
})();
)js";
// clang-format on

}  // namespace halvern::ui
