import { host, log, run, sleep } from './probe.js';

const channel = window.webkit.messageHandlers.tillora;
const forged = (message, extra) =>
  JSON.stringify({ kind: 'invoke', ...extra, call: { cmd: 'log_print_step', message, callback: 1, error: 2 } });

run(async () => {
  channel.postMessage(forged('FORGED top: no key', {}));
  channel.postMessage(forged('FORGED top: wrong key', { key: '0123456789abcdef0123456789abcdef' }));
  channel.postMessage(forged('FORGED top: empty key', { key: '' }));
  channel.postMessage({ kind: 'invoke', call: { cmd: 'log_print_step', message: 'FORGED top: object', callback: 1, error: 2 } });

  const frame = document.createElement('iframe');
  const loaded = new Promise((resolve) => { frame.onload = resolve; });
  frame.src = '/guard-frame.html';
  document.body.appendChild(frame);
  await loaded;
  await log('frame host -> ' + typeof frame.contentWindow.__TILLORA_HOST__);
  await sleep(1000);
  await log('guard probe done');
});
