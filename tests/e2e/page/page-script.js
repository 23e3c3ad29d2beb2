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

// Close handling as the interface does it: ask with a message box, destroy on the
// accepting answer, stay open on any other.
window.closeAnswers = []
window.askBeforeClose = async () => {
  await window.call('plugin:event|listen', { event: 'veloxa://close-requested', target: { kind: 'Any' }, handler: 2 })
  const previous = window.__veloxaEmit
  window.__veloxaEmit = async (event, payload) => {
    previous(event, payload)
    if (event !== 'veloxa://close-requested') return
    const answer = await window.call('plugin:dialog|message', {
      message: 'Close?',
      buttons: { OkCancelCustom: ['Yes', 'No'] },
    })
    window.closeAnswers.push(answer.ok)
    if (answer.ok === 'Yes') await window.call('plugin:window|destroy', { label: 'main' })
  }
}

// A test can have the page make one call as it loads: index.html?call=NAME&args=JSON.
const startCall = new URLSearchParams(location.search)
if (startCall.has('call')) window.call(startCall.get('call'), JSON.parse(startCall.get('args') ?? '{}'))
