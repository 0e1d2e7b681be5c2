// window.__TPV_HOST__: the page's door to the desktop host. Injected at
// document start into tpv://app pages only; absent in a plain browser.
(function () {
  'use strict';
  if (window.__TPV_HOST__ || location.protocol !== 'tpv:' || location.host !== 'app') return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tpv;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);

  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('Argumentos no serializables: ' + (e && e.message ? e.message : e));
    }
    return post(message).then(
      function (text) {
        var envelope = JSON.parse(text);
        if (envelope.ok) return envelope.value;
        // A refusal with a stable code (SESSION_REQUIRED, ROLE_REQUIRED, PIN_LOCKED…)
        // reaches the page whole, so it can act on the code and its details.
        if (envelope.code) throw envelope;
        throw envelope.error;
      },
      function (e) {
        throw typeof e === 'string' ? e : (e && e.message) || String(e);
      }
    );
  }

  // Application events: listeners by name; the host delivers through __receive.
  var listeners = Object.create(null);
  function listen(event, handler) {
    (listeners[event] = listeners[event] || []).push(handler);
    return function unlisten() {
      var list = listeners[event] || [];
      var i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    };
  }
  function deliver(event, payload) {
    (listeners[event] || []).slice().forEach(function (handler) {
      try {
        handler({ event: event, payload: payload });
      } catch (e) {
        console.error('[TPV host] listener for "' + event + '" failed', e);
      }
    });
  }

  // Spawned companions: handlers are registered under a page-chosen id before
  // the process starts, so no early output can be missed.
  var spawned = Object.create(null);
  var nextSid = 1;
  function onCompanionEvent(p) {
    var h = spawned[p.sid];
    if (!h) return;
    if (p.type === 'stdout' && h.onStdout) h.onStdout(p.data);
    else if (p.type === 'stderr' && h.onStderr) h.onStderr(p.data);
    else if (p.type === 'error' && h.onError) h.onError(p.data);
    else if (p.type === 'close') {
      delete spawned[p.sid];
      if (h.onClose) h.onClose({ code: p.code, signal: p.signal });
    }
  }

  var host = {
    invoke: invoke,
    app: {
      getVersion: function () { return invoke('host_app_info').then(function (i) { return i.version; }); },
      getName: function () { return invoke('host_app_info').then(function (i) { return i.name; }); },
      getIdentifier: function () { return invoke('host_app_info').then(function (i) { return i.identifier; }); },
    },
    path: {
      appDataDir: function () { return invoke('host_app_data_dir'); },
    },
    shell: {
      open: function (url) { return invoke('host_open_url', { url: url }); },
    },
    events: {
      listen: listen,
      emit: function (event, payload) {
        return invoke('host_emit_event', { event: event, payload: payload === undefined ? null : payload });
      },
    },
    menu: {
      set: function (menus) { return invoke('host_set_menu', { menus: menus }); },
      setDefault: function () { return invoke('host_set_default_menu'); },
    },
    companion: {
      run: function (program, args) { return invoke('host_companion_run', { program: program, args: args || [] }); },
      spawn: function (program, args, handlers) {
        var sid = nextSid++;
        spawned[sid] = handlers || {};
        return invoke('host_companion_spawn', { program: program, args: args || [], sid: sid }).then(
          function (r) {
            return { pid: r.pid, kill: function () { return invoke('host_companion_kill', { pid: r.pid }); } };
          },
          function (e) {
            var h = spawned[sid];
            delete spawned[sid];
            if (h && h.onError) h.onError(e);
            throw e;
          }
        );
      },
      kill: function (pid) { return invoke('host_companion_kill', { pid: pid }); },
    },
    updater: {
      check: function () { return invoke('host_update_check'); },
      downloadAndInstall: function () { return invoke('host_update_install'); },
    },
    process: {
      exit: function (code) { return invoke('host_exit', { code: code || 0 }); },
      relaunch: function () { return invoke('host_relaunch'); },
    },
  };
  Object.defineProperty(host, '__receive', {
    value: function (event, payload) {
      if (event === '__tpv_companion__') onCompanionEvent(payload);
      else deliver(event, payload);
    },
  });
  Object.freeze(host.app); Object.freeze(host.path); Object.freeze(host.shell); Object.freeze(host.events);
  Object.freeze(host.menu); Object.freeze(host.companion); Object.freeze(host.updater); Object.freeze(host.process);
  Object.defineProperty(window, '__TPV_HOST__', { value: Object.freeze(host), enumerable: false });
})();
