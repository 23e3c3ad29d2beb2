// The end-to-end tests' page: the same wire protocol as the interface's bridge, with
// every delivered event recorded for the tests to read.
window.received = []

window.__veloxaEmit = (event, payload) => {
  window.received.push({ event, payload })
}

window.call = async (cmd, args = {}) => {
  const text = await window.webkit.messageHandlers.veloxa.postMessage(JSON.stringify({ cmd, args }))
  return JSON.parse(text)
}

window.listenTo = async (event) => {
  const reply = await window.call('plugin:event|listen', { event, target: { kind: 'Any' }, handler: 1 })
  return reply.ok
}

document.getElementById('status').textContent = window.__VELOXA__ === true ? 'ready' : 'no-flag'
