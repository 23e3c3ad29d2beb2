// Links that would open a new tab (target "_blank", or Ctrl or Shift held) with an
// http, https, mailto or tel address open in the desktop's default handler instead of
// the web view. Registered last in the bubble phase, so a click another handler has
// cancelled is left alone.
(function () {
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeName && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    var href = typeof link.href === 'string' ? link.href : link.href && link.href.baseVal;
    if (!href) return;
    var target = typeof link.target === 'string' ? link.target : link.target && link.target.baseVal;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var message = JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: url.href } });
    window.webkit.messageHandlers.veloxa.postMessage(message).then(function (text) {
      var reply = JSON.parse(text);
      if ('err' in reply) console.error(reply.err);
    });
  });
})();
