// A frame of the page has the message channel but not the key.
const channel = window.webkit.messageHandlers.tillora;
for (const key of [undefined, '', 'ffffffffffffffffffffffffffffffff']) {
  channel.postMessage(JSON.stringify({
    key, kind: 'invoke', call: { cmd: 'log_print_step', message: 'FORGED frame: key ' + key, callback: 3, error: 4 },
  }));
  channel.postMessage(JSON.stringify({
    key, kind: 'service', call: { cmd: 'event.emit', event: 'x', payload: 1, callback: 5, error: 6 },
  }));
}
