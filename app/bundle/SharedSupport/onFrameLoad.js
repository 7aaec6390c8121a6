// The installer's page bridge. The wizard injects it at the start of every
// frame that shows one of the medium's own pages, before the page's own
// scripts run; other frames never see it.
//
// A page calls the installer with alert("DQIM<===>Method<===>arg..."). The
// host answers such a call synchronously through prompt(): it runs the
// method and replies with the script text that sets DQIM.result, which is
// evaluated here, in the calling frame, before alert() returns. Every other
// alert stays an ordinary alert. When a frame has loaded, the host replies to
// a second kind of prompt with the announcement of its methods, which makes
// each of them callable by name, and then runs the page's start-up code
// (DQIM.onload, or a global function DQIMOnLoad).
//
// The host answers only prompts that carry its key, which it writes into
// this text in place of the placeholder below before it injects it; a frame
// without this script cannot know it. A call also carries the length of its
// text, so that the host can tell a text that a NUL cut short.
(function () {
  var CALL_MARKER = 'DQIM';
  var SEPARATOR = '<===>';
  var KEY = '@DQIM_PAGE_KEY@';
  // The default texts that tell the host's prompt handler what is asked.
  var CALL_TAG = '\u0001DQIM-call:' + KEY + ':';
  var LOAD_TAG = '\u0001DQIM-load:' + KEY;

  var nativeAlert = window.alert;
  var nativePrompt = window.prompt;
  var global = window;
  var DQIM = { result: null, onload: null };
  global.DQIM = DQIM;

  function evaluateAnswer(answer) {
    if (answer !== null && answer !== undefined) {
      (0, eval)(answer);
    }
  }

  function call(text) {
    DQIM.result = null;
    evaluateAnswer(nativePrompt.call(global, text, CALL_TAG + text.length));
  }

  // A call text's first field is exactly the marker.
  function isCallText(text) {
    return text.lastIndexOf(CALL_MARKER, 0) === 0 &&
        (text.length === CALL_MARKER.length ||
         text.substr(CALL_MARKER.length, SEPARATOR.length) === SEPARATOR);
  }

  function bridgeAlert(message) {
    var text = String(message);
    if (isCallText(text)) {
      call(text);
      return;
    }
    nativeAlert.call(global, text);
  }
  global.alert = bridgeAlert;

  global.DQIMCreateContainerMethod = function (name) {
    var method = function () {
      var fields = [CALL_MARKER, name];
      for (var i = 0; i < arguments.length; i++) {
        fields.push(String(arguments[i]));
      }
      call(fields.join(SEPARATOR));
      return DQIM.result;
    };
    DQIM[name] = method;
    global[name] = method;
  };

  global.DQIMCallOnLoadHandler = function () {
    if (typeof DQIM.onload === 'function') {
      DQIM.onload();
    } else if (typeof global.DQIMOnLoad === 'function') {
      global.DQIMOnLoad();
    }
  };

  global.addEventListener('load', function () {
    evaluateAnswer(nativePrompt.call(global, '', LOAD_TAG));
  });
})();
